/*
 * Converts between UTF-8 and UTF-16. Towards UTF-16, Utf16Length gives the exact size, a buffer of
 * that size is made and Utf8ToUtf16Units fills it; both rely on well-formed input. Towards UTF-8,
 * room is made for the worst case and the result is cut to what was written, and an unpaired
 * surrogate is detected and reported.
 */
#include "Utf.h"

namespace vorn::dom {

// The lead byte alone gives the length of a sequence; continuation bytes are not looked at.
// Sequences of one, three and four bytes, 8 in all, give 1 + 1 + 2 = 4 units.
size_t Utf16Length(const char* s, size_t n) {
    size_t units = 0;
    for (size_t i = 0; i < n;) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            i += 1;
            units += 1;
        } else if (c < 0xE0) {
            i += 2;
            units += 1;
        } else if (c < 0xF0) {
            i += 3;
            units += 1;
        } else {
            i += 4;
            units += 2;
        }
    }
    return units;
}

void Utf8ToUtf16Units(const char* s, size_t n, WCHAR* out) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(s);
    const unsigned char* end = p + n;
    while (p < end) {
        unsigned c = *p;
        if (c < 0x80) {
            *out++ = static_cast<WCHAR>(c);
            p += 1;
        } else if (c < 0xE0) {
            *out++ = static_cast<WCHAR>(((c & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else if (c < 0xF0) {
            *out++ = static_cast<WCHAR>(((c & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F));
            p += 3;
        } else {
            unsigned cp = ((c & 0x07) << 18) | ((p[1] & 0x3F) << 12) | ((p[2] & 0x3F) << 6) | (p[3] & 0x3F);
            // U+1F600 leaves 0xF600 here, whose upper ten bits give 0xD83D and lower ten 0xDE00.
            cp -= 0x10000;
            *out++ = static_cast<WCHAR>(0xD800 | (cp >> 10));
            *out++ = static_cast<WCHAR>(0xDC00 | (cp & 0x3FF));
            p += 4;
        }
    }
}

BSTR BstrFromUtf8(const char* s, size_t n) {
    size_t units = Utf16Length(s, n);
    // With a null source SysAllocStringLen only reserves the units and sets the terminator, so the
    // conversion writes straight into the BSTR.
    BSTR b = SysAllocStringLen(nullptr, static_cast<UINT>(units));
    if (b != nullptr) Utf8ToUtf16Units(s, n, b);
    return b;
}

namespace {

// Writes the UTF-8 form of s[0..n) from o (room for 3 * n bytes); the end of what was written, and ok
// false when an unpaired surrogate stopped the conversion there.
char* WriteUtf8(const WCHAR* s, size_t n, char* o, bool& ok) {
    ok = true;
    for (size_t i = 0; i < n; ++i) {
        unsigned c = s[i];
        if (c < 0x80) {
            *o++ = static_cast<char>(c);
        } else if (c < 0x800) {
            *o++ = static_cast<char>(0xC0 | (c >> 6));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            // Stops at a low surrogate that comes first, or a high one with no low one after it.
            // The bound is tested before s[i + 1] is read.
            if (c >= 0xDC00 || i + 1 >= n || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) {
                ok = false;
                break;
            }
            unsigned cp = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
            *o++ = static_cast<char>(0xF0 | (cp >> 18));
            *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            *o++ = static_cast<char>(0xE0 | (c >> 12));
            *o++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *o++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return o;
}

}  // namespace

bool AppendUtf8(const WCHAR* s, size_t n, std::string& out) {
    // At most three bytes for one UTF-16 unit. Short text goes through a buffer on the stack, longer
    // text is written in place and trimmed.
    bool ok;
    char buf[384];
    if (n <= sizeof buf / 3) {
        // The append does not depend on ok, so the text ahead of an unpaired surrogate stays in
        // out.
        out.append(buf, static_cast<size_t>(WriteUtf8(s, n, buf, ok) - buf));
        return ok;
    }
    const size_t start = out.size();
    out.resize(start + 3 * n);
    // Taken after the resize, which may move the text; start is an offset for the same reason.
    char* const base = out.data();
    out.resize(static_cast<size_t>(WriteUtf8(s, n, base + start, ok) - base));
    return ok;
}

std::u16string Utf16FromUtf8(const std::string& s) {
    std::u16string out(Utf16Length(s.data(), s.size()), u'\0');
    Utf8ToUtf16Units(s.data(), s.size(), out.data());
    return out;
}

}  // namespace vorn::dom
