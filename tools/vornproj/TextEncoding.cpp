/*
 * Turns the bytes of a text into UTF-8 and tells which encoding it took and why. DecodeText
 * settles the encoding in order: a byte order mark, then the caller's choice, then trial. The two
 * Chinese encodings go through DecodeLines, which cuts the text at its line breaks and hands each
 * piece to a converter for one line, so that a failure has a line number. Text named or marked as
 * UTF-8 passes through unchecked.
 */
#include "TextEncoding.h"

#include <iconv.h>
#include <winapi.h>

#include <cerrno>

#include "Utf8.h"

namespace vornproj {

namespace {

const char kUtf8Bom[] = "\xEF\xBB\xBF";
const char kGb18030Bom[] = "\x84\x31\x95\x33";  // U+FEFF in GB18030

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// UTF-16, by its byte order mark or an ASCII character with a zero byte beside it.
bool LooksUtf16(const std::string& s) {
    if (s.size() < 2) return false;
    const unsigned char a = static_cast<unsigned char>(s[0]), b = static_cast<unsigned char>(s[1]);
    return (a == 0xFF && b == 0xFE) || (a == 0xFE && b == 0xFF) || (a != 0 && a < 0x80 && b == 0) ||
           (a == 0 && b != 0 && b < 0x80);
}

// One line in code page 936, through the platform's conversion: false when a byte does not map.
bool LineFromGbk(const std::string& line, std::string& out) {
    out = FromCp936(line);
    // Converting back is the check: a byte that did not map gives a different line, and the
    // forward call alone returns nothing but a string.
    return ToCp936(out) == line;
}

bool LineFromGb18030(const std::string& line, std::string& out) {
    out.clear();
    if (line.empty()) return true;
    iconv_t cd = iconv_open("UTF-8", "GB18030");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string in = line;
    char* inPtr = in.data();
    size_t inLeft = in.size();
    bool ok = true;
    while (inLeft > 0) {
        char buffer[1024];
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
        out.append(buffer, static_cast<size_t>(outPtr - buffer));
        // E2BIG only means the buffer is full, so the loop goes on with the rest of the input; a
        // bad or cut-off sequence ends it.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            ok = false;
            break;
        }
    }
    iconv_close(cd);
    return ok && IsValidUtf8(out);
}

// Decodes line by line, the line breaks (LF, CRLF, CR) kept as they are. False with the line of the
// first that does not decode.
bool DecodeLines(const std::string& text, bool (*line)(const std::string&, std::string&), std::string& out,
                 int& badLine) {
    out.clear();
    int number = 1;
    size_t pos = 0;
    // The test is <= so that an empty text, or the empty piece after a final line break, still
    // goes through once and leaves by the break below.
    while (pos <= text.size()) {
        size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = text.size();
        std::string decoded;
        if (!line(text.substr(pos, end - pos), decoded)) {
            badLine = number;
            return false;
        }
        out += decoded;
        if (end == text.size()) break;
        const size_t breakEnd = text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1;
        out.append(text, end, breakEnd - end);
        pos = breakEnd;
        ++number;
    }
    return true;
}

const char* NameOf(TextEncoding e) {
    switch (e) {
        case TextEncoding::kGbk:
            return "GBK";
        case TextEncoding::kGb18030:
            return "GB18030";
        default:
            return "UTF-8";
    }
}

}  // namespace

bool EncodingFromName(const std::string& name, TextEncoding& encoding) {
    std::string lower;
    for (char c : name) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower == "utf-8" || lower == "utf8") {
        encoding = TextEncoding::kUtf8;
    } else if (lower == "gbk" || lower == "cp936") {
        encoding = TextEncoding::kGbk;
    } else if (lower == "gb18030") {
        encoding = TextEncoding::kGb18030;
    } else {
        return false;
    }
    return true;
}

bool DecodeText(const std::string& bytes, TextEncoding named, std::string& utf8, std::string& used,
                std::string& because, std::string& error) {
    TextEncoding encoding = named;
    std::string text = bytes;
    // A byte order mark names the encoding; one that contradicts --encoding refuses the file.
    TextEncoding marked = TextEncoding::kDetect;
    if (StartsWith(bytes, kUtf8Bom)) {
        marked = TextEncoding::kUtf8;
    } else if (StartsWith(bytes, kGb18030Bom)) {
        marked = TextEncoding::kGb18030;
        // The four bytes of this mark are cut before decoding, so the result does not start with
        // U+FEFF.
        text.erase(0, 4);
    }
    if (marked != TextEncoding::kDetect) {
        if (named != TextEncoding::kDetect && named != marked) {
            error = std::string("1: the file starts with the byte order mark of ") + NameOf(marked) + ", not " +
                    NameOf(named) + " text";
            return false;
        }
        encoding = marked;
    }
    because = marked != TextEncoding::kDetect ? "its byte order mark" : named != TextEncoding::kDetect ? "named" : "";
    // For kDetect this is provisional: each branch of the detection below sets used again.
    used = NameOf(encoding);
    int badLine = 0;
    switch (encoding) {
        case TextEncoding::kUtf8:
            utf8 = text;
            return true;
        case TextEncoding::kGbk:
            if (DecodeLines(text, LineFromGbk, utf8, badLine)) return true;
            error = std::to_string(badLine) + ": the text is not GBK";
            return false;
        case TextEncoding::kGb18030:
            if (DecodeLines(text, LineFromGb18030, utf8, badLine)) return true;
            error = std::to_string(badLine) + ": the text is not GB18030";
            return false;
        case TextEncoding::kDetect:
            break;
    }
    because = "the text is not UTF-8";
    // UTF-16 is tested before GBK because its bytes can pair up as GBK characters and decode to
    // nonsense.
    if (IsValidUtf8(text) || LooksUtf16(text)) {
        utf8 = text;
        used = NameOf(TextEncoding::kUtf8);
        // GBK is tried before GB18030, which accepts nearly all GBK text as well and would hide
        // it. A failed attempt leaves the lines decoded so far in utf8; the next attempt clears
        // them.
        because = "detected";
    } else if (DecodeLines(text, LineFromGbk, utf8, badLine)) {
        used = NameOf(TextEncoding::kGbk);
    } else if (DecodeLines(text, LineFromGb18030, utf8, badLine)) {
        used = NameOf(TextEncoding::kGb18030);
    } else {
        utf8 = text;  // the reader refuses it at the line that is not UTF-8
        used = NameOf(TextEncoding::kUtf8);
        because = "neither GBK nor GB18030";
    }
    return true;
}

}  // namespace vornproj
