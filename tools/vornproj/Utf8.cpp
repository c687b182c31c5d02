/*
 * Checks, repairs and measures UTF-8 text and converts it to and from code page 936. Validity,
 * repair and width all walk the text with NextCodePoint, which moves the index only past a
 * well-formed sequence, so each caller decides what to do with a bad byte.
 */
#include "Utf8.h"

#include <winapi.h>

#include <cstdio>

namespace vornproj {

namespace {

// Decodes the code point starting at s[i] and advances i; -1 for an ill-formed sequence.
long NextCodePoint(const std::string& s, size_t& i) {
    const auto byte = [&s](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b = byte(i);
    if (b < 0x80) {
        ++i;
        return b;
    }
    int extra;
    long cp;
    long min;
    // C0 and C1 are left out because they could only start overlong forms.
    if (b >= 0xC2 && b <= 0xDF) {
        extra = 1, cp = b & 0x1F, min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2, cp = b & 0x0F, min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3, cp = b & 0x07, min = 0x10000;
    } else {
        return -1;
    }
    if (i + extra >= s.size()) return -1;
    for (int k = 1; k <= extra; ++k) {
        unsigned char c = byte(i + k);
        if ((c & 0xC0) != 0x80) return -1;
        // Each following byte adds six bits: E4 BD A0 starts with 4, becomes 0x13D and ends as
        // 0x4F60.
        cp = (cp << 6) | (c & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 gives 0, below min; ED A0 80 gives the
    // surrogate D800; F4 90 80 80 gives 110000.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return -1;
    i += extra + 1;
    return cp;
}

bool IsWide(long cp) {
    static const long kRanges[][2] = {
        {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2329, 0x232A},   {0x2E80, 0x303E},
        {0x3041, 0x33FF},   {0x3400, 0x4DBF},   {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},
        {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},
        {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F}, {0x1F900, 0x1F9FF},
        {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    for (const auto& r : kRanges) {
        if (cp >= r[0] && cp <= r[1]) return true;
    }
    return false;
}

bool IsZeroWidth(long cp) {
    return (cp >= 0x0300 && cp <= 0x036F) || (cp >= 0x200B && cp <= 0x200F) || (cp >= 0xFE00 && cp <= 0xFE0F);
}

}  // namespace

bool IsValidUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        if (NextCodePoint(s, i) < 0) return false;
    }
    return true;
}

std::string RepairUtf8(const std::string& s) {
    std::string r;
    r.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t start = i;
        if (NextCodePoint(s, i) < 0) {
            r += "\xEF\xBF\xBD";
            // Only one byte is skipped, so a good character right after a broken sequence
            // survives: E4 BD 41 becomes two replacement characters and "A".
            i = start + 1;
        } else {
            r.append(s, start, i - start);
        }
    }
    return r;
}

int DisplayWidth(const std::string& utf8) {
    int width = 0;
    for (size_t i = 0; i < utf8.size();) {
        long cp = NextCodePoint(utf8, i);
        if (cp < 0) {
            ++i;  // a stray byte shows as one replacement character
            ++width;
        } else if (IsWide(cp)) {
            width += 2;
        } else if (!IsZeroWidth(cp)) {
            ++width;
        }
    }
    return width;
}

std::string OneLine(const std::string& utf8) {
    std::string r;
    r.reserve(utf8.size());
    for (char c : utf8) {
        // Unsigned, so that the bytes of multi-byte characters, 0x80 and up, do not compare as
        // below 0x20 and are copied unchanged.
        unsigned char b = static_cast<unsigned char>(c);
        if (c == '\n') {
            r += "\\n";
        } else if (c == '\t') {
            r += "\\t";
        } else if (c == '\r') {
            r += "\\r";
        } else if (b < 0x20 || b == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", b);
            r += buf;
        } else {
            r += c;
        }
    }
    return r;
}

bool FitsCp936(const std::string& utf8) {
    // A character without a code page 936 spelling does not come back from the round trip as
    // itself, so the comparison fails.
    return utf8.find('\0') == std::string::npos && Cp936ToUtf8(Utf8ToCp936(utf8)) == utf8;
}

std::string ToCp936(const std::string& utf8) { return Utf8ToCp936(utf8); }

std::string FromCp936(const std::string& gbk) { return Cp936ToUtf8(gbk); }

}  // namespace vornproj
