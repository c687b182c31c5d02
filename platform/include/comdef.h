// The COM subset the library uses: HRESULT codes, GUIDs, IUnknown, BSTR, VARIANT, _bstr_t, _variant_t,
// _com_error, the counted smart pointer _com_ptr_t, CoCreateInstance, OleRun, CoInitialize.
#ifdef _WIN32
#include <win_com.h>  // the compiler's COM support (platform/windows/include)
#else
#pragma once

#include <cstring>
#include <memory>
#include <string>

#include "wintypes.h"

// ---- HRESULT ------------------------------------------------------------------------------------------
#define SUCCEEDED(hr) (((HRESULT)(hr)) >= 0)
#define FAILED(hr) (((HRESULT)(hr)) < 0)
#define MAKE_HRESULT_FROM_BITS(v) ((HRESULT)(int32_t)(uint32_t)(v))

#define S_OK ((HRESULT)0L)
#define S_FALSE ((HRESULT)1L)
#define E_NOTIMPL MAKE_HRESULT_FROM_BITS(0x80004001u)
#define E_NOINTERFACE MAKE_HRESULT_FROM_BITS(0x80004002u)
#define E_POINTER MAKE_HRESULT_FROM_BITS(0x80004003u)
#define E_FAIL MAKE_HRESULT_FROM_BITS(0x80004005u)
#define E_UNEXPECTED MAKE_HRESULT_FROM_BITS(0x8000FFFFu)
#define E_OUTOFMEMORY MAKE_HRESULT_FROM_BITS(0x8007000Eu)
#define E_INVALIDARG MAKE_HRESULT_FROM_BITS(0x80070057u)
#define E_ACCESSDENIED MAKE_HRESULT_FROM_BITS(0x80070005u)
#define REGDB_E_CLASSNOTREG MAKE_HRESULT_FROM_BITS(0x80040154u)
#define CO_E_NOTINITIALIZED MAKE_HRESULT_FROM_BITS(0x800401F0u)
#define DISP_E_TYPEMISMATCH MAKE_HRESULT_FROM_BITS(0x80020005u)
#define DISP_E_BADVARTYPE MAKE_HRESULT_FROM_BITS(0x80020008u)

// 0x80070000 combined with a Win32 error code; 0 stays S_OK.
inline HRESULT HRESULT_FROM_WIN32(unsigned long x) {
    return (HRESULT)(x) <= 0 ? (HRESULT)(x) : MAKE_HRESULT_FROM_BITS((x & 0x0000FFFFu) | 0x80070000u);
}

// ---- GUID ---------------------------------------------------------------------------------------------
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
typedef GUID IID;
typedef GUID CLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }

#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | 0x2u | CLSCTX_LOCAL_SERVER | 0x10u)

extern PLATFORM_API const IID IID_IUnknown;

// ---- IUnknown -----------------------------------------------------------------------------------------
struct PLATFORM_API IUnknown {
    static const IID& GetIID() { return IID_IUnknown; }
    virtual HRESULT QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};

// ---- BSTR and VARIANT ---------------------------------------------------------------------------------
typedef WCHAR* BSTR;
typedef short VARIANT_BOOL;
#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

PLATFORM_API BSTR SysAllocString(const WCHAR* psz);            // null gives null
PLATFORM_API BSTR SysAllocStringLen(const WCHAR* pch, UINT cch);  // pch may be null: zero-filled
PLATFORM_API void SysFreeString(BSTR bstr);
PLATFORM_API UINT SysStringLen(BSTR bstr);

typedef unsigned short VARTYPE;
enum VARENUM : unsigned short {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_R4 = 4,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_DISPATCH = 9,
    VT_BOOL = 11,
    VT_UNKNOWN = 13,
    VT_I1 = 16,
    VT_UI1 = 17,
    VT_UI4 = 19,
    VT_INT = 22,
};

struct VARIANT {
    VARTYPE vt;
    union {
        LONG lVal;
        SHORT iVal;
        float fltVal;
        double dblVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IUnknown* punkVal;
    };
};

PLATFORM_API void VariantInit(VARIANT* pvarg);
PLATFORM_API HRESULT VariantClear(VARIANT* pvarg);
PLATFORM_API HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc);
// Converts to vt (VT_BSTR, VT_I4, VT_R8, VT_BOOL supported). Numbers become text as the original
// platform writes them; text becomes a number only when the whole text is one (else DISP_E_TYPEMISMATCH).
PLATFORM_API HRESULT VariantChangeType(VARIANT* pvargDest, const VARIANT* pvarSrc, USHORT wFlags, VARTYPE vt);

class _variant_t;

// ---- _bstr_t ------------------------------------------------------------------------------------------
// Counted wide string. Conversion from multibyte text uses MultiByteToWideChar(CP_ACP) and back
// WideCharToMultiByte(CP_ACP) with the default replacement character; a failing conversion raises
// _com_error(HRESULT_FROM_WIN32(GetLastError())), a failing allocation _com_error(E_OUTOFMEMORY).
class PLATFORM_API _bstr_t {
public:
    _bstr_t() noexcept;
    _bstr_t(const _bstr_t& s) noexcept;
    _bstr_t(const char* s);   // null gives a null string
    _bstr_t(const WCHAR* s);  // null gives a null string
    _bstr_t(const _variant_t& var);
    _bstr_t(BSTR bstr, bool fCopy);
    ~_bstr_t();

    _bstr_t& operator=(const _bstr_t& s) noexcept;
    _bstr_t& operator=(const char* s);
    _bstr_t& operator=(const WCHAR* s);

    operator const WCHAR*() const noexcept;  // null for a null string
    operator const char*() const;            // "" for a null string; valid while this _bstr_t lives
    BSTR GetBSTR() const noexcept;
    BSTR copy(bool fCopy = true) const;
    unsigned int length() const noexcept;
    bool operator!() const noexcept;
    bool operator==(const _bstr_t& s) const noexcept;
    bool operator!=(const _bstr_t& s) const noexcept;
    _bstr_t& operator+=(const _bstr_t& s);
    void Attach(BSTR s);
    BSTR Detach() noexcept;

private:
    struct Data;
    struct TextCache;
    Data* m_data;
};

// ---- _variant_t ---------------------------------------------------------------------------------------
class PLATFORM_API _variant_t : public VARIANT {
public:
    _variant_t() noexcept;
    _variant_t(const _variant_t& src);
    _variant_t(const VARIANT& src);
    _variant_t(const char* s);  // VT_BSTR
    _variant_t(const WCHAR* s);
    _variant_t(const _bstr_t& s);
    _variant_t(long l);
    _variant_t(int i);
    _variant_t(double d);
    _variant_t(bool b);
    ~_variant_t();

    _variant_t& operator=(const _variant_t& src);
    _variant_t& operator=(const VARIANT& src);

    void Clear();
    // In place, or from src when given; failure raises _com_error with the conversion's HRESULT.
    void ChangeType(VARTYPE vartype, const _variant_t* pSrc = nullptr);
    void Attach(VARIANT& varSrc);
    VARIANT Detach();
    operator _bstr_t() const;  // converts a copy to VT_BSTR
};

// ---- _com_error ---------------------------------------------------------------------------------------
// The COM error exception: the failing HRESULT and, when the failing object offered one, its
// description.
class PLATFORM_API _com_error {
public:
    explicit _com_error(HRESULT hr, const _bstr_t& description = _bstr_t());
    _com_error(const _com_error& that);
    virtual ~_com_error();
    _com_error& operator=(const _com_error& that);

    HRESULT Error() const;
    _bstr_t Description() const;
    // The system's text for the HRESULT ("Unknown error 0x%08X" when it has none).
    const TCHAR* ErrorMessage() const;

private:
    HRESULT m_hr;
    _bstr_t m_description;
    mutable std::string m_message;
};

[[noreturn]] PLATFORM_API void _com_issue_error(HRESULT hr);
// Raises hr, with the description the failing object left for interface riid (see SetErrorDescription).
[[noreturn]] PLATFORM_API void _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid);
// Used by objects of the platform to leave a description for the next _com_issue_errorex on this thread.
PLATFORM_API void SetErrorDescription(const WCHAR* description);

// ---- _com_ptr_t ---------------------------------------------------------------------------------------
// Counted smart pointer. Construction or assignment from another interface type asks QueryInterface and
// raises on any failure other than E_NOINTERFACE (which leaves the pointer empty). operator-> on an
// empty pointer raises _com_error(E_POINTER).
template <class I>
class _com_ptr_t {
public:
    _com_ptr_t() noexcept : m_p(nullptr) {}
    _com_ptr_t(std::nullptr_t) noexcept : m_p(nullptr) {}
    _com_ptr_t(int null) : m_p(nullptr) {
        if (null != 0) _com_issue_error(E_POINTER);
    }
    _com_ptr_t(long null) : m_p(nullptr) {
        if (null != 0) _com_issue_error(E_POINTER);
    }
    _com_ptr_t(I* p) noexcept : m_p(p) {
        if (m_p) m_p->AddRef();
    }
    _com_ptr_t(I* p, bool fAddRef) noexcept : m_p(p) {
        if (m_p && fAddRef) m_p->AddRef();
    }
    _com_ptr_t(const _com_ptr_t& p) noexcept : m_p(p.m_p) {
        if (m_p) m_p->AddRef();
    }
    _com_ptr_t(_com_ptr_t&& p) noexcept : m_p(p.m_p) { p.m_p = nullptr; }
    template <class J>
    _com_ptr_t(const _com_ptr_t<J>& p) : m_p(nullptr) {
        QueryFrom(p.GetInterfacePtr());
    }
    template <class J>
    _com_ptr_t(J* p) : m_p(nullptr) {
        QueryFrom(p);
    }
    ~_com_ptr_t() { Release(); }

    _com_ptr_t& operator=(const _com_ptr_t& p) noexcept {
        if (p.m_p) p.m_p->AddRef();
        I* old = m_p;
        m_p = p.m_p;
        if (old) old->Release();
        return *this;
    }
    _com_ptr_t& operator=(_com_ptr_t&& p) noexcept {
        if (this != std::addressof(p)) {  // operator& is overloaded (and releases)
            Release();
            m_p = p.m_p;
            p.m_p = nullptr;
        }
        return *this;
    }
    _com_ptr_t& operator=(I* p) noexcept {
        if (p) p->AddRef();
        I* old = m_p;
        m_p = p;
        if (old) old->Release();
        return *this;
    }
    _com_ptr_t& operator=(std::nullptr_t) noexcept {
        Release();
        return *this;
    }
    _com_ptr_t& operator=(int null) {
        if (null != 0) _com_issue_error(E_POINTER);
        Release();
        return *this;
    }
    template <class J>
    _com_ptr_t& operator=(const _com_ptr_t<J>& p) {
        _com_ptr_t tmp(p);
        *this = std::move(tmp);
        return *this;
    }

    I* operator->() const {
        if (m_p == nullptr) _com_issue_error(E_POINTER);
        return m_p;
    }
    I& operator*() const {
        if (m_p == nullptr) _com_issue_error(E_POINTER);
        return *m_p;
    }
    operator I*() const noexcept { return m_p; }
    I** operator&() noexcept {
        Release();
        return &m_p;
    }
    bool operator!() const noexcept { return m_p == nullptr; }
    bool operator==(std::nullptr_t) const noexcept { return m_p == nullptr; }
    bool operator!=(std::nullptr_t) const noexcept { return m_p != nullptr; }
    bool operator==(I* p) const noexcept { return m_p == p; }
    bool operator!=(I* p) const noexcept { return m_p != p; }

    I* GetInterfacePtr() const noexcept { return m_p; }
    void Attach(I* p) noexcept {
        Release();
        m_p = p;
    }
    I* Detach() noexcept {
        I* p = m_p;
        m_p = nullptr;
        return p;
    }
    void Release() noexcept {
        if (m_p) {
            I* p = m_p;
            m_p = nullptr;
            p->Release();
        }
    }
    HRESULT QueryInterface(REFIID riid, void** pp) const {
        if (m_p == nullptr) return E_POINTER;
        return m_p->QueryInterface(riid, pp);
    }
    HRESULT CreateInstance(REFCLSID rclsid, IUnknown* pOuter = nullptr, DWORD dwClsContext = CLSCTX_ALL);

private:
    template <class J>
    void QueryFrom(J* p) {
        if (p == nullptr) return;  // an empty source gives an empty pointer without raising
        void* out = nullptr;
        HRESULT hr = p->QueryInterface(I::GetIID(), &out);
        if (SUCCEEDED(hr)) {
            m_p = static_cast<I*>(out);
        } else if (hr != E_NOINTERFACE) {
            _com_issue_error(hr);
        }
    }

    I* m_p;
};

typedef _com_ptr_t<IUnknown> IUnknownPtr;

// ---- COM functions ------------------------------------------------------------------------------------
// Creates an object of a registered class (here: the two XML document classes of msxml.h); fails with
// CO_E_NOTINITIALIZED unless COM is initialised on the calling thread (CoInitialize or AfxOleInit).
PLATFORM_API HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                                      void** ppv);
PLATFORM_API HRESULT OleRun(IUnknown* pUnknown);
PLATFORM_API HRESULT CoInitialize(void* pvReserved);
PLATFORM_API void CoUninitialize();

template <class I>
HRESULT _com_ptr_t<I>::CreateInstance(REFCLSID rclsid, IUnknown* pOuter, DWORD dwClsContext) {
    Release();
    void* out = nullptr;
    HRESULT hr = CoCreateInstance(rclsid, pOuter, dwClsContext, I::GetIID(), &out);
    if (SUCCEEDED(hr)) m_p = static_cast<I*>(out);
    return hr;
}
#endif  // _WIN32
