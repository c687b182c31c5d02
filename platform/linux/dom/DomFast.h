// The private interface of element nodes (vornfastdom.h).
#pragma once

#include <comdef.h>

namespace vorn::dom {

class Element;

// A new tear-off of the private interface of e into *ppv; E_NOINTERFACE while the test control hides
// it. REQUIRES: ppv is not null.
HRESULT QueryFastElement(Element* e, void** ppv);

}  // namespace vorn::dom
