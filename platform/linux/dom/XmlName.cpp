/*
 * Decides which names and text may enter the DOM. A name is converted from BSTR to UTF-8 and its
 * ASCII characters are checked by hand; only a name with other characters is put to Expat, and
 * accepted ones are remembered per thread. InternCheckedName sits on top and skips all of this for
 * a name whose table entry is already marked checked.
 */
#include "XmlName.h"

#include "DomError.h"
#include "Utf.h"

#include <expat.h>

#include <unordered_set>

namespace vorn::dom {

namespace {

bool IsAsciiNameStart(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
}

bool IsAsciiNameChar(unsigned char c) {
    return IsAsciiNameStart(c) || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

struct Probe {
    const std::string* name;
    int elements = 0;
    bool match = false;
};

void XMLCALL ProbeStart(void* data, const XML_Char* name, const XML_Char** atts) {
    auto* probe = static_cast<Probe*>(data);
    ++probe->elements;
    // Each start tag overwrites match, so it counts only together with elements == 1.
    probe->match = *probe->name == name && atts[0] == nullptr;
}

// Asks the parser itself whether "<name/>" is a document whose only element is exactly that name, so
// that a name is accepted exactly when a saved document using it loads back.
bool ParserAcceptsName(const std::string& name) {
    XML_Parser parser = XML_ParserCreate("UTF-8");
    if (parser == nullptr) return false;
    Probe probe{&name};
    XML_SetUserData(parser, &probe);
    XML_SetStartElementHandler(parser, ProbeStart);
    std::string doc = "<" + name + "/>";
    // XML_TRUE marks the end of the input, so an unfinished document is an error. The size fits an
    // int because IsXmlName lets at most 50000 bytes through.
    bool ok = XML_Parse(parser, doc.data(), static_cast<int>(doc.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(parser);
    return ok && probe.elements == 1 && probe.match;
}

// Names seen valid on this thread (a project uses a few dozen); cleared when it grows large.
thread_local std::unordered_set<std::string> t_validNames;
constexpr size_t kMaxCachedNames = 4096;

}  // namespace

bool IsXmlName(const std::string& utf8) {
    if (utf8.empty() || utf8.size() > 50000) return false;
    bool ascii = true;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c >= 0x80) {
            ascii = false;
            continue;
        }
        // Bytes of 0x80 and up were skipped above and are left to the parser. "a-1" passes here,
        // while "-a" fails on its first character.
        if (i == 0 ? !IsAsciiNameStart(c) : !IsAsciiNameChar(c)) return false;
    }
    if (ascii) return true;
    if (t_validNames.count(utf8) != 0) return true;
    // Refused names are not remembered, so they are parsed again each time.
    if (!ParserAcceptsName(utf8)) return false;
    if (t_validNames.size() >= kMaxCachedNames) t_validNames.clear();
    t_validNames.insert(utf8);
    return true;
}

HRESULT CheckXmlName(BSTR name, const char16_t* what, std::string& name8) {
    // A null name converts to an empty string, which IsXmlName refuses; the message then shows
    // empty quotes.
    if (Utf8FromBstr(name, name8) && IsXmlName(name8)) return S_OK;
    std::u16string text = u"The ";
    text += what;
    text += u" name \"";
    text.append(name != nullptr ? name : u"", SysStringLen(name));
    text += u"\" is not a valid XML name.";
    return Fail(E_FAIL, text);
}

HRESULT InternCheckedName(NameTable& names, BSTR name, const char16_t* what, const Name** out) {
    const Name* found = name != nullptr ? names.FindWide(name, SysStringLen(name)) : nullptr;
    // An entry can be present but unchecked when it was interned directly. It is then checked
    // below, and Intern returns the same entry to be marked.
    if (found != nullptr && found->checked) {
        *out = found;
        return S_OK;
    }
    std::string name8;
    HRESULT checked = CheckXmlName(name, what, name8);
    if (FAILED(checked)) return checked;
    const Name* interned = names.Intern(name8);
    if (interned == nullptr) return Fail(E_OUTOFMEMORY, nullptr);
    interned->checked = true;
    *out = interned;
    return S_OK;
}

bool IsXmlText(const WCHAR* s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        unsigned c = s[i];
        if (c >= 0x20 && c < 0xD800) continue;
        if (c == 0x9 || c == 0xA || c == 0xD) continue;
        if (c >= 0xE000 && c <= 0xFFFD) continue;
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        // What is left are the other control characters, unpaired surrogates, 0xFFFE and 0xFFFF.
        return false;
    }
    return true;
}

}  // namespace vorn::dom
