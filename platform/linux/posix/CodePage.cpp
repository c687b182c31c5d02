// Code page 936 and UTF-8 <-> UTF-16, as Windows converts them without best-fit mapping.
//
// Code page 936 goes through lookup tables built once, at first use, from the C library's iconv
// ("CP936"). Only round-trip mappings are kept: the encoding table is the inverse of the decoding
// table, so a character iconv would write as a look-alike never gets one. Range rules pin the cases
// where C libraries have differed: 0x80 is the euro sign, 0xFF and the user-defined areas (which some
// iconv versions map into the Private Use Area) are not mapped.
#include <afx.h>
#include <winapi.h>

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

constexpr char16_t kUnmapped = 0xFFFF;    // decoding tables: no character here
constexpr char16_t kReplacement = 0xFFFD;  // what invalid UTF-8 or a lone surrogate reads as
constexpr unsigned kFirstLead = 0x81, kLastLead = 0xFE;
constexpr unsigned kFirstTrail = 0x40, kLastTrail = 0xFE;
constexpr unsigned kTrailCount = kLastTrail - kFirstTrail + 1;

inline bool IsTrail(unsigned b) { return b >= kFirstTrail && b <= kLastTrail && b != 0x7F; }
inline bool IsPrivateUse(char16_t u) { return u >= 0xE000 && u <= 0xF8FF; }

struct Cp936Tables {
    char16_t single[256];                                            // byte -> character
    char16_t pair[(kLastLead - kFirstLead + 1) * kTrailCount];        // lead, trail -> character
    uint16_t encode[0x10000];                                        // character -> code, 0 = none
};

// Decodes one byte sequence with iconv; kUnmapped unless it is exactly one UTF-16 unit.
char16_t IconvDecode(iconv_t cd, const unsigned char* bytes, size_t n) {
    char16_t out[4];
    char* in = reinterpret_cast<char*>(const_cast<unsigned char*>(bytes));
    size_t inLeft = n;
    char* o = reinterpret_cast<char*>(out);
    size_t outLeft = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    size_t r = iconv(cd, &in, &inLeft, &o, &outLeft);
    if (r != 0 || inLeft != 0 || sizeof out - outLeft != sizeof(char16_t)) return kUnmapped;
    return out[0];
}

void BuildTables(Cp936Tables& t) {
    for (char16_t& u : t.single) u = kUnmapped;
    for (char16_t& u : t.pair) u = kUnmapped;
    std::memset(t.encode, 0, sizeof t.encode);
    for (unsigned b = 0; b < 0x80; ++b) t.single[b] = static_cast<char16_t>(b);
    t.single[0x80] = 0x20AC;

    iconv_t cd = iconv_open("UTF-16LE", "CP936");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        std::fprintf(stderr, "vornplatform: iconv has no CP936 converter; only ASCII text converts\n");
    } else {
        for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
            for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
                if (!IsTrail(trail)) continue;
                const unsigned char bytes[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
                char16_t u = IconvDecode(cd, bytes, 2);
                if (u < 0x80 || IsPrivateUse(u) || u == kReplacement || (u >= 0xD800 && u <= 0xDFFF)) u = kUnmapped;
                t.pair[(lead - kFirstLead) * kTrailCount + (trail - kFirstTrail)] = u;
            }
        }
        iconv_close(cd);
    }

    // Encoding is the inverse; where two sequences read as one character the first keeps it.
    for (unsigned b = 0x80; b < 0x100; ++b) {
        if (t.single[b] != kUnmapped && t.encode[t.single[b]] == 0) t.encode[t.single[b]] = static_cast<uint16_t>(b);
    }
    for (unsigned lead = kFirstLead; lead <= kLastLead; ++lead) {
        for (unsigned trail = kFirstTrail; trail <= kLastTrail; ++trail) {
            char16_t u = t.pair[(lead - kFirstLead) * kTrailCount + (trail - kFirstTrail)];
            if (u != kUnmapped && t.encode[u] == 0) t.encode[u] = static_cast<uint16_t>(lead << 8 | trail);
        }
    }
}

// A function-local static: built once, thread-safe, and after that only a guard check per call (no
// std::call_once, whose thread-local state costs more than the short conversions it guards).
const Cp936Tables& Tables() {
    static const Cp936Tables* const tables = [] {
        auto* t = new Cp936Tables;  // lives for the whole process
        BuildTables(*t);
        return t;
    }();
    return *tables;
}

// ---- decoders: each yields code points; invalid input yields a replacement -----------------------------

// Code page 936 bytes -> characters (UTF-16 units; every mapped character is in the BMP).
template <typename Emit>
void DecodeCp936(const unsigned char* p, size_t n, Emit emit) {
    const Cp936Tables& t = Tables();
    const unsigned char* end = p + n;
    while (p < end) {
        unsigned b = *p;
        if (b < 0x80) {
            emit(static_cast<char32_t>(b));
            ++p;
        } else if (b >= kFirstLead && b <= kLastLead && p + 1 < end && IsTrail(p[1])) {
            char16_t u = t.pair[(b - kFirstLead) * kTrailCount + (p[1] - kFirstTrail)];
            emit(u == kUnmapped ? char32_t('?') : char32_t(u));
            p += 2;
        } else {
            // 0x80, 0xFF, or a lead byte without a trail byte: the byte alone; what follows it is
            // read on its own, so a quote or "<" after a stray lead byte is never swallowed.
            char16_t u = t.single[b];
            emit(u == kUnmapped ? char32_t('?') : char32_t(u));
            ++p;
        }
    }
}

// UTF-8 -> code points; an ill-formed sequence reads as U+FFFD, one per maximal ill-formed part.
template <typename Emit>
void DecodeUtf8(const unsigned char* p, size_t n, Emit emit) {
    const unsigned char* end = p + n;
    while (p < end) {
        unsigned b = *p;
        if (b < 0x80) {
            emit(static_cast<char32_t>(b));
            ++p;
            continue;
        }
        int need;
        char32_t cp;
        unsigned lo = 0x80, hi = 0xBF;  // allowed range of the first continuation byte
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no encoded surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            emit(kReplacement);
            ++p;
            continue;
        }
        ++p;
        bool ok = true;
        for (int i = 0; i < need; ++i) {
            if (p >= end || *p < lo || *p > hi) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (*p & 0x3F);
            ++p;
            lo = 0x80;
            hi = 0xBF;
        }
        emit(ok ? cp : char32_t(kReplacement));
    }
}

// UTF-16 -> code points; a lone surrogate reads as U+FFFD.
template <typename Emit>
void DecodeUtf16(const char16_t* p, size_t n, Emit emit) {
    const char16_t* end = p + n;
    while (p < end) {
        char32_t u = *p++;
        if (u >= 0xD800 && u <= 0xDBFF && p < end && *p >= 0xDC00 && *p <= 0xDFFF) {
            u = 0x10000 + ((u - 0xD800) << 10) + (*p++ - 0xDC00);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            u = kReplacement;
        }
        emit(u);
    }
}

// ---- encoders: append one code point to a sink with put(unit) ------------------------------------------

template <typename Sink>
void PutUtf8(Sink& out, char32_t cp) {
    if (cp < 0x80) {
        out.put(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.put(static_cast<char>(0xC0 | (cp >> 6)));
        out.put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.put(static_cast<char>(0xE0 | (cp >> 12)));
        out.put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.put(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.put(static_cast<char>(0xF0 | (cp >> 18)));
        out.put(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.put(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.put(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

template <typename Sink>
void PutUtf16(Sink& out, char32_t cp) {
    if (cp < 0x10000) {
        out.put(static_cast<char16_t>(cp));
    } else {
        cp -= 0x10000;
        out.put(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.put(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
}

// Writes cp in code page 936; returns false (and writes the default) when the code page lacks it.
template <typename Sink>
inline bool PutCp936(Sink& out, const Cp936Tables& t, char32_t cp, const char* deflt, size_t defltLen) {
    if (cp < 0x80) {
        out.put(static_cast<char>(cp));
        return true;
    }
    uint16_t code = cp < 0x10000 ? t.encode[cp] : 0;
    if (code == 0) {
        for (size_t i = 0; i < defltLen; ++i) out.put(deflt[i]);
        return false;
    }
    if (code > 0xFF) out.put(static_cast<char>(code >> 8));
    out.put(static_cast<char>(code & 0xFF));
    return true;
}

template <typename S>
struct StringSink {
    S& s;
    void put(typename S::value_type c) { s.push_back(c); }
};

// Writes into a caller's buffer while it has room and counts everything; a null buffer only counts.
template <typename T>
struct BufferSink {
    T* buf;
    size_t cap;
    size_t count = 0;
    void put(T c) {
        if (buf && count < cap) buf[count] = c;
        ++count;
    }
};

// Writes with no check, where the buffer has room for the longest result the input can give.
template <typename T>
struct DirectSink {
    T* p;
    void put(T c) { *p++ = c; }
};

enum class Mb { Cp936, Utf8, Bad };

Mb Classify(UINT codePage) {
    if (codePage == CP_ACP || codePage == 936) return Mb::Cp936;
    if (codePage == CP_UTF8) return Mb::Utf8;
    return Mb::Bad;
}

template <typename T>
size_t ZeroTerminatedLength(const T* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

// Copies the leading ASCII run of in (n units; with kZeroEnds, up to the zero, which the run leaves
// out) into out while out has room for cap units, and returns the run's length. ASCII reads and writes as
// itself in code page 936 and UTF-8 alike.
template <bool kZeroEnds, typename In, typename Out>
size_t CopyAsciiRun(const In* in, size_t n, Out* out, size_t cap) {
    auto isAscii = [](In c) { return kZeroEnds ? c != 0 && c < 0x80 : c < 0x80; };
    const size_t room = n < cap ? n : cap;
    size_t i = 0;
    for (; i < room && isAscii(in[i]); ++i) out[i] = static_cast<Out>(in[i]);
    if (i == room) {
        while (i < n && isAscii(in[i])) ++i;
    }
    return i;
}

// The input's length in units into n (the terminator counted when len is -1, which measures up to it)
// and the length of its leading ASCII run, copied into out as CopyAsciiRun does.
template <typename In, typename Out>
size_t MeasureAndCopyAscii(const In* in, int len, Out* out, size_t cap, size_t& n) {
    if (len != -1) {
        n = static_cast<size_t>(len);
        return CopyAsciiRun<false>(in, n, out, cap);
    }
    size_t ascii = CopyAsciiRun<true>(in, SIZE_MAX, out, cap);
    if (in[ascii] == 0) {  // all ASCII: the terminator ends the run
        if (ascii < cap) out[ascii] = 0;
        n = ++ascii;
    } else {
        n = ascii + ZeroTerminatedLength(in + ascii) + 1;
    }
    return ascii;
}

int Fail(DWORD error) {
    SetLastError(error);
    return 0;
}

const char kQuestion[] = "?";

}  // namespace

// Both calls copy the leading ASCII run straight through and decode only the rest; the run writes what
// the decoder would have: the units that fit in the caller's buffer, all of them counted.
int MultiByteToWideChar(UINT CodePage, DWORD /*dwFlags*/, LPCSTR lpMultiByteStr, int cbMultiByte,
                        LPWSTR lpWideCharStr, int cchWideChar) {
    Mb kind = Classify(CodePage);
    if (kind == Mb::Bad || lpMultiByteStr == nullptr || cbMultiByte == 0 || cbMultiByte < -1 || cchWideChar < 0 ||
        (cchWideChar > 0 && lpWideCharStr == nullptr)) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const auto* in = reinterpret_cast<const unsigned char*>(lpMultiByteStr);
    const size_t cap = static_cast<size_t>(cchWideChar);
    size_t n;
    const size_t ascii = MeasureAndCopyAscii(in, cbMultiByte, lpWideCharStr, cap, n);
    // Each byte gives at most one UTF-16 unit, in either code page.
    const unsigned char* rest = in + ascii;
    const size_t restLen = n - ascii;
    if (cap >= n) {
        DirectSink<WCHAR> out{lpWideCharStr + ascii};
        auto emit = [&out](char32_t cp) { PutUtf16(out, cp); };
        if (kind == Mb::Cp936) {
            DecodeCp936(rest, restLen, emit);
        } else if (restLen > 0) {
            DecodeUtf8(rest, restLen, emit);
        }
        return static_cast<int>(out.p - lpWideCharStr);
    }
    BufferSink<WCHAR> out{lpWideCharStr, cap, ascii};
    auto emit = [&out](char32_t cp) { PutUtf16(out, cp); };
    if (kind == Mb::Cp936) {
        DecodeCp936(rest, restLen, emit);
    } else if (restLen > 0) {
        DecodeUtf8(rest, restLen, emit);
    }
    if (cchWideChar > 0 && out.count > out.cap) return Fail(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(out.count);
}

int WideCharToMultiByte(UINT CodePage, DWORD /*dwFlags*/, LPCWSTR lpWideCharStr, int cchWideChar,
                        LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar, BOOL* lpUsedDefaultChar) {
    Mb kind = Classify(CodePage);
    // As on Windows, UTF-8 has no default character to report.
    if (kind == Mb::Bad || lpWideCharStr == nullptr || cchWideChar == 0 || cchWideChar < -1 || cbMultiByte < 0 ||
        (cbMultiByte > 0 && lpMultiByteStr == nullptr) ||
        (kind == Mb::Utf8 && (lpDefaultChar != nullptr || lpUsedDefaultChar != nullptr))) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const size_t cap = static_cast<size_t>(cbMultiByte);
    size_t n;
    const size_t ascii = MeasureAndCopyAscii(lpWideCharStr, cchWideChar, lpMultiByteStr, cap, n);
    const WCHAR* rest = lpWideCharStr + ascii;
    const size_t restLen = n - ascii;
    bool usedDefault = false;
    if (kind == Mb::Cp936) {
        // The default character is the first character of lpDefaultChar (one or two bytes).
        const char* deflt = kQuestion;
        size_t defltLen = 1;
        if (lpDefaultChar != nullptr && lpDefaultChar[0] != '\0') {
            deflt = lpDefaultChar;
            defltLen = IsDBCSLeadByte(static_cast<BYTE>(lpDefaultChar[0])) && lpDefaultChar[1] != '\0' ? 2 : 1;
        }
        const Cp936Tables& t = Tables();
        // A unit writes at most two bytes: a double-byte code, or the default for it (or for a pair).
        if (cap >= ascii && cap - ascii >= 2 * restLen) {
            DirectSink<char> out{lpMultiByteStr + ascii};
            DecodeUtf16(rest, restLen, [&](char32_t cp) {
                if (!PutCp936(out, t, cp, deflt, defltLen)) usedDefault = true;
            });
            if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
            return static_cast<int>(out.p - lpMultiByteStr);
        }
        BufferSink<char> out{lpMultiByteStr, cap, ascii};
        DecodeUtf16(rest, restLen, [&](char32_t cp) {
            if (!PutCp936(out, t, cp, deflt, defltLen)) usedDefault = true;
        });
        if (cbMultiByte > 0 && out.count > out.cap) return Fail(ERROR_INSUFFICIENT_BUFFER);
        if (lpUsedDefaultChar != nullptr) *lpUsedDefaultChar = usedDefault ? TRUE : FALSE;
        return static_cast<int>(out.count);
    }
    // A unit writes at most three bytes of UTF-8 (a pair writes four).
    if (cap >= ascii && cap - ascii >= 3 * restLen) {
        DirectSink<char> out{lpMultiByteStr + ascii};
        DecodeUtf16(rest, restLen, [&out](char32_t cp) { PutUtf8(out, cp); });
        return static_cast<int>(out.p - lpMultiByteStr);
    }
    BufferSink<char> out{lpMultiByteStr, cap, ascii};
    DecodeUtf16(rest, restLen, [&out](char32_t cp) { PutUtf8(out, cp); });
    if (cbMultiByte > 0 && out.count > out.cap) return Fail(ERROR_INSUFFICIENT_BUFFER);
    return static_cast<int>(out.count);
}

std::string Cp936ToUtf8(const std::string& gbk) {
    std::string r;
    r.reserve(gbk.size() + gbk.size() / 2);
    StringSink<std::string> out{r};
    DecodeCp936(reinterpret_cast<const unsigned char*>(gbk.data()), gbk.size(),
                [&out](char32_t cp) { PutUtf8(out, cp); });
    return r;
}

std::string Utf8ToCp936(const std::string& utf8) {
    std::string r;
    r.reserve(utf8.size());
    StringSink<std::string> out{r};
    const Cp936Tables& t = Tables();
    DecodeUtf8(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(),
               [&out, &t](char32_t cp) { PutCp936(out, t, cp, kQuestion, 1); });
    return r;
}

std::u16string Cp936ToUtf16(const std::string& gbk) {
    std::u16string r;
    r.reserve(gbk.size());
    StringSink<std::u16string> out{r};
    DecodeCp936(reinterpret_cast<const unsigned char*>(gbk.data()), gbk.size(),
                [&out](char32_t cp) { PutUtf16(out, cp); });
    return r;
}

std::string Utf16ToCp936(const std::u16string& wide) {
    std::string r;
    r.reserve(wide.size() * 2);
    StringSink<std::string> out{r};
    const Cp936Tables& t = Tables();
    DecodeUtf16(wide.data(), wide.size(), [&out, &t](char32_t cp) { PutCp936(out, t, cp, kQuestion, 1); });
    return r;
}

std::string Utf16ToUtf8(const std::u16string& wide) {
    std::string r;
    r.reserve(wide.size() * 3);
    StringSink<std::string> out{r};
    DecodeUtf16(wide.data(), wide.size(), [&out](char32_t cp) { PutUtf8(out, cp); });
    return r;
}

std::u16string Utf8ToUtf16(const std::string& utf8) {
    std::u16string r;
    r.reserve(utf8.size());
    StringSink<std::u16string> out{r};
    DecodeUtf8(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(),
               [&out](char32_t cp) { PutUtf16(out, cp); });
    return r;
}

// Decoding first and mapping "\" afterwards: a trail byte may be 0x5C and must stay part of its character.
std::string NativePath(const char* path) {
    if (path == nullptr) return std::string();
    std::string r = Cp936ToUtf8(path);
    for (char& c : r) {
        if (c == '\\') c = '/';
    }
    return r;
}
