// What the compiler's COM support needs from a support library mingw-w64 does not have (the text
// conversions of _bstr_t, raising _com_error with a description), and the platform's doors to COM: object creation with the
// class-availability control, and CoInitialize counted per thread.
#include <afx.h>
#include <comdef.h>
#include <msxml.h>
#include <platform_test.h>

#include <atomic>
#include <new>

#undef CoCreateInstance  // from here on the real ones
#undef CoInitialize
#undef CoUninitialize

namespace {

std::atomic<bool> g_dom40Available{true};
std::atomic<bool> g_dom30Available{true};
thread_local int t_initDepth = 0;

}  // namespace

namespace _com_util {

// Code page 936 (the ANSI code page) to a BSTR; null stays null.
BSTR WINAPI ConvertStringToBSTR(const char* pSrc) {
    if (pSrc == nullptr) return nullptr;
    int n = MultiByteToWideChar(CP_ACP, 0, pSrc, -1, nullptr, 0);
    if (n == 0) _com_issue_error(HRESULT_FROM_WIN32(GetLastError()));
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n - 1));
    if (b == nullptr) _com_issue_error(E_OUTOFMEMORY);
    MultiByteToWideChar(CP_ACP, 0, pSrc, -1, b, n);
    return b;
}

// A BSTR to code page 936 text with "?" for what the code page lacks; the caller frees it with delete[].
char* WINAPI ConvertBSTRToString(BSTR pSrc) {
    if (pSrc == nullptr) return nullptr;
    int len = static_cast<int>(SysStringLen(pSrc)) + 1;  // with the terminator
    int n = WideCharToMultiByte(CP_ACP, 0, pSrc, len, nullptr, 0, nullptr, nullptr);
    if (n == 0) _com_issue_error(HRESULT_FROM_WIN32(GetLastError()));
    char* s = new (std::nothrow) char[static_cast<size_t>(n)];
    if (s == nullptr) _com_issue_error(E_OUTOFMEMORY);
    WideCharToMultiByte(CP_ACP, 0, pSrc, len, s, n, nullptr, nullptr);
    return s;
}

}  // namespace _com_util

// The failing object's description, when it offers one for riid, goes with the error.
void WINAPI _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid) {
    IErrorInfo* info = nullptr;
    ISupportErrorInfo* support = nullptr;
    if (punk != nullptr && SUCCEEDED(punk->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&support)))) {
        if (support->InterfaceSupportsErrorInfo(riid) == S_OK && GetErrorInfo(0, &info) != S_OK) info = nullptr;
        support->Release();
    }
    _com_raise_error(hr, info);  // the error takes the reference
}

void SetComClassAvailable(const CLSID& clsid, bool available) {
    if (clsid == CLSID_DOMDocument40) g_dom40Available = available;
    if (clsid == CLSID_DOMDocument30) g_dom30Available = available;
}

int ComInitializeDepth() { return t_initDepth; }

HRESULT VornCoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv) {
    if ((rclsid == CLSID_DOMDocument40 && !g_dom40Available) || (rclsid == CLSID_DOMDocument30 && !g_dom30Available)) {
        if (ppv != nullptr) *ppv = nullptr;
        return REGDB_E_CLASSNOTREG;
    }
    return CoCreateInstance(rclsid, pUnkOuter, dwClsContext, riid, ppv);
}

HRESULT VornCoInitialize(void* pvReserved) {
    HRESULT hr = CoInitialize(pvReserved);
    if (SUCCEEDED(hr)) ++t_initDepth;
    return hr;
}

void VornCoUninitialize() {
    if (t_initDepth > 0) --t_initDepth;
    CoUninitialize();
}

// OLE (and with it COM) for the rest of the thread's life, once per thread as MFC does it.
BOOL AfxOleInit() {
    thread_local bool initialized = false;
    if (!initialized) initialized = SUCCEEDED(OleInitialize(nullptr));
    return initialized ? TRUE : FALSE;
}
