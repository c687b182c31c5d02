// vornproj import PROJECT.json OUT.xml: a project document made from the JSON that export writes.
//
// The JSON is read whole and checked before anything is written. What the exports cannot create comes
// through the library's own reading: a minimal document (the root with the edition and the name, the
// version history, the project setting data and the component default data, whose setters only change
// items that exist) is built in memory, saved into a private scratch folder and opened. The name, the
// project settings, the floors and the ground levels are then handed over through the setters, and the
// plain save writes OUT.
#include <VornProjData.h>
#include <comdef.h>
#include <msxml.h>
#include <vorntemp.h>
#include <winapi.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <iostream>
#include <limits>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Commands.h"
#include "Files.h"
#include "Import.h"
#include "Json.h"
#include "ProjectSession.h"
#include "Utf8.h"

namespace vornproj {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The largest JSON read: a project's export is some kilobytes.
constexpr size_t kMaxJsonBytes = 64u * 1024 * 1024;

// The deepest nesting of arrays and objects read: the export nests five deep.
constexpr int kMaxJsonDepth = 256;

// A value of the JSON that is not what the export writes: where it is and what was expected.
struct ShapeError {
    std::string path;
    std::string message;
    std::string at = path;  // the value or key whose place in the text the message names
    std::string first = "";  // for a name given twice: the path of the first, whose place is named too
};

const char* TypeName(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "a boolean";
        case json::value_t::string: return "a string";
        case json::value_t::array: return "an array";
        case json::value_t::object: return "an object";
        case json::value_t::discarded: return "nothing";
        default: return "a number";
    }
}

// The path of a value, as the messages name it: "floors[2].height".
std::string Join(const std::string& path, const std::string& key) { return path.empty() ? key : path + "." + key; }
std::string Index(const std::string& path, size_t i) { return path + "[" + std::to_string(i) + "]"; }

[[noreturn]] void Expected(const std::string& path, const std::string& what, const json& found) {
    throw ShapeError{path, "expected " + what + ", found " + TypeName(found)};
}

// The members of an object, every one of them known: a misspelt key is refused, not passed over.
const json& Object(const json& v, const std::string& path, const std::vector<const char*>& keys) {
    if (!v.is_object()) Expected(path, "an object", v);
    for (auto it = v.begin(); it != v.end(); ++it) {
        bool known = false;
        for (const char* k : keys) known = known || it.key() == k;
        if (!known) throw ShapeError{path, "unknown key \"" + OneLine(RepairUtf8(it.key())) + "\"", Join(path, it.key())};
    }
    return v;
}

const json& Member(const json& object, const std::string& path, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw ShapeError{path, std::string("missing key \"") + key + "\""};
    return *it;
}

// Text the library can hold and a document can store: code page 936, no control character but tab
// and line breaks (XML has no way to write the others).
std::string Text(const json& v, const std::string& path) {
    if (!v.is_string()) Expected(path, "a string", v);
    const std::string& s = v.get_ref<const std::string&>();
    for (char c : s) {
        unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 && c != '\t' && c != '\n' && c != '\r') {
            throw ShapeError{path, "a control character (\\u00" + std::string(1, "0123456789abcdef"[b >> 4]) +
                                       "0123456789abcdef"[b & 15] + ") cannot be stored in a project document"};
        }
    }
    if (!FitsCp936(s)) throw ShapeError{path, "the text cannot be written in code page 936"};
    return s;
}

std::string OptionalText(const json& v, const std::string& path) { return v.is_null() ? std::string() : Text(v, path); }

double Number(const json& v, const std::string& path) {
    if (!v.is_number()) Expected(path, "a number", v);
    double d = v.get<double>();
    if (!std::isfinite(d)) throw ShapeError{path, "the number is out of range"};
    return d;
}

// A whole number as the library's "%d" fields hold it.
std::string WholeNumber(const json& v, const std::string& path) {
    double d = Number(v, path);
    if (d != std::floor(d) || d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max()) {
        throw ShapeError{path, "expected a whole number that fits an int"};
    }
    return std::to_string(static_cast<long long>(d));
}

const json& Array(const json& v, const std::string& path) {
    if (!v.is_array()) Expected(path, "an array", v);
    return v;
}

// A name the save makes an element or attribute name (what: "element", "attribute"), as namespace-aware
// XML readers need it: no colon, which would make what stands before it a namespace prefix, and not
// "xmlns". Whether it is an XML name at all the DOM judges when the minimal document is made.
std::string LocalName(const json& v, const std::string& path, const char* what) {
    std::string name = Text(v, path);
    const std::string refused = "\"" + OneLine(name) + "\" cannot be the name of a document " + what;
    if (name.find(':') != std::string::npos) {
        throw ShapeError{path, refused + ": a colon makes a namespace prefix of what stands before it"};
    }
    if (name == "xmlns") throw ShapeError{path, refused + ": the name is reserved for namespace declarations"};
    return name;
}

// The place of offset in text as the parser counts: "line L, column C", lines from 1, columns in bytes.
std::string LineAndColumn(const std::string& text, size_t offset) {
    const size_t end = std::min(offset, text.size());
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(std::max<size_t>(end - lineStart, 1));
}

// ---- where a value stands in the text -----------------------------------------------------------------

// An iterator over the text that records how far the parser has read, so that a SAX handler knows
// where each value ends.
class ReadingIterator {
public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    ReadingIterator(const char* p, const char** furthest) : m_p(p), m_furthest(furthest) {}
    reference operator*() const { return *m_p; }
    ReadingIterator& operator++() {
        ++m_p;
        if (m_p > *m_furthest) *m_furthest = m_p;
        return *this;
    }
    ReadingIterator operator++(int) {
        ReadingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const ReadingIterator& other) const { return m_p == other.m_p; }
    bool operator!=(const ReadingIterator& other) const { return m_p != other.m_p; }

private:
    const char* m_p;
    const char** m_furthest;
};

// Follows the values as the parser meets them and stops at the one whose path is asked for (a member's
// key counts as its place): its offset is how far the parser had read then. It keeps no path: each
// open array or object knows only whether its own path begins the target, and how much of it, so its
// memory is linear in the text however deep the nesting.
class Locator : public nlohmann::json_sax<json> {
public:
    Locator(std::string target, const char* begin, const char* const* furthest)
        : m_target(std::move(target)), m_begin(begin), m_furthest(furthest) {}
    bool found() const { return m_found; }
    size_t offset() const { return m_offset; }

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override { return Open(false); }
    bool key(string_t& k) override {
        Frame& f = m_frames.back();
        if (!f.onTarget) return true;
        m_key = k;
        size_t end = 0;
        return !(Follows(f, Join(std::string(), k), end) && end == m_target.size() && Found());
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(true); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Frame {
        bool array;
        size_t index;
        bool onTarget;    // the container's path begins the target
        size_t consumed;  // how much of the target that path is
    };
    // Whether the child of f named by component (a key, or "[i]") continues the target; end: where.
    bool Follows(const Frame& f, const std::string& component, size_t& end) const {
        const std::string part = f.array || f.consumed == 0 ? component : "." + component;
        if (m_target.compare(f.consumed, part.size(), part) != 0) return false;
        end = f.consumed + part.size();
        return true;
    }
    // A value starts: whether its path is the target (the parse then ends), or begins it.
    bool Value(bool container = false, bool array = false) {
        bool onTarget = false;
        size_t end = 0;
        if (m_frames.empty()) {
            onTarget = true;
        } else {
            Frame& f = m_frames.back();
            const size_t index = f.array ? f.index++ : 0;
            if (f.onTarget) onTarget = Follows(f, f.array ? "[" + std::to_string(index) + "]" : m_key, end);
        }
        if (onTarget && end == m_target.size()) return !Found();
        if (container) m_frames.push_back({array, 0, onTarget, end});
        return true;
    }
    bool Open(bool array) { return Value(true, array); }
    bool Close() {
        m_frames.pop_back();
        return true;
    }
    bool Found() {
        m_found = true;
        m_offset = static_cast<size_t>(*m_furthest - m_begin);
        return true;
    }

    std::string m_target;
    const char* m_begin;
    const char* const* m_furthest;
    std::vector<Frame> m_frames;
    std::string m_key;
    bool m_found = false;
    size_t m_offset = 0;
};

// "line L, column C: " of the value at path in the text, or "" when it cannot be found.
std::string PlaceOf(const std::string& text, const std::string& path) {
    const char* furthest = text.data();
    Locator locator(path, text.data(), &furthest);
    json::sax_parse(ReadingIterator(text.data(), &furthest), ReadingIterator(text.data() + text.size(), &furthest),
                    &locator);
    if (!locator.found()) return "";
    return LineAndColumn(text, locator.offset()) + ": ";
}

// The first look at the text, before any value is made: nesting deeper than kMaxJsonDepth is refused
// where it starts, and a key given twice in one object with the places of both (a JSON reader would keep
// one of them silently). It holds the keys of the open objects and the path to the current value, so its
// memory is linear in the text. A text that does not parse passes: the parse says where and why.
class Door : public nlohmann::json_sax<json> {
public:
    Door(const std::string& text, const char* const* furthest) : m_text(text), m_furthest(furthest) {}
    const std::string& refusal() const { return m_refusal; }

    bool null() override { return Value(); }
    bool boolean(bool) override { return Value(); }
    bool number_integer(number_integer_t) override { return Value(); }
    bool number_unsigned(number_unsigned_t) override { return Value(); }
    bool number_float(number_float_t, const string_t&) override { return Value(); }
    bool string(string_t&) override { return Value(); }
    bool binary(binary_t&) override { return Value(); }
    bool start_object(std::size_t) override { return Open(false); }
    bool key(string_t& k) override {
        Frame& f = m_frames.back();
        const auto placed = f.keys.emplace(k, Offset());
        if (!placed.second) {
            return Refuse((m_path.empty() ? std::string("the top level") : m_path) + ": the key \"" +
                          OneLine(RepairUtf8(k)) + "\" is given twice (first at " +
                          LineAndColumn(m_text, placed.first->second) + ")");
        }
        f.key = k;
        return true;
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(true); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Frame {
        bool array;
        size_t index = 0;
        std::string key;  // an object's current key
        std::unordered_map<std::string, size_t> keys;  // an object's keys so far, with their offsets
        size_t pathLength;  // of m_path before this container's own part
    };
    size_t Offset() const { return static_cast<size_t>(*m_furthest - m_text.data()); }
    bool Refuse(const std::string& why) {
        m_refusal = LineAndColumn(m_text, Offset()) + ": " + why;
        return false;
    }
    // The path of a value that starts in the current container: "floors[2]", "document.version".
    std::string ChildPart() {
        if (m_frames.empty()) return "";
        Frame& f = m_frames.back();
        if (f.array) return "[" + std::to_string(f.index++) + "]";
        return m_path.empty() ? f.key : "." + f.key;
    }
    bool Value() {
        if (!m_frames.empty() && m_frames.back().array) ++m_frames.back().index;
        return true;
    }
    bool Open(bool array) {
        if (m_frames.size() >= static_cast<size_t>(kMaxJsonDepth)) {
            return Refuse("arrays and objects nested deeper than " + std::to_string(kMaxJsonDepth));
        }
        const size_t before = m_path.size();
        m_path += ChildPart();
        m_frames.push_back(Frame{array, 0, std::string(), {}, before});
        return true;
    }
    bool Close() {
        m_path.resize(m_frames.back().pathLength);
        m_frames.pop_back();
        return true;
    }

    const std::string& m_text;
    const char* const* m_furthest;
    std::vector<Frame> m_frames;
    std::string m_path;
    std::string m_refusal;
};

// "" when the text passes the door, else why not, with its place.
std::string DoorRefusal(const std::string& text) {
    const char* furthest = text.data();
    Door door(text, &furthest);
    json::sax_parse(ReadingIterator(text.data(), &furthest), ReadingIterator(text.data() + text.size(), &furthest),
                    &door);
    return door.refusal();
}

// A version record as the minimal document states it.
struct HistoryRecord {
    std::string attribute;  // "Version", "SaveAsVersion" or "" (neither)
    std::string version, lastOpenTime, cadPlatform;
};

// Everything the import hands to the library, UTF-8, checked.
struct ImportedProject {
    std::string name;
    std::string documentVersion;
    std::vector<HistoryRecord> history;
    double outLevel = 0, naturalLevel = 0;
    std::vector<std::string> floors;  // eleven strings per floor, in the library's order
    std::vector<std::string> settings;  // name, value, …
    std::vector<NameValue> namedSettings;
    struct Group {
        std::string name;
        std::string path;  // where the JSON holds the group
        std::vector<NameValue> records;  // name, value text
    };
    std::vector<Group> para;
};

// A list of settings: the save makes each name an attribute name, so a name is given once.
std::vector<NameValue> Settings(const json& v, const std::string& path) {
    std::vector<NameValue> out;
    std::unordered_map<std::string, size_t> seen;
    const json& list = Array(v, path);
    for (size_t i = 0; i < list.size(); ++i) {
        std::string at = Index(path, i);
        const json& item = Object(list[i], at, {"name", "value"});
        std::string name = LocalName(Member(item, at, "name"), Join(at, "name"), "attribute");
        const auto placed = seen.emplace(name, i);
        if (!placed.second) {
            throw ShapeError{Join(at, "name"), "the setting \"" + OneLine(name) + "\" is given twice; a document holds a setting once",
                             Join(at, "name"), Join(Index(path, placed.first->second), "name")};
        }
        out.emplace_back(name, Text(Member(item, at, "value"), Join(at, "value")));
    }
    return out;
}

ImportedProject ReadProject(const json& root) {
    ImportedProject p;
    Object(root, "", {"file", "openResult", "projectName", "document", "versionHistory", "groundLevels", "floors",
                      "projectSettings", "projectSettingData", "componentDefaultData"});
    p.name = Text(Member(root, "", "projectName"), "projectName");

    const json& document = Object(Member(root, "", "document"), "document", {"version", "projectType"});
    p.documentVersion = OptionalText(Member(document, "document", "version"), "document.version");
    const json& type = Member(document, "document", "projectType");
    if (!type.is_string() || type.get<std::string>() != kQuotaEdition) {
        throw ShapeError{"document.projectType", std::string("expected \"") + kQuotaEdition +
                                                     "\": only documents of this edition can be made here"};
    }

    const json& history = Array(Member(root, "", "versionHistory"), "versionHistory");
    for (size_t i = 0; i < history.size(); ++i) {
        std::string at = Index("versionHistory", i);
        const json& r = Object(history[i], at, {"element", "versionAttribute", "version", "lastOpenTime", "cadPlatform"});
        Text(Member(r, at, "element"), Join(at, "element"));
        HistoryRecord record;
        record.attribute = Text(Member(r, at, "versionAttribute"), Join(at, "versionAttribute"));
        if (record.attribute != "Version" && record.attribute != "SaveAsVersion" && !record.attribute.empty()) {
            throw ShapeError{Join(at, "versionAttribute"), "expected \"Version\", \"SaveAsVersion\" or \"\""};
        }
        record.version = Text(Member(r, at, "version"), Join(at, "version"));
        record.lastOpenTime = Text(Member(r, at, "lastOpenTime"), Join(at, "lastOpenTime"));
        record.cadPlatform = Text(Member(r, at, "cadPlatform"), Join(at, "cadPlatform"));
        p.history.push_back(record);
    }

    const json& levels = Object(Member(root, "", "groundLevels"), "groundLevels", {"outdoorDesign", "natural"});
    p.outLevel = Number(Member(levels, "groundLevels", "outdoorDesign"), "groundLevels.outdoorDesign");
    p.naturalLevel = Number(Member(levels, "groundLevels", "natural"), "groundLevels.natural");

    std::vector<const char*> floorKeys;
    for (const FloorField& f : kFloorFields) floorKeys.push_back(f.jsonKey);
    const json& floors = Array(Member(root, "", "floors"), "floors");
    if (floors.size() > static_cast<size_t>(kMaxFloors)) {
        throw ShapeError{"floors", std::to_string(floors.size()) + " floors; a project holds at most " +
                                       std::to_string(kMaxFloors)};
    }
    for (size_t i = 0; i < floors.size(); ++i) {
        std::string at = Index("floors", i);
        const json& floor = Object(floors[i], at, floorKeys);
        for (const FloorField& f : kFloorFields) {
            const json& v = Member(floor, at, f.jsonKey);
            std::string path = Join(at, f.jsonKey);
            if (f.integer) {
                p.floors.push_back(WholeNumber(v, path));
            } else if (f.number) {
                p.floors.push_back(ShortestDouble(Number(v, path)));
            } else {
                p.floors.push_back(Text(v, path));
            }
        }
    }

    for (const NameValue& s : Settings(Member(root, "", "projectSettings"), "projectSettings")) {
        p.settings.push_back(s.first);
        p.settings.push_back(s.second);
    }
    p.namedSettings = Settings(Member(root, "", "projectSettingData"), "projectSettingData");

    const json& groups = Array(Member(root, "", "componentDefaultData"), "componentDefaultData");
    for (size_t i = 0; i < groups.size(); ++i) {
        std::string at = Index("componentDefaultData", i);
        const json& g = Object(groups[i], at, {"group", "records"});
        ImportedProject::Group group{LocalName(Member(g, at, "group"), Join(at, "group"), "element"), at, {}};
        const json& records = Array(Member(g, at, "records"), Join(at, "records"));
        for (size_t k = 0; k < records.size(); ++k) {
            std::string rat = Index(Join(at, "records"), k);
            const json& r = Object(records[k], rat, {"name", "value"});
            group.records.emplace_back(LocalName(Member(r, rat, "name"), Join(rat, "name"), "element"),
                                       ShortestDouble(Number(Member(r, rat, "value"), Join(rat, "value"))));
        }
        p.para.push_back(group);
    }
    return p;
}

CString Gbk(const std::string& utf8) { return CString(ToCp936(utf8).c_str()); }

// COM for the calling thread, undone on every way out.
struct ComForThisCall {
    ComForThisCall() { CoInitialize(nullptr); }
    ~ComForThisCall() { CoUninitialize(); }
    ComForThisCall(const ComForThisCall&) = delete;
    ComForThisCall& operator=(const ComForThisCall&) = delete;
};

// An element of the minimal document; a name a document cannot hold is refused where the JSON has it.
IXMLDOMElementPtr NewElement(const IXMLDOMDocumentPtr& doc, const std::string& utf8, const std::string& path) {
    try {
        return doc->createElement(_bstr_t(Gbk(utf8).GetString()));
    } catch (const _com_error&) {
        throw ShapeError{path, "\"" + OneLine(utf8) + "\" cannot be the name of a document element"};
    }
}

void SetAttribute(const IXMLDOMElementPtr& element, const std::string& name, const std::string& value,
                  const std::string& path) {
    try {
        element->setAttribute(_bstr_t(Gbk(name).GetString()), _variant_t(Gbk(value).GetString()));
    } catch (const _com_error&) {
        throw ShapeError{path, "\"" + OneLine(name) + "\" cannot be the name of a document attribute"};
    }
}

// The part of the project the library must read itself: the root (edition, name, document version),
// the version history, the project setting data and the component default data.
IXMLDOMDocumentPtr MinimalDocument(const ImportedProject& p) {
    IXMLDOMDocumentPtr doc;
    if (FAILED(doc.CreateInstance(CLSID_DOMDocument40)) && FAILED(doc.CreateInstance(CLSID_DOMDocument30))) {
        throw std::runtime_error("no XML document object could be made");
    }
    IXMLDOMElementPtr root = NewElement(doc, "工程数据", "");
    if (!p.documentVersion.empty()) SetAttribute(root, "Version", p.documentVersion, "document.version");
    SetAttribute(root, "ProjType", kQuotaEdition, "document.projectType");
    SetAttribute(root, "ProjName", p.name, "projectName");
    doc->appendChild(root);

    IXMLDOMElementPtr named = NewElement(doc, "工程设置数据", "");
    for (size_t i = 0; i < p.namedSettings.size(); ++i) {
        SetAttribute(named, p.namedSettings[i].first, p.namedSettings[i].second,
                     Index("projectSettingData", i) + ".name");
    }
    root->appendChild(named);

    IXMLDOMElementPtr para = NewElement(doc, "构件默认数据", "");
    for (const ImportedProject::Group& g : p.para) {
        IXMLDOMElementPtr group = NewElement(doc, g.name, Join(g.path, "group"));
        for (size_t k = 0; k < g.records.size(); ++k) {
            IXMLDOMElementPtr record = NewElement(doc, g.records[k].first, Join(Index(Join(g.path, "records"), k), "name"));
            SetAttribute(record, "Value", g.records[k].second, "");
            group->appendChild(record);
        }
        para->appendChild(group);
    }
    root->appendChild(para);

    IXMLDOMElementPtr history = NewElement(doc, "版本记录", "");
    for (size_t i = 0; i < p.history.size(); ++i) {
        const HistoryRecord& r = p.history[i];
        IXMLDOMElementPtr record = NewElement(doc, i == 0 ? "CreateRecord" : "EditRecord", "");
        if (!r.attribute.empty()) SetAttribute(record, r.attribute, r.version, "");
        SetAttribute(record, "LastOpenTime", r.lastOpenTime, "");
        SetAttribute(record, "CADVerion", r.cadPlatform, "");
        history->appendChild(record);
    }
    root->appendChild(history);

    // The project settings go through their setter, but the save makes their names attribute names: a
    // name no document can hold is refused now, before anything is written.
    IXMLDOMElementPtr settingsCheck = NewElement(doc, "工程设置", "");
    for (size_t i = 0; i + 1 < p.settings.size(); i += 2) {
        SetAttribute(settingsCheck, p.settings[i], p.settings[i + 1], Index("projectSettings", i / 2) + ".name");
    }
    return doc;
}

CStringArray* NewArray(const std::vector<std::string>& utf8, CStringArray& array) {
    for (const std::string& s : utf8) array.Add(CString(ToCp936(s).c_str()));
    return &array;
}

// A fresh folder of its own under the system's temporary folder, named as the platform names scratch
// folders (so one a killed import left is swept by the next), removed whole on every way out.
class ScratchFolder {
public:
    ScratchFolder() {
        if (vornplatform::MakeScratchFolder("import", m_path) != 0) m_path.clear();
    }
    ~ScratchFolder() {
        if (!m_path.empty()) vornplatform::RemoveTree(m_path);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

// Makes OUT from the checked project; returns the exit status, the reason on standard error.
int WriteProject(const ImportedProject& p, const IXMLDOMDocumentPtr& minimalDoc, const std::string& inputName,
                 const PathArg& out) {
    ScratchFolder scratch;
    if (scratch.path().empty()) {
        PrintError("cannot make a scratch folder for the import");
        return kExitFailed;
    }
    PathArg minimal;
    if (!ToPath(scratch.path() + "/import.xml", minimal)) return kExitFailed;
    if (FAILED(minimalDoc->save(_variant_t(minimal.gbk.c_str())))) {
        PrintError(minimal.utf8 + ": cannot write the minimal document");
        return kExitFailed;
    }
    // The open judges the history as it judges every document's.
    int result = OpenProject(minimal.gbk, false);
    if (result != 1) {
        const HistoryRecord* last = p.history.empty() ? nullptr : &p.history.back();
        std::string why = "the library could not open the document made from it";
        if (result == 2 && last) {
            why = "the last version record names a later program version (" + last->version + ", this program " +
                  ProgramVersion(nullptr) + ")";
        } else if (result == 3 && last) {
            why = "the last version record names a later CAD platform (" + last->cadPlatform + ", this program " +
                  kOwnCadPlatform + ")";
        }
        PrintError(inputName + ": versionHistory: " + why + "; nothing written");
        return StatusOf(result);
    }

    CFVornEngData::SetEngName(Gbk(p.name));
    CStringArray settings, floors;
    CFVornEngData::SetSettingData(NewArray(p.settings, settings));
    CFVornEngData::SetFloorData(NewArray(p.floors, floors));
    CFVornFloorData::SetOutLevel(p.outLevel);
    CFVornFloorData::SetNatualLevel(p.naturalLevel);

    if (!EnsureComponents(minimal.gbk)) return kExitFailed;
    try {
        if (!CFVornEngData::SaveVornFile(CString(out.gbk.c_str()))) {
            PrintError(out.utf8 + ": not written: the calculation-item component lists no components");
            return kExitFailed;
        }
    } catch (const _com_error& e) {
        PrintError(out.utf8 + ": not written: " + ComFailure(e));
        return kExitFailed;
    }
    std::error_code ec;
    if (!fs::is_regular_file(NativePath(out.gbk.c_str()), ec)) {
        PrintError(out.utf8 + ": the library did not write the document");
        return kExitFailed;
    }
    std::cout << "wrote " << out.utf8 << " from " << p.floors.size() / kFloorFieldCount << " floors, "
              << p.settings.size() / 2 << " project settings, " << p.para.size()
              << " groups of component default data and " << p.history.size() << " version records\n";
    return kExitOk;
}

}  // namespace

int RunImport(const Invocation& inv) {
    PathArg input, out;
    if (!ToPath(inv.positionals[0], input) || !ToPath(inv.positionals[1], out)) return kExitFailed;
    const std::string suffix = ".xml";
    if (out.utf8.size() <= suffix.size() || out.utf8.compare(out.utf8.size() - suffix.size(), suffix.size(), suffix) != 0) {
        PrintError(out.utf8 + ": OUT must end in \".xml\": the library names the document's archive and backups after it");
        return kExitUsage;
    }
    if (int status = RequireProgramVersion()) return status;
    if (!WritableDocument(out)) return kExitFailed;
    // Every file of the pair may be the last copy of an earlier project: none is replaced.
    std::vector<std::string> existing;
    for (const std::string& f : ProjectFiles(NativePath(out.gbk.c_str()))) {
        std::error_code ec;
        if (fs::exists(fs::symlink_status(f, ec))) existing.push_back(f);
    }
    if (!existing.empty()) {
        std::string names;
        for (const std::string& f : existing) names += (names.empty() ? "" : ", ") + f;
        PrintError(out.utf8 + ": " + names + (existing.size() == 1 ? " exists" : " exist") +
                   "; import makes a new project document and never replaces one, nor its archive or backups");
        return kExitFailed;
    }
    if (input.utf8 == "-") input.utf8 = "standard input";
    std::string text, error;
    if (!ReadInputStream(inv.positionals[0] == "-" ? "-" : NativePath(input.gbk.c_str()), kMaxJsonBytes, text, error)) {
        PrintError(input.utf8 + ": cannot read: " + error);
        return kExitFailed;
    }
    return ImportText(text, input.utf8, out);
}

int ImportText(const std::string& text, const std::string& inputName, const PathArg& out) {
    const std::string refusal = DoorRefusal(text);
    if (!refusal.empty()) {
        PrintError(inputName + ": " + refusal + "; nothing written");
        return kExitFailed;
    }
    ImportedProject project;
    ComForThisCall com;
    IXMLDOMDocumentPtr minimalDoc;
    try {
        project = ReadProject(json::parse(text));
        minimalDoc = MinimalDocument(project);
    } catch (const json::parse_error& e) {
        // "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error …; expected …"
        std::string what = e.what();
        size_t at = what.find("] ");
        // The message quotes what it last read, which may be any bytes.
        PrintError(inputName + ": " + OneLine(RepairUtf8(at == std::string::npos ? what : what.substr(at + 2))) +
                   "; nothing written");
        return kExitFailed;
    } catch (const json::out_of_range& e) {
        // A number beyond double's range: "[json.exception.out_of_range.406] number overflow parsing '1e400'"
        std::string what = e.what();
        size_t at = what.find("] ");
        PrintError(inputName + ": " + OneLine(RepairUtf8(at == std::string::npos ? what : what.substr(at + 2))) +
                   "; nothing written");
        return kExitFailed;
    } catch (const ShapeError& e) {
        std::string first;
        if (!e.first.empty()) {
            const std::string place = PlaceOf(text, e.first);
            first = " (first at " + (place.empty() ? std::string() : place.substr(0, place.size() - 2) + ", ") + e.first + ")";
        }
        PrintError(inputName + ": " + PlaceOf(text, e.at) + (e.path.empty() ? std::string("the top level") : e.path) +
                   ": " + e.message + first + "; nothing written");
        return kExitFailed;
    }
    return WriteProject(project, minimalDoc, inputName, out);
}

}  // namespace vornproj
