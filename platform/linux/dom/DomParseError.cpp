/*
 * Turns a failed XML load into a LoadError record and wraps such a record in a COM object that
 * callers read through IXMLDOMParseError. Two of the Note functions take a live Expat parser and
 * ask it for the place through NotePlace, so they have to run before that parser is freed. The
 * other two have no parser: they reset the record and give a code and a reason without a place.
 * NewParseErrorObject copies a finished record, so later changes to it do not reach the object.
 */
#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

#include "CountedObject.h"
#include "ParseError.h"
#include "Utf.h"

namespace vorn::dom {

namespace {

// True when s is well-formed UTF-8 without a NUL.
bool IsShowableUtf8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b == 0) return false;
        // The lead byte gives the length: 0xE4 shifted right by 4 is 0xE, so n is 3. A
        // continuation byte without a lead, such as 0x80, matches no case and gives 0, which
        // fails.
        size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > s.size()) return false;
        for (size_t k = 1; k < n; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += n;
    }
    return true;
}

// The parser's place, with up to 80 bytes of the line on either side of it as far as the parser still
// holds them (whole characters; nothing for an input that is not UTF-8).
void NotePlace(XML_Parser parser, LoadError& e) {
    e.line = static_cast<long>(XML_GetCurrentLineNumber(parser));
    // Expat counts lines from 1 but columns from 0, hence the + 1 here alone.
    e.linepos = static_cast<long>(XML_GetCurrentColumnNumber(parser)) + 1;
    e.filepos = static_cast<long>(std::max<XML_Index>(0, XML_GetCurrentByteIndex(parser)));
    // Cleared before the early return below, so no text of an earlier error stays beside the new
    // place.
    e.srcText.clear();
    int offset = 0, size = 0;
    const char* context = XML_GetInputContext(parser, &offset, &size);
    if (context == nullptr || offset < 0 || offset > size) return;
    constexpr int kAround = 80;
    auto continuation = [context](int i) { return (static_cast<unsigned char>(context[i]) & 0xC0) == 0x80; };
    // With offset 200 and no line break near, the window runs from 120 to at most 280. Either cut
    // may fall inside a character, so from then moves forward and to moves back, past continuation
    // bytes but not past offset.
    int from = offset, to = offset;
    while (from > 0 && offset - from < kAround && context[from - 1] != '\n' && context[from - 1] != '\r') --from;
    while (to < size && to - offset < kAround && context[to] != '\n' && context[to] != '\r') ++to;
    while (from < offset && continuation(from)) ++from;
    while (to > offset && to < size && continuation(to)) --to;
    std::string line(context + from, static_cast<size_t>(to - from));
    if (IsShowableUtf8(line)) e.srcText = std::move(line);
}

class ParseErrorObject final : public CountedObject<IXMLDOMParseError> {
public:
    // Filled after construction, so a copy that runs out of memory never leaves a half-made object.
    void Fill(const LoadError& e) { m_error = e; }

    HRESULT raw_get_errorCode(long* v) override { return Number(static_cast<long>(m_error.code), v); }
    HRESULT raw_get_url(BSTR* v) override { return Text(m_error.url, v); }
    HRESULT raw_get_reason(BSTR* v) override { return Text(m_error.reason, v); }
    HRESULT raw_get_srcText(BSTR* v) override { return Text(m_error.srcText, v); }
    HRESULT raw_get_line(long* v) override { return Number(m_error.line, v); }
    HRESULT raw_get_linepos(long* v) override { return Number(m_error.linepos, v); }
    HRESULT raw_get_filepos(long* v) override { return Number(m_error.filepos, v); }

private:
    static HRESULT Number(long n, long* out) {
        if (out == nullptr) return E_INVALIDARG;
        *out = n;
        return S_OK;
    }
    static HRESULT Text(const std::string& s, BSTR* out) {
        if (out == nullptr) return E_INVALIDARG;
        *out = BstrFromUtf8(s);
        // A null from the conversion is reported as a lack of memory.
        return *out == nullptr ? E_OUTOFMEMORY : S_OK;
    }

    LoadError m_error;
};

}  // namespace

// Refuse calls this inside a handler, before it stops the parser, so the place is that of the
// refused event.
void NoteRefusal(XML_Parser parser, const char* reason, LoadError& error) {
    error.code = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    error.reason = reason;
    NotePlace(parser, error);
}

void NoteExpatError(XML_Parser parser, LoadError& error) {
    error.code = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    const XML_Error code = XML_GetErrorCode(parser);
    // A failed file read also arrives here without an Expat error; LoadFile then replaces this
    // record through NoteFileError.
    const XML_LChar* text = code == XML_ERROR_NONE ? nullptr : XML_ErrorString(code);
    std::string reason = text != nullptr ? text : "the document has no root element";
    reason[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(reason[0])));
    error.reason = reason + ".";
    NotePlace(parser, error);
}

void NoteFileError(LoadError* error, int e) {
    if (error == nullptr) return;
    *error = LoadError{};
    // An errno not singled out below keeps this code, so EIO also gives access denied; the reason
    // text tells them apart.
    DWORD code = ERROR_ACCESS_DENIED;
    if (e == ENOENT || e == ENOTDIR) code = ERROR_FILE_NOT_FOUND;
    if (e == ENOMEM) code = ERROR_NOT_ENOUGH_MEMORY;
    error->code = HRESULT_FROM_WIN32(code);
    if (e == EISDIR) {
        error->reason = "The path names a folder, not a file.";
    } else if (e == EINVAL) {
        error->reason = "The path names a pipe, device or socket, not a regular file.";
    } else {
        error->reason = std::string(std::strerror(e)) + ".";
    }
}

// The first parse has already noted an error when LoadFile calls this, so the record is reset to
// drop that reason and its place.
void NoteEncodingError(const std::string& encoding, LoadError* error) {
    if (error == nullptr) return;
    *error = LoadError{};
    error->code = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);
    error->reason = "The document is not in the encoding it declares (" + encoding + "), or that encoding is unknown.";
}

HRESULT NewParseErrorObject(const LoadError& error, IXMLDOMParseError** out) {
    if (out == nullptr) return E_INVALIDARG;
    *out = nullptr;
    auto* object = new (std::nothrow) ParseErrorObject;
    if (object == nullptr) return E_OUTOFMEMORY;
    try {
        object->Fill(error);
    } catch (const std::bad_alloc&) {
        // Copying the strings in Fill can throw; the object is then given up and *out stays null.
        object->Release();
        return E_OUTOFMEMORY;
    }
    *out = object;
    return S_OK;
}

}  // namespace vorn::dom
