// CString over a std::string of code page 936 bytes. Every operation that looks at characters walks
// the string from its start, so a trail byte (which may equal an ASCII letter or "\") is never taken
// for a character of its own.
#include <afx.h>

#include <locale.h>

#include <clocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdint>
#include <cstring>

namespace {

// Length in bytes of the character starting at pos: 2 for a lead byte followed by a trail byte, 1
// otherwise (a lead byte at the very end stands alone).
inline size_t CharLen(const std::string& s, size_t pos) {
    return (IsDBCSLeadByte(static_cast<BYTE>(s[pos])) && pos + 1 < s.size()) ? 2 : 1;
}

// Code of the character at *p (one or two bytes) as _mbscmp compares it; advances p.
inline unsigned NextCode(const unsigned char*& p, const unsigned char* end, bool fold) {
    unsigned c = *p++;
    if (IsDBCSLeadByte(static_cast<BYTE>(c)) && p < end) return (c << 8) | *p++;
    if (fold && c >= 'A' && c <= 'Z') c += 'a' - 'A';
    return c;
}

int CompareMb(const std::string& a, const char* psz, bool fold) {
    const char* b = psz ? psz : "";
    const auto* pa = reinterpret_cast<const unsigned char*>(a.data());
    const auto* ea = pa + a.size();
    const auto* pb = reinterpret_cast<const unsigned char*>(b);
    const auto* eb = pb + std::strlen(b);
    while (pa < ea && pb < eb) {
        unsigned ca = NextCode(pa, ea, fold);
        unsigned cb = NextCode(pb, eb, fold);
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (pa < ea) return 1;
    if (pb < eb) return -1;
    return 0;
}

inline int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

inline bool IsBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

bool IsDBCSLeadByte(BYTE b) { return b >= 0x81 && b <= 0xFE; }

CString::CString(const char* psz) : m_str(psz ? psz : "") {}
// Built in place: assigning into an empty string costs a general replace.
CString::CString(const char* pch, int nLength)
    : m_str(pch != nullptr && nLength > 0 ? std::string(pch, static_cast<size_t>(nLength)) : std::string()) {}
CString::CString(char ch, int nRepeat) : m_str(static_cast<size_t>(std::max(nRepeat, 0)), ch) {}
CString::CString(const std::string& s) : m_str(s) {}

CString& CString::operator=(const char* psz) {
    m_str = psz ? psz : "";
    return *this;
}
CString& CString::operator=(char ch) {
    m_str.assign(1, ch);
    return *this;
}

void CString::Empty() { m_str.clear(); }
char CString::GetAt(int nIndex) const { return m_str.at(static_cast<size_t>(nIndex)); }
char CString::operator[](int nIndex) const { return GetAt(nIndex); }
void CString::SetAt(int nIndex, char ch) { m_str.at(static_cast<size_t>(nIndex)) = ch; }

CString& CString::operator+=(const CString& s) {
    m_str += s.m_str;
    return *this;
}
CString& CString::operator+=(const char* psz) {
    if (psz) m_str += psz;
    return *this;
}
CString& CString::operator+=(char ch) {
    m_str += ch;
    return *this;
}

int CString::Compare(const char* psz) const { return CompareMb(m_str, psz, false); }
int CString::CompareNoCase(const char* psz) const { return CompareMb(m_str, psz, true); }

CString CString::Mid(int nFirst) const { return Mid(nFirst, GetLength()); }
CString CString::Mid(int nFirst, int nCount) const {
    int len = GetLength();
    nFirst = Clamp(nFirst, 0, len);
    nCount = Clamp(nCount, 0, len - nFirst);
    return CString(m_str.substr(static_cast<size_t>(nFirst), static_cast<size_t>(nCount)));
}
CString CString::Left(int nCount) const { return Mid(0, nCount); }
CString CString::Right(int nCount) const {
    nCount = Clamp(nCount, 0, GetLength());
    return Mid(GetLength() - nCount, nCount);
}

CString& CString::MakeLower() {
    for (size_t i = 0; i < m_str.size(); i += CharLen(m_str, i)) {
        char& c = m_str[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    }
    return *this;
}

CString& CString::MakeUpper() {
    for (size_t i = 0; i < m_str.size(); i += CharLen(m_str, i)) {
        char& c = m_str[i];
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
    }
    return *this;
}

int CString::Find(char ch) const { return Find(ch, 0); }
int CString::Find(char ch, int nStart) const {
    if (nStart < 0) nStart = 0;
    for (size_t i = 0; i < m_str.size(); i += CharLen(m_str, i)) {
        if (static_cast<int>(i) >= nStart && CharLen(m_str, i) == 1 && m_str[i] == ch) return static_cast<int>(i);
    }
    return -1;
}
int CString::Find(const char* pszSub) const { return Find(pszSub, 0); }
int CString::Find(const char* pszSub, int nStart) const {
    if (pszSub == nullptr) return -1;
    if (nStart < 0) nStart = 0;
    if (nStart > GetLength()) return -1;
    size_t n = std::strlen(pszSub);
    for (size_t i = 0; i <= m_str.size(); i += (i < m_str.size() ? CharLen(m_str, i) : 1)) {
        if (static_cast<int>(i) < nStart) continue;
        if (m_str.size() - i < n) break;
        if (m_str.compare(i, n, pszSub, n) == 0) return static_cast<int>(i);
    }
    return -1;
}
int CString::ReverseFind(char ch) const {
    int found = -1;
    for (size_t i = 0; i < m_str.size(); i += CharLen(m_str, i)) {
        if (CharLen(m_str, i) == 1 && m_str[i] == ch) found = static_cast<int>(i);
    }
    return found;
}

namespace {

// Exact powers of ten as doubles.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The six significant digits "%g" writes for a > 0 and its decimal exponent x: the digits as an integer
// in [100000, 999999], worth digits * 10^(x-5); false when that is not decided here. a is scaled by an
// exact power of ten, a single rounding, which is monotonic: a scaled value below (above) a half means
// the exact one is below (above) it too, so the nearest integer of the scaled value is the correctly
// rounded one. A scaled value of exactly a half may be a tie, which printf rounds to even, or not: it
// is left to to_chars.
bool SixDigits(double a, unsigned& digits, int& x) {
    if (!(a >= 1e-17 && a < 1e27)) return false;
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int e2 = static_cast<int>(bits >> 52) - 1023;  // a is normal: 2^e2 <= a < 2^(e2 + 1)
    x = (e2 * 1233) >> 12;                                // floor(e2 * log10(2)): x or x + 1 is the exponent
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int shift = 5 - x;
        if (shift > 22 || shift < -22) return false;
        const double scaled = shift >= 0 ? a * kPow10[shift] : a / kPow10[-shift];
        if (scaled < 100000.0) {  // the exponent is lower
            --x;
            continue;
        }
        if (scaled >= 1000000.0) {  // the exponent is higher
            ++x;
            continue;
        }
        const auto whole = static_cast<unsigned>(scaled);
        const double fraction = scaled - whole;
        if (fraction == 0.5) return false;
        digits = fraction > 0.5 ? whole + 1 : whole;
        if (digits == 1000000) {  // 999999.5 and up rounds to the next power of ten
            digits = 100000;
            ++x;
        }
        return true;
    }
    return false;
}

// "%g" of a finite value as printf writes it in the "C" locale: most numbers the library writes go
// through "%g", and std::to_chars, which the C++ standard defines to write exactly that, is many times
// faster than the C library's printf. Values whose six digits SixDigits decides are written from those
// digits, faster still. False when printf must do it.
bool FormatPlainG(double value, std::string& out) {
    if (!std::isfinite(value)) return false;
    unsigned six;
    int x;
    if (value == 0) {
        out.assign(std::signbit(value) ? "-0" : "0");
        return true;
    }
    if (SixDigits(std::fabs(value), six, x)) {
        char digits[6];
        for (int i = 5; i >= 0; --i) {
            digits[i] = static_cast<char>('0' + six % 10);
            six /= 10;
        }
        int k = 6;  // significant digits without trailing zeros
        while (k > 1 && digits[k - 1] == '0') --k;
        char text[16];
        char* o = text;
        if (value < 0) *o++ = '-';
        if (x >= -4 && x < 6) {  // fixed notation
            if (x < 0) {
                *o++ = '0';
                *o++ = '.';
                for (int i = -1; i > x; --i) *o++ = '0';
                for (int i = 0; i < k; ++i) *o++ = digits[i];
            } else {
                for (int i = 0; i <= x; ++i) *o++ = digits[i];
                if (k > x + 1) {
                    *o++ = '.';
                    for (int i = x + 1; i < k; ++i) *o++ = digits[i];
                }
            }
        } else {  // exponent notation, at least two exponent digits
            *o++ = digits[0];
            if (k > 1) {
                *o++ = '.';
                for (int i = 1; i < k; ++i) *o++ = digits[i];
            }
            *o++ = 'e';
            *o++ = x < 0 ? '-' : '+';
            const int a = x < 0 ? -x : x;
            *o++ = static_cast<char>('0' + a / 10);
            *o++ = static_cast<char>('0' + a % 10);
        }
        out.assign(text, o);
        return true;
    }
    char buf[32];
    const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    if (r.ec != std::errc()) return false;
    out.assign(buf, r.ptr);
    return true;
}

// Makes the calling thread format in the "C" locale while it lives, whatever locale the process has set:
// the documents' numbers are written with a point ("2.85", never "2,85"), as the readers expect.
#ifdef _WIN32
// The C runtime there has no uselocale: the thread gets a locale of its own for the call and the
// "C" numbers in it, and both go back to what they were.
class CLocaleScope {
public:
    CLocaleScope() : m_mode(_configthreadlocale(_ENABLE_PER_THREAD_LOCALE)) {
        const char* current = std::setlocale(LC_NUMERIC, nullptr);
        if (current != nullptr && std::strcmp(current, "C") != 0) {
            m_previous = current;
            m_changed = std::setlocale(LC_NUMERIC, "C") != nullptr;
        }
    }
    ~CLocaleScope() {
        if (m_changed) std::setlocale(LC_NUMERIC, m_previous.c_str());
        if (m_mode == _DISABLE_PER_THREAD_LOCALE) _configthreadlocale(_DISABLE_PER_THREAD_LOCALE);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    int m_mode;
    bool m_changed = false;
    std::string m_previous;
};
#else
class CLocaleScope {
public:
    CLocaleScope() : m_previous(uselocale(CLocale())) {}
    ~CLocaleScope() {
        if (m_previous != static_cast<locale_t>(0)) uselocale(m_previous);
    }
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    // Null when it cannot be made; uselocale(0) then changes nothing.
    static locale_t CLocale() {
        static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
        return c;
    }
    locale_t m_previous;
};
#endif

}  // namespace

// Always in the "C" locale, as the original platform's C library formats unless its host changes the
// locale; the library's documents depend on it.
void CString::Format(const char* pszFormat, ...) {
    va_list args;
    va_start(args, pszFormat);
    if (pszFormat[0] == '%' && pszFormat[1] == 'g' && pszFormat[2] == '\0') {
        va_list g;
        va_copy(g, args);
        const bool done = FormatPlainG(va_arg(g, double), m_str);
        va_end(g);
        if (done) {
            va_end(args);
            return;
        }
    }
    CLocaleScope cLocale;
    va_list copy;
    va_copy(copy, args);
    char small[256];
    int n = std::vsnprintf(small, sizeof small, pszFormat, args);
    va_end(args);
    if (n < 0) {
        m_str.clear();
    } else if (static_cast<size_t>(n) < sizeof small) {
        m_str.assign(small, static_cast<size_t>(n));
    } else {
        std::string buf(static_cast<size_t>(n), '\0');
        std::vsnprintf(buf.data(), buf.size() + 1, pszFormat, copy);
        m_str.swap(buf);
    }
    va_end(copy);
}

CString& CString::TrimLeft() {
    size_t i = 0;
    while (i < m_str.size() && IsBlank(m_str[i])) ++i;
    m_str.erase(0, i);
    return *this;
}

// A trail byte is never a blank, so trailing blanks can be found from the end.
CString& CString::TrimRight() {
    size_t n = m_str.size();
    while (n > 0 && IsBlank(m_str[n - 1])) --n;
    m_str.resize(n);
    return *this;
}

// chTarget may equal a trail byte, so the trailing run is found by walking characters from the start.
CString& CString::TrimRight(char chTarget) {
    size_t runStart = m_str.size();
    bool inRun = false;
    for (size_t i = 0; i < m_str.size(); i += CharLen(m_str, i)) {
        bool target = CharLen(m_str, i) == 1 && m_str[i] == chTarget;
        if (target && !inRun) runStart = i;
        inRun = target;
    }
    if (inRun) m_str.resize(runStart);
    return *this;
}

int CString::Replace(const char* pszOld, const char* pszNew) {
    if (pszOld == nullptr || *pszOld == '\0') return 0;
    const std::string oldText(pszOld);
    const char* newText = pszNew ? pszNew : "";
    std::string out;
    int count = 0;
    size_t i = 0;
    while (i < m_str.size()) {
        if (m_str.compare(i, oldText.size(), oldText) == 0) {
            out += newText;
            i += oldText.size();
            ++count;
        } else {
            size_t len = CharLen(m_str, i);
            out.append(m_str, i, len);
            i += len;
        }
    }
    if (count > 0) m_str.swap(out);
    return count;
}

char* CString::GetBuffer(int nMinBufLength) {
    if (nMinBufLength > GetLength()) m_str.resize(static_cast<size_t>(nMinBufLength));
    return m_str.data();
}

void CString::ReleaseBuffer(int nNewLength) {
    if (nNewLength < 0) {
        m_str.resize(std::strlen(m_str.c_str()));
    } else {
        m_str.resize(std::min(static_cast<size_t>(nNewLength), m_str.size()));
    }
}

CString operator+(const CString& a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, const char* b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const char* a, const CString& b) {
    CString r(a);
    r += b;
    return r;
}
CString operator+(const CString& a, char b) {
    CString r(a);
    r += b;
    return r;
}

bool operator==(const CString& a, const CString& b) { return a.str() == b.str(); }
bool operator==(const CString& a, const char* b) { return a.str() == (b ? b : ""); }
bool operator==(const char* a, const CString& b) { return b == a; }
bool operator!=(const CString& a, const CString& b) { return !(a == b); }
bool operator!=(const CString& a, const char* b) { return !(a == b); }
bool operator!=(const char* a, const CString& b) { return !(b == a); }
bool operator<(const CString& a, const CString& b) { return a.Compare(b) < 0; }
