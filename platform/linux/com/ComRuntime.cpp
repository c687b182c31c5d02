// COM initialisation, object creation and the class-availability test control.
#include <afx.h>
#include <comdef.h>
#include <msxml.h>
#include <platform_test.h>

#include <atomic>

#include "linux/dom/DomFactory.h"

const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

namespace {

const HRESULT kNoAggregation = MAKE_HRESULT_FROM_BITS(0x80040110u);  // CLASS_E_NOAGGREGATION

std::atomic<bool> g_dom40Available{true};
std::atomic<bool> g_dom30Available{true};
thread_local int t_initDepth = 0;
thread_local bool t_oleInitialized = false;  // AfxOleInit: for the rest of the thread's life

}  // namespace

void SetComClassAvailable(const CLSID& clsid, bool available) {
    if (clsid == CLSID_DOMDocument40) g_dom40Available = available;
    if (clsid == CLSID_DOMDocument30) g_dom30Available = available;
}

int ComInitializeDepth() { return t_initDepth; }

// Both document classes are served by the platform's DOM; they differ only in their selection language. As on the real platform, creation needs COM
// initialised on the calling thread (CoInitialize not yet undone, or AfxOleInit).
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv) {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (t_initDepth == 0 && !t_oleInitialized) return CO_E_NOTINITIALIZED;
    bool known = (rclsid == CLSID_DOMDocument40 && g_dom40Available) ||
                 (rclsid == CLSID_DOMDocument30 && g_dom30Available);
    if (!known || (dwClsContext & CLSCTX_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    if (pUnkOuter != nullptr) return kNoAggregation;
    return vorn::dom::CreateDocumentObject(rclsid == CLSID_DOMDocument40, riid, ppv);
}

SelectionLanguageTally TakeSelectionLanguageTally() {
    SelectionLanguageTally tally;
    vorn::dom::TakeReleasedDocumentTally(tally.xpath, tally.xslPattern);
    return tally;
}

// Every object of the platform runs once created.
HRESULT OleRun(IUnknown* pUnknown) { return pUnknown == nullptr ? E_INVALIDARG : S_OK; }

// S_OK for the first call on a thread, S_FALSE for each nested one; every call counts.
HRESULT CoInitialize(void* pvReserved) {
    if (pvReserved != nullptr) return E_INVALIDARG;
    return ++t_initDepth == 1 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_initDepth > 0) --t_initDepth;
}

// MFC's AfxOleInit initialises OLE, and with it COM, for the thread until it ends; it is not one of the
// CoInitialize calls ComInitializeDepth counts.
BOOL AfxOleInit() {
    t_oleInitialized = true;
    return TRUE;
}
