// The private interface of element nodes (vornfastdom.h).
#pragma once

#include <comdef.h>

namespace vorn::dom {

class DocHandle;
class Element;
struct Name;

// A new element of owner named name, carved from the thread's arena (createElement's). Raises
// std::bad_alloc.
Element* NewElement(DocHandle* owner, const Name* name);

// A new tear-off of the private interface of e into *ppv; E_NOINTERFACE while the test control hides
// it. REQUIRES: ppv is not null.
HRESULT QueryFastElement(Element* e, void** ppv);

}  // namespace vorn::dom
