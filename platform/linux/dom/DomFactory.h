// Creation of the platform's XML document objects (both document classes of msxml.h).
#pragma once

#include <comdef.h>

namespace vorn::dom {

// A new empty document, asked for riid. E_NOINTERFACE when it has no such interface.
HRESULT CreateDocumentObject(REFIID riid, void** ppv);

}  // namespace vorn::dom
