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
#include <utility>
#include <vector>

#include "Commands.h"
#include "Files.h"
#include "Json.h"
#include "ProjectSession.h"
#include "Utf8.h"

namespace vornproj {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The largest JSON read: a project's export is some kilobytes.
constexpr size_t kMaxJsonBytes = 64u * 1024 * 1024;

// A value of the JSON that is not what the export writes: where it is and what was expected.
struct ShapeError {
    std::string path;
    std::string message;
    std::string at = path;  // the value or key whose place in the text the message names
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

// Follows the paths of the values as the parser meets them and stops at the one asked for (a member's
// key counts as its place): its offset is how far the parser had read then.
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
        m_key = k;
        return Match(Join(m_frames.back().path, k));
    }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(true); }
    bool end_array() override { return Close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

private:
    struct Frame {
        bool array;
        size_t index;
        std::string path;
    };
    // A value starts: its path; false, which ends the parse, once it is the one asked for.
    bool Value() {
        if (m_frames.empty()) {
            m_path.clear();
        } else if (m_frames.back().array) {
            m_path = Index(m_frames.back().path, m_frames.back().index++);
        } else {
            m_path = Join(m_frames.back().path, m_key);
        }
        return Match(m_path);
    }
    bool Open(bool array) {
        if (!Value()) return false;
        m_frames.push_back({array, 0, m_path});
        return true;
    }
    bool Close() {
        m_frames.pop_back();
        return true;
    }
    bool Match(const std::string& path) {
        if (path != m_target) return true;
        m_found = true;
        m_offset = static_cast<size_t>(*m_furthest - m_begin);
        return false;
    }

    std::string m_target;
    const char* m_begin;
    const char* const* m_furthest;
    std::vector<Frame> m_frames;
    std::string m_key, m_path;
    bool m_found = false;
    size_t m_offset = 0;
};

// "line L, column C: " of the value at path in the text (as the parser counts: lines from 1, columns
// in bytes), or "" when it cannot be found.
std::string PlaceOf(const std::string& text, const std::string& path) {
    const char* furthest = text.data();
    Locator locator(path, text.data(), &furthest);
    json::sax_parse(ReadingIterator(text.data(), &furthest), ReadingIterator(text.data() + text.size(), &furthest),
                    &locator);
    if (!locator.found()) return "";
    const size_t end = std::min(locator.offset(), text.size());
    size_t line = 1, lineStart = 0;
    for (size_t i = 0; i < end; ++i) {
        if (text[i] == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(std::max<size_t>(end - lineStart, 1)) + ": ";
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

std::vector<NameValue> NameValues(const json& v, const std::string& path) {
    std::vector<NameValue> out;
    const json& list = Array(v, path);
    for (size_t i = 0; i < list.size(); ++i) {
        std::string at = Index(path, i);
        const json& item = Object(list[i], at, {"name", "value"});
        out.emplace_back(Text(Member(item, at, "name"), Join(at, "name")),
                         Text(Member(item, at, "value"), Join(at, "value")));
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

    for (const NameValue& s : NameValues(Member(root, "", "projectSettings"), "projectSettings")) {
        p.settings.push_back(s.first);
        p.settings.push_back(s.second);
    }
    p.namedSettings = NameValues(Member(root, "", "projectSettingData"), "projectSettingData");

    const json& groups = Array(Member(root, "", "componentDefaultData"), "componentDefaultData");
    for (size_t i = 0; i < groups.size(); ++i) {
        std::string at = Index("componentDefaultData", i);
        const json& g = Object(groups[i], at, {"group", "records"});
        ImportedProject::Group group{Text(Member(g, at, "group"), Join(at, "group")), at, {}};
        const json& records = Array(Member(g, at, "records"), Join(at, "records"));
        for (size_t k = 0; k < records.size(); ++k) {
            std::string rat = Index(Join(at, "records"), k);
            const json& r = Object(records[k], rat, {"name", "value"});
            group.records.emplace_back(Text(Member(r, rat, "name"), Join(rat, "name")),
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
int WriteProject(const ImportedProject& p, const IXMLDOMDocumentPtr& minimalDoc, const PathArg& input,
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
        PrintError(input.utf8 + ": versionHistory: " + why + "; nothing written");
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
    if (int status = RequireProgramVersion()) return status;
    if (!WritableDocument(out)) return kExitFailed;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(NativePath(out.gbk.c_str()), ec))) {
        PrintError(out.utf8 + ": exists; import makes a new project document and never replaces one");
        return kExitFailed;
    }
    std::string text, error;
    if (!ReadInputFile(NativePath(input.gbk.c_str()), kMaxJsonBytes, text, error)) {
        PrintError(input.utf8 + ": cannot read: " + error);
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
        PrintError(input.utf8 + ": " + OneLine(RepairUtf8(at == std::string::npos ? what : what.substr(at + 2))) +
                   "; nothing written");
        return kExitFailed;
    } catch (const json::out_of_range& e) {
        // A number beyond double's range: "[json.exception.out_of_range.406] number overflow parsing '1e400'"
        std::string what = e.what();
        size_t at = what.find("] ");
        PrintError(input.utf8 + ": " + OneLine(RepairUtf8(at == std::string::npos ? what : what.substr(at + 2))) +
                   "; nothing written");
        return kExitFailed;
    } catch (const ShapeError& e) {
        PrintError(input.utf8 + ": " + PlaceOf(text, e.at) + (e.path.empty() ? std::string("the top level") : e.path) +
                   ": " + e.message + "; nothing written");
        return kExitFailed;
    }
    return WriteProject(project, minimalDoc, input, out);
}

}  // namespace vornproj
