// Writing the companion archive's members and reading the component list back. Everything written is
// escaped, so the only "<" in the text begin tags; the reader needs no more than tags and attributes.
#include "ItemsXml.h"

#include <winapi.h>

#include <cstdlib>

namespace tovrel {

namespace {

// Code page 936 text as an attribute value: UTF-8 with & < > " ' escaped and tab, line feed and
// carriage return as character references (so they read back unchanged). Other control characters
// cannot appear in XML and are written as "?".
std::string Attr(const CString& gbk) {
    const std::string utf8 = Cp936ToUtf8(gbk.str());
    std::string out;
    out.reserve(utf8.size());
    for (char c : utf8) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            case '\t': out += "&#9;"; break;
            case '\n': out += "&#10;"; break;
            case '\r': out += "&#13;"; break;
            default:
                out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return out;
}

void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Resolves the predefined entities and character references of an attribute value; an unknown or
// malformed reference is kept as written.
std::string Unescape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        const size_t semi = s[i] == '&' ? s.find(';', i) : std::string::npos;
        if (semi == std::string::npos || semi - i > 10) {
            out += s[i];
            continue;
        }
        const std::string ref = s.substr(i + 1, semi - i - 1);
        if (ref == "amp") {
            out += '&';
        } else if (ref == "lt") {
            out += '<';
        } else if (ref == "gt") {
            out += '>';
        } else if (ref == "quot") {
            out += '"';
        } else if (ref == "apos") {
            out += '\'';
        } else if (ref.size() > 1 && ref[0] == '#') {
            const bool hex = ref[1] == 'x';
            const std::string digits = ref.substr(hex ? 2 : 1);
            char* end = nullptr;
            const unsigned long cp = std::strtoul(digits.c_str(), &end, hex ? 16 : 10);
            if (digits.empty() || *end != '\0' || cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                out += s[i];
                continue;
            }
            AppendUtf8(out, cp);
        } else {
            out += s[i];
            continue;
        }
        i = semi;
    }
    return out;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The value of attribute name in the tag text between "<Component" and its ">", or false.
bool FindAttribute(const std::string& tag, const std::string& name, std::string& value) {
    size_t i = 0;
    while (i < tag.size()) {
        while (i < tag.size() && (IsSpace(tag[i]) || tag[i] == '/')) ++i;
        const size_t nameStart = i;
        while (i < tag.size() && tag[i] != '=' && !IsSpace(tag[i])) ++i;
        const std::string attr = tag.substr(nameStart, i - nameStart);
        while (i < tag.size() && IsSpace(tag[i])) ++i;
        if (i >= tag.size() || tag[i] != '=') return false;
        ++i;
        while (i < tag.size() && IsSpace(tag[i])) ++i;
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) return false;
        const char quote = tag[i++];
        const size_t close = tag.find(quote, i);
        if (close == std::string::npos) return false;
        if (attr == name) {
            value = tag.substr(i, close - i);
            return true;
        }
        i = close + 1;
    }
    return false;
}

}  // namespace

std::string ItemsXml(const State& state, const char* edition, const CString& documentPath) {
    std::string x = "<Items edition=\"";
    x += edition;
    x += "\" document=\"" + Attr(documentPath) + "\">\n  <Components>\n";
    for (const CString& name : state.components) x += "    <Component name=\"" + Attr(name) + "\"/>\n";
    x += "  </Components>\n  <Settings>\n";
    for (const CString& value : state.namedSettings) x += "    <Setting value=\"" + Attr(value) + "\"/>\n";
    x += "  </Settings>\n  <Floors>\n";
    // Eleven strings a floor; an incomplete last group stands as a floor of its own.
    const size_t kFloorFields = 11;
    for (size_t i = 0; i < state.floors.size(); i += kFloorFields) {
        x += "    <Floor>";
        for (size_t k = i; k < state.floors.size() && k < i + kFloorFields; ++k) {
            x += "<Value v=\"" + Attr(state.floors[k]) + "\"/>";
        }
        x += "</Floor>\n";
    }
    x += "  </Floors>\n</Items>\n";
    return x;
}

std::string ActionsXml(const std::vector<Call>& calls) {
    std::string x = "<Actions>\n";
    for (const Call& call : calls) {
        x += "  <Call op=\"" + Attr(CString(call.op)) + "\">";
        for (const CString& arg : call.args) x += "<Arg value=\"" + Attr(arg) + "\"/>";
        x += "</Call>\n";
    }
    x += "</Actions>\n";
    return x;
}

bool ParseComponents(const std::string& xml, std::vector<CString>& names) {
    size_t start = 0;
    while (start < xml.size() && IsSpace(xml[start])) ++start;
    if (xml.compare(start, 6, "<Items") != 0) return false;
    std::vector<CString> found;
    const std::string open = "<Component";
    for (size_t pos = xml.find(open); pos != std::string::npos; pos = xml.find(open, pos + 1)) {
        const size_t after = pos + open.size();
        if (after >= xml.size() || !(IsSpace(xml[after]) || xml[after] == '/' || xml[after] == '>')) continue;
        const size_t end = xml.find('>', after);
        if (end == std::string::npos) return false;
        std::string value;
        if (!FindAttribute(xml.substr(after, end - after), "name", value)) return false;
        found.emplace_back(Utf8ToCp936(Unescape(value)).c_str());
    }
    names.swap(found);
    return true;
}

}  // namespace tovrel
