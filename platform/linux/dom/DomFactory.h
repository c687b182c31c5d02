// Creation of the platform's XML document objects (both document classes of msxml.h).
#pragma once

#include <comdef.h>

namespace vorn::dom {

// A new empty document of the 4.0 class (xpathOnly) or the 3.0 class, asked for riid. E_NOINTERFACE
// when it has no such interface.
HRESULT CreateDocumentObject(bool xpathOnly, REFIID riid, void** ppv);

// Documents that went on this thread since the last call, by their selection language then; the
// counts start again from zero (the test control TakeSelectionLanguageTally).
void TakeReleasedDocumentTally(unsigned& xpath, unsigned& xslPattern);

}  // namespace vorn::dom
