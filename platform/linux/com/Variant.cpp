// VARIANT handling and _variant_t. Conversions follow the original platform's rules for the types the
// library meets: numbers become text with 15 significant digits (7 for VT_R4) and an upper-case exponent
// ("1.5E-07", "1E+20"); booleans become "-1" and "0" ("True" and "False" with VARIANT_ALPHABOOL); text
// becomes a number only when the whole text, blanks around it aside, is a decimal number.
#include <comdef.h>

#include <cerrno>
#include <charconv>
#include <locale.h>
#include <cstdlib>
#include <cmath>
#include <limits>

#include "BstrText.h"

#ifndef VARIANT_ALPHABOOL
// The flag bit ToText tests; defined here only when the headers haven't done so.
#define VARIANT_ALPHABOOL 0x02
#endif

namespace {

const HRESULT kOverflow = MAKE_HRESULT_FROM_BITS(0x8002000Au);  // DISP_E_OVERFLOW

// The gate for VariantClear, VariantCopy and VariantChangeType, which answer DISP_E_BADVARTYPE to
// any other type. A type added here also needs its case in NumberOf or ToNumberType if it is to
// convert, and in VariantClear and VariantCopy if it owns something.
bool IsKnownType(VARTYPE vt) {
    switch (vt) {
        case VT_EMPTY: case VT_NULL: case VT_I2: case VT_I4: case VT_R4: case VT_R8: case VT_BSTR:
        case VT_DISPATCH: case VT_BOOL: case VT_UNKNOWN: case VT_I1: case VT_UI1: case VT_UI4: case VT_INT:
            return true;
        default:
            return false;
    }
}

// The numeric value of a variant of a number or boolean type.
bool NumberOf(const VARIANT& v, double& out) {
    switch (v.vt) {
        case VT_EMPTY: out = 0; return true;
        // One-byte values live in the low byte of lVal, so the cast decides the sign: 0xFF reads
        // as -1 here and as 255 for VT_UI1.
        case VT_I1: out = static_cast<signed char>(v.lVal & 0xFF); return true;
        case VT_UI1: out = static_cast<unsigned char>(v.lVal & 0xFF); return true;
        case VT_I2: out = v.iVal; return true;
        case VT_I4: case VT_INT: out = v.lVal; return true;
        case VT_UI4: out = static_cast<uint32_t>(v.lVal); return true;
        case VT_R4: out = v.fltVal; return true;
        case VT_R8: out = v.dblVal; return true;
        // Any nonzero boolVal counts as true and reads as -1, the value of VARIANT_TRUE.
        case VT_BOOL: out = v.boolVal != 0 ? -1 : 0; return true;
        default: return false;
    }
}

// Only space and tab; a line break around a number makes the text a type mismatch.
bool IsBlank(WCHAR c) { return c == u' ' || c == u'\t'; }

// Parses text that is, blanks around it aside, a decimal number: sign, digits, optional point and
// digits, optional exponent. No hexadecimal, no infinity or NaN.
HRESULT ParseNumber(BSTR text, double& out) {
    // A null BSTR has length 0, so null, empty and all-blank text all end at the digit check as a
    // type mismatch.
    UINT n = SysStringLen(text);
    UINT b = 0, e = n;
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    // Collects the checked characters without the sign, which is applied at the end: " -1.5E3 "
    // becomes "1.5e3" with negative set, and gives -1500.
    std::string ascii;
    ascii.reserve(e - b);
    UINT i = b;
    bool negative = false;
    if (i < e && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Counts digits on both sides of the point together, so ".5" and "5." pass while "." alone is
    // refused.
    size_t digits = 0;
    auto takeDigits = [&]() {
        size_t k = 0;
        while (i < e && text[i] >= u'0' && text[i] <= u'9') {
            ascii.push_back(static_cast<char>(text[i++]));
            ++k;
        }
        return k;
    };
    digits += takeDigits();
    if (i < e && text[i] == u'.') {
        ascii.push_back('.');
        ++i;
        digits += takeDigits();
    }
    if (digits == 0) return DISP_E_TYPEMISMATCH;
    if (i < e && (text[i] == u'e' || text[i] == u'E')) {
        ascii.push_back('e');
        ++i;
        if (i < e && (text[i] == u'+' || text[i] == u'-')) ascii.push_back(static_cast<char>(text[i++]));
        // An exponent mark needs at least one digit after it: "1e" and "1e+" are refused.
        if (takeDigits() == 0) return DISP_E_TYPEMISMATCH;
    }
    // Anything left over, such as a second point or a blank inside the number, refuses the whole
    // text.
    if (i != e) return DISP_E_TYPEMISMATCH;
    // The C locale's reader, whatever locale the host has set.
    static const locale_t cLocale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    // strtod_l sets errno only on failure, so a stale ERANGE must be cleared first. "1e999" then
    // gives kOverflow, while "1e-999" is accepted as 0.
    errno = 0;
    double value = strtod_l(ascii.c_str(), nullptr, cLocale);
    if (errno == ERANGE && std::fabs(value) > 1) return kOverflow;  // too small just rounds toward zero
    out = negative ? -value : value;
    return S_OK;
}

// Folds only the text, so word must be given in lower-case ASCII.
bool EqualsNoCase(BSTR text, const char* word) {
    UINT n = SysStringLen(text);
    size_t i = 0;
    for (; word[i] != 0; ++i) {
        if (i >= n) return false;
        WCHAR c = text[i];
        if (c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c - u'A' + u'a');
        if (c != static_cast<WCHAR>(word[i])) return false;
    }
    // Rejects text that merely begins with the word, such as "trues".
    return i == n;
}

BSTR AsciiBstr(const char* s, size_t n) {
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
    if (b == nullptr) return nullptr;
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(s[i]);
    return b;
}

// Number to text with the given significant digits, upper-case exponent of at least two digits.
BSTR FormatNumber(double d, int precision) {
    char buf[64];
    // Trailing zeros are dropped, and the exponent form starts once the exponent reaches the
    // precision: with 15 digits, 1e14 is written out in full and 1e15 becomes "1E+15". The point
    // doesn't depend on the locale. At 15 digits the text stays far below 64 characters.
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, precision);
    size_t n = static_cast<size_t>(r.ptr - buf);
    for (size_t i = 0; i < n; ++i) {
        if (buf[i] == 'e') buf[i] = 'E';
    }
    return AsciiBstr(buf, n);
}

BSTR FormatInteger(long long v) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return AsciiBstr(buf, static_cast<size_t>(r.ptr - buf));
}

// Round half to even, then check the range of the target.
HRESULT ToInteger(double d, double lo, double hi, long long& out) {
    // NaN compares false with both bounds and would slip through the range check below.
    if (std::isnan(d)) return kOverflow;
    double r = std::nearbyint(d);  // the default rounding mode rounds half to even
    // The range is checked after rounding: for 0 to 255, 255.4 passes as 255 but 255.5 rounds to
    // 256 and overflows. It also stops infinities, and must come before the cast, which is
    // undefined for values out of range.
    if (r < lo || r > hi) return kOverflow;
    out = static_cast<long long>(r);
    return S_OK;
}

// Makes the text for VariantChangeType, which has already dealt with null, object and string
// sources. out is written only once the string exists.
HRESULT ToText(const VARIANT& src, USHORT flags, VARIANT& out) {
    BSTR b = nullptr;
    switch (src.vt) {
        case VT_EMPTY: b = SysAllocStringLen(nullptr, 0); break;
        case VT_BOOL:
            if (flags & VARIANT_ALPHABOOL) {
                b = src.boolVal != 0 ? AsciiBstr("True", 4) : AsciiBstr("False", 5);
            } else {
                b = src.boolVal != 0 ? AsciiBstr("-1", 2) : AsciiBstr("0", 1);
            }
            break;
        // Seven digits hide the noise of widening a float: 0.1f is written "0.1", where 15 digits
        // would show 0.100000001490116.
        case VT_R4: b = FormatNumber(src.fltVal, 7); break;
        case VT_R8: b = FormatNumber(src.dblVal, 15); break;
        default: {
            double d = 0;
            if (!NumberOf(src, d)) return DISP_E_TYPEMISMATCH;
            // Only integer types get here, at most 32 bits wide, so the trip through double loses
            // nothing.
            b = FormatInteger(static_cast<long long>(d));
            break;
        }
    }
    if (b == nullptr) return E_OUTOFMEMORY;
    out.vt = VT_BSTR;
    out.bstrVal = b;
    return S_OK;
}

// Brings every source to a double, then narrows it to the target. The value field may be written
// before a failure is noticed, but vt is set last, so a failed out keeps its old type.
HRESULT ToNumberType(const VARIANT& src, VARTYPE vt, VARIANT& out) {
    double d = 0;
    if (src.vt == VT_BSTR) {
        // The words count only when the target is VT_BOOL; "true" to VT_I4 goes to ParseNumber and
        // is a type mismatch.
        if (vt == VT_BOOL && EqualsNoCase(src.bstrVal, "true")) {
            d = 1;
        } else if (vt == VT_BOOL && EqualsNoCase(src.bstrVal, "false")) {
            d = 0;
        } else {
            HRESULT hr = ParseNumber(src.bstrVal, d);
            if (FAILED(hr)) return hr;
        }
    } else if (!NumberOf(src, d)) {
        return DISP_E_TYPEMISMATCH;
    }
    long long i = 0;
    HRESULT hr = S_OK;
    switch (vt) {
        // Tested without rounding, so 0.5 is true.
        case VT_BOOL: out.boolVal = d != 0 ? VARIANT_TRUE : VARIANT_FALSE; break;
        case VT_R8: out.dblVal = d; break;
        case VT_R4:
            // Finite values beyond the float range overflow, such as 1e39; infinity and NaN pass
            // through as they are.
            if (std::isfinite(d) && std::fabs(d) > std::numeric_limits<float>::max()) return kOverflow;
            out.fltVal = static_cast<float>(d);
            break;
        // Keeps only the low byte, the form NumberOf reads: -1 is stored as 0xFF.
        case VT_I1: hr = ToInteger(d, -128, 127, i); out.lVal = static_cast<LONG>(i) & 0xFF; break;
        case VT_UI1: hr = ToInteger(d, 0, 255, i); out.lVal = static_cast<LONG>(i); break;
        case VT_I2: hr = ToInteger(d, -32768, 32767, i); out.iVal = static_cast<SHORT>(i); break;
        case VT_I4: case VT_INT: hr = ToInteger(d, -2147483648.0, 2147483647.0, i); out.lVal = static_cast<LONG>(i); break;
        // Large values keep their bits in the signed field: 4294967295 is stored as -1, and
        // NumberOf casts it back.
        case VT_UI4: hr = ToInteger(d, 0, 4294967295.0, i); out.lVal = static_cast<LONG>(static_cast<uint32_t>(i)); break;
        default: return DISP_E_TYPEMISMATCH;
    }
    if (FAILED(hr)) return hr;
    out.vt = vt;
    return S_OK;
}

}  // namespace

// Overwrites without freeing, so it suits raw memory or a value whose ownership has moved
// elsewhere; use VariantClear for one that still owns something.
void VariantInit(VARIANT* pvarg) {
    if (pvarg == nullptr) return;
    std::memset(pvarg, 0, sizeof(VARIANT));
    pvarg->vt = VT_EMPTY;
}

// The variant must have been initialised, since vt decides what is freed. A variant of an unknown
// type is left untouched.
HRESULT VariantClear(VARIANT* pvarg) {
    if (pvarg == nullptr) return E_INVALIDARG;
    if (!IsKnownType(pvarg->vt)) return DISP_E_BADVARTYPE;
    if (pvarg->vt == VT_BSTR) {
        SysFreeString(pvarg->bstrVal);
    } else if ((pvarg->vt == VT_UNKNOWN || pvarg->vt == VT_DISPATCH) && pvarg->punkVal != nullptr) {
        pvarg->punkVal->Release();
    }
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANT* pvargDest, const VARIANT* pvargSrc) {
    if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
    // Without this, clearing the destination would free the very string or object about to be
    // copied.
    if (pvargDest == pvargSrc) return S_OK;
    if (!IsKnownType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
    HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) return hr;
    // Worked on aside, so if the string can't be allocated the destination stays empty instead of
    // sharing the source's string.
    VARIANT copy = *pvargSrc;
    if (copy.vt == VT_BSTR && copy.bstrVal != nullptr) {
        // The length is passed on, so text with embedded nulls is copied whole.
        copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
        if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
    } else if ((copy.vt == VT_UNKNOWN || copy.vt == VT_DISPATCH) && copy.punkVal != nullptr) {
        copy.punkVal->AddRef();
    }
    *pvargDest = copy;
    return S_OK;
}

// The destination is changed only on success; it may be the source itself.
HRESULT VariantChangeType(VARIANT* pvargDest, const VARIANT* pvarSrc, USHORT wFlags, VARTYPE vt) {
    if (pvargDest == nullptr || pvarSrc == nullptr) return E_INVALIDARG;
    if (!IsKnownType(pvarSrc->vt) || !IsKnownType(vt)) return DISP_E_BADVARTYPE;
    VARIANT result;
    VariantInit(&result);
    HRESULT hr;
    if (pvarSrc->vt == vt) {
        hr = VariantCopy(&result, pvarSrc);
    } else if (vt == VT_EMPTY) {
        // Tested before the VT_NULL and object cases, so those sources too can be changed to
        // VT_EMPTY.
        hr = S_OK;
    } else if (pvarSrc->vt == VT_NULL || vt == VT_NULL || vt == VT_UNKNOWN || vt == VT_DISPATCH ||
               pvarSrc->vt == VT_UNKNOWN || pvarSrc->vt == VT_DISPATCH) {
        hr = DISP_E_TYPEMISMATCH;
    } else if (vt == VT_BSTR) {
        hr = ToText(*pvarSrc, wFlags, result);
    } else {
        hr = ToNumberType(*pvarSrc, vt, result);
    }
    // On failure result is still VT_EMPTY and owns nothing, so it needs no clearing.
    if (FAILED(hr)) return hr;
    if (pvargDest == pvarSrc) {
        // When converting in place, the old value is set aside and freed after the new one is
        // stored.
        VARIANT old = *pvargDest;
        *pvargDest = result;
        VariantClear(&old);
    } else {
        VariantClear(pvargDest);
        *pvargDest = result;
    }
    return S_OK;
}

// ---- _variant_t ---------------------------------------------------------------------------------------
namespace {
// Turns a failed HRESULT into a raised _com_error; success codes pass.
void CheckHr(HRESULT hr) {
    if (FAILED(hr)) _com_issue_error(hr);
}
}  // namespace

_variant_t::_variant_t() noexcept { VariantInit(this); }

_variant_t::_variant_t(const _variant_t& src) : VARIANT() {
    // VariantCopy clears its destination first, so that must already be a valid empty variant.
    VariantInit(this);
    CheckHr(VariantCopy(this, &src));
}

_variant_t::_variant_t(const VARIANT& src) : VARIANT() {
    VariantInit(this);
    CheckHr(VariantCopy(this, &src));
}

_variant_t::_variant_t(const char* s) : VARIANT() {
    VariantInit(this);
    // Converted before vt is set, so if this raises, the variant is still empty. Null text gives a
    // VT_BSTR with a null string.
    BSTR b = vorn::com::BstrFromMultiByte(s);  // not through _bstr_t, whose cached holders are shared
    vt = VT_BSTR;
    bstrVal = b;
}

_variant_t::_variant_t(const WCHAR* s) : VARIANT() {
    VariantInit(this);
    BSTR b = SysAllocString(s);
    // A null result means lack of memory only when there was text to copy.
    if (s != nullptr && b == nullptr) _com_issue_error(E_OUTOFMEMORY);
    vt = VT_BSTR;
    bstrVal = b;
}

_variant_t::_variant_t(const _bstr_t& s) : VARIANT() {
    VariantInit(this);
    BSTR b = s.copy();
    vt = VT_BSTR;
    bstrVal = b;
}

_variant_t::_variant_t(long l) : VARIANT() {
    VariantInit(this);
    vt = VT_I4;
    lVal = static_cast<LONG>(l);
}

_variant_t::_variant_t(int i) : VARIANT() {
    VariantInit(this);
    vt = VT_I4;
    lVal = i;
}

_variant_t::_variant_t(double d) : VARIANT() {
    VariantInit(this);
    vt = VT_R8;
    dblVal = d;
}

_variant_t::_variant_t(bool b) : VARIANT() {
    VariantInit(this);
    vt = VT_BOOL;
    boolVal = b ? VARIANT_TRUE : VARIANT_FALSE;
}

_variant_t::~_variant_t() { VariantClear(this); }

// The cast selects the VARIANT overload; without it this operator would call itself.
_variant_t& _variant_t::operator=(const _variant_t& src) { return *this = static_cast<const VARIANT&>(src); }

_variant_t& _variant_t::operator=(const VARIANT& src) {
    if (&src == static_cast<VARIANT*>(this)) return *this;
    VARIANT copy;
    VariantInit(&copy);
    // Copies before clearing, so a failed copy raises with the old value intact.
    CheckHr(VariantCopy(&copy, &src));
    VariantClear(this);
    // Takes over what copy owns; copy is a plain VARIANT with no destructor, so nothing is freed
    // twice.
    static_cast<VARIANT&>(*this) = copy;
    return *this;
}

void _variant_t::Clear() { CheckHr(VariantClear(this)); }

void _variant_t::ChangeType(VARTYPE vartype, const _variant_t* pSrc) {
    // With no source given, the variant converts itself in place.
    const VARIANT* src = pSrc != nullptr ? static_cast<const VARIANT*>(pSrc) : this;
    if (src == this && vt == vartype) return;
    CheckHr(VariantChangeType(this, src, 0, vartype));
}

// Takes over varSrc's string or reference without copying it. Marking varSrc empty keeps its owner
// from freeing the value again.
void _variant_t::Attach(VARIANT& varSrc) {
    CheckHr(VariantClear(this));
    static_cast<VARIANT&>(*this) = varSrc;
    varSrc.vt = VT_EMPTY;
}

// The caller now owns the value and must clear it; this variant is left empty, so its destructor
// frees nothing.
VARIANT _variant_t::Detach() {
    VARIANT out = *this;
    VariantInit(this);
    return out;
}

_variant_t::operator _bstr_t() const {
    // Copies the string, as this variant keeps its own.
    if (vt == VT_BSTR) return _bstr_t(bstrVal, true);
    VARIANT text;
    VariantInit(&text);
    CheckHr(VariantChangeType(&text, this, 0, VT_BSTR));
    // Hands the new string over without a copy, so text must not be cleared here. VT_EMPTY gives
    // an empty string; VT_NULL has already raised a type mismatch.
    return _bstr_t(text.bstrVal, false);
}
