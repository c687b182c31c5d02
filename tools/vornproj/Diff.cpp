// vornproj diff A B [--json]: what differs between two project documents, section by section.
// Both are opened through the exports one after the other; what the exports do not answer (edition,
// document version, history) comes from the read-only look at each file.
#include <VornProjData.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <exception>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Commands.h"
#include "Json.h"
#include "ProjectSession.h"
#include "Utf8.h"

namespace vornproj {

namespace {

using ojson = nlohmann::ordered_json;

// The only statuses RunDiff returns; the result of a failed open is not passed on but becomes 2.
constexpr int kExitSame = 0;
constexpr int kExitDifferent = 1;
constexpr int kExitTrouble = 2;

// All that is kept of one document. FloorDiff points into project.floors, so a Side must stay
// alive and unchanged for as long as a comparison made from it is in use.
struct Side {
    PathArg path;
    DocumentLook look;
    ProjectSnapshot project;
};

// Opens one side. The open keeps the ground levels and the name when the document lacks them, so
// they are set back to what a fresh process starts with: each side shows what its own file holds.
bool Load(const std::string& utf8, Side& side) {
    if (!ToPath(utf8, side.path)) return false;
    CFVornEngData::SetEngName(CString());
    CFVornFloorData::SetOutLevel(-450.0);
    CFVornFloorData::SetNatualLevel(-600.0);
    // Only a result of 1 goes on to the snapshot; Open has already reported any other.
    if (Open(side.path, false, side.look) != 1) return false;
    // Copied out before the other side is loaded, since the next Load resets the name and levels
    // that the library holds for the whole process.
    side.project = TakeSnapshot();
    return true;
}

// One value that differs: a field of a floor, a setting, a record.
struct Change {
    std::string key;  // field, setting name, "group/record"
    // The side that lacks the entry is left empty, so an absent value is told from an empty one by
    // the list the change stands in, not by the strings.
    std::string a, b;
    // Makes the JSON output try the values as numbers; the comparison and the text output don't
    // look at it.
    bool number = false;
};

// A list of named entries compared by name; a name given twice is matched occurrence by occurrence.
struct ListDiff {
    std::vector<Change> added, removed, changed;  // added: b only, removed: a only
    bool empty() const { return added.empty() && removed.empty() && changed.empty(); }
};

using Keyed = std::vector<std::pair<std::string, std::string>>;  // key, value in order

// The key with its occurrence ("name", "name#2", …), so duplicates pair up in order.
std::vector<std::string> Occurrences(const Keyed& list) {
    // The names x, y, x become x, y, x#2. The result has one key for each entry at the same index,
    // which the callers rely on to get back from a key to its entry.
    std::map<std::string, int> seen;
    std::vector<std::string> keys;
    for (const auto& entry : list) {
        int n = ++seen[entry.first];
        keys.push_back(n == 1 ? entry.first : entry.first + "#" + std::to_string(n));
    }
    return keys;
}

// Pairs entries by key and compares their values as exact text, so "1" and "1.0" differ. Position
// is ignored: a list that is merely reordered gives no change. With x=1, y=2 in a and y=3, z=4 in
// b, x is removed, y changes from 2 to 3 and z is added. Removed and changed entries follow the
// order of a, added ones that of b.
ListDiff CompareByKey(const Keyed& a, const Keyed& b, bool number) {
    ListDiff d;
    std::vector<std::string> ka = Occurrences(a), kb = Occurrences(b);
    std::map<std::string, size_t> inB;
    for (size_t i = 0; i < kb.size(); ++i) inB[kb[i]] = i;
    std::map<std::string, size_t> inA;
    for (size_t i = 0; i < ka.size(); ++i) {
        inA[ka[i]] = i;
        auto it = inB.find(ka[i]);
        if (it == inB.end()) {
            d.removed.push_back({ka[i], a[i].second, "", number});
        } else if (a[i].second != b[it->second].second) {
            d.changed.push_back({ka[i], a[i].second, b[it->second].second, number});
        }
    }
    for (size_t i = 0; i < kb.size(); ++i) {
        if (inA.count(kb[i]) == 0) d.added.push_back({kb[i], "", b[i].second, number});
    }
    return d;
}

// The added and removed floors are pointers into the vectors given to CompareFloors, not copies.
// Testing orderA alone is enough in empty(), because both orders are filled together and two
// differing orders can't be empty.
struct FloorDiff {
    std::vector<const Floor*> added, removed;  // whole floors
    struct Changed {
        std::string id;
        std::vector<Change> fields;
    };
    std::vector<Changed> changed;
    std::vector<std::string> orderA, orderB;  // the IDs both hold, each in its table order, when it differs
    bool empty() const { return added.empty() && removed.empty() && changed.empty() && orderA.empty(); }
};

// Matches floors by field 0, the ID, with repeated IDs paired in order. The values in ia and ib
// stay empty because just the keys are needed to number the occurrences.
FloorDiff CompareFloors(const std::vector<Floor>& a, const std::vector<Floor>& b) {
    Keyed ia, ib;
    for (const Floor& f : a) ia.emplace_back(f[0], "");
    for (const Floor& f : b) ib.emplace_back(f[0], "");
    std::vector<std::string> ka = Occurrences(ia), kb = Occurrences(ib);
    std::map<std::string, size_t> inA, inB;
    for (size_t i = 0; i < ka.size(); ++i) inA[ka[i]] = i;
    for (size_t i = 0; i < kb.size(); ++i) inB[kb[i]] = i;

    FloorDiff d;
    std::vector<std::string> commonA, commonB;
    for (size_t i = 0; i < ka.size(); ++i) {
        auto it = inB.find(ka[i]);
        if (it == inB.end()) {
            d.removed.push_back(&a[i]);
            continue;
        }
        commonA.push_back(ka[i]);
        FloorDiff::Changed c{ka[i], {}};
        // Starts at 1 because field 0 is the key the two floors were matched by.
        for (int k = 1; k < kFloorFieldCount; ++k) {
            const std::string& va = a[i][static_cast<size_t>(k)];
            const std::string& vb = b[it->second][static_cast<size_t>(k)];
            const FloorField& f = kFloorFields[k];
            if (va != vb) c.fields.push_back({f.jsonKey, va, vb, f.number || f.integer});
        }
        if (!c.fields.empty()) d.changed.push_back(c);
    }
    for (size_t i = 0; i < kb.size(); ++i) {
        if (inA.count(kb[i]) == 0) {
            d.added.push_back(&b[i]);
        } else {
            commonB.push_back(kb[i]);
        }
    }
    // Only floors found on both sides count, so adding or removing a floor doesn't by itself
    // report a new order. With 1, 2, 3 in a and 3, 1, 4 in b, the common lists are 1, 3 and 3, 1,
    // and both are kept.
    if (commonA != commonB) {
        d.orderA = commonA;
        d.orderB = commonB;
    }
    return d;
}

// Flattens the groups into one list for CompareByKey. The group name in the key keeps records of
// the same name in different groups apart.
Keyed ParaKeyed(const ProjectSnapshot& s) {
    Keyed out;
    for (const ParaGroupView& g : s.paraGroups) {
        for (const NameValue& r : g.records) out.emplace_back(g.name + "/" + r.first, r.second);
    }
    return out;
}

struct HistoryDiff {
    struct Changed {
        size_t index;  // from 1
        VersionRow a, b;
    };
    std::vector<Changed> changed;
    std::vector<std::pair<size_t, VersionRow>> added, removed;
    bool empty() const { return changed.empty() && added.empty() && removed.empty(); }
};

// The attribute name counts too: the same version stored under Version in one file and
// SaveAsVersion in the other is a difference.
bool SameRow(const VersionRow& x, const VersionRow& y) {
    return x.element == y.element && x.attribute == y.attribute && x.version == y.version &&
           x.lastOpenTime == y.lastOpenTime && x.cadPlatform == y.cadPlatform;
}

// Record by record in order: records only one file has are added at or removed from the end.
HistoryDiff CompareHistory(const std::vector<VersionRow>& a, const std::vector<VersionRow>& b) {
    // Rows are paired by position, not searched for. If a holds r1, r2 and b holds r0, r1, r2, all
    // different, then records 1 and 2 are reported as changed and record 3 as added.
    HistoryDiff d;
    for (size_t i = 0; i < a.size() || i < b.size(); ++i) {
        if (i >= a.size()) {
            d.added.emplace_back(i + 1, b[i]);
        } else if (i >= b.size()) {
            d.removed.emplace_back(i + 1, a[i]);
        } else if (!SameRow(a[i], b[i])) {
            d.changed.push_back({i + 1, a[i], b[i]});
        }
    }
    return d;
}

// An absent attribute compares as an empty string, so absent against empty isn't a difference. The
// JSON output still shows the two apart, through Pair.
std::string Optional(const std::optional<std::string>& s) { return s ? *s : std::string(); }

// The result that both outputs are written from. Its empty() also decides the exit status and the
// "same" value in the JSON, so a new section has to be included there to count as a difference.
struct ProjectDiff {
    std::vector<Change> facts;  // projectName, edition, documentVersion
    std::vector<Change> levels;
    FloorDiff floors;
    ListDiff settings, named, para;
    HistoryDiff history;
    bool empty() const {
        return facts.empty() && levels.empty() && floors.empty() && settings.empty() && named.empty() &&
               para.empty() && history.empty();
    }
};

// Adds nothing when the values are equal, which is what lets an empty vector mean "no difference".
void CompareValue(std::vector<Change>& out, const char* key, const std::string& a, const std::string& b,
                  bool number = false) {
    if (a != b) out.push_back({key, a, b, number});
}

ProjectDiff Compare(const Side& a, const Side& b) {
    ProjectDiff d;
    CompareValue(d.facts, "projectName", a.project.name, b.project.name);
    CompareValue(d.facts, "projectType", Optional(a.look.projType), Optional(b.look.projType));
    CompareValue(d.facts, "documentVersion", Optional(a.look.version), Optional(b.look.version));
    // Levels are compared in the text form that is also printed, so a reported change has two
    // visibly different values.
    CompareValue(d.levels, "outdoorDesign", ShortestDouble(a.project.outLevel), ShortestDouble(b.project.outLevel), true);
    CompareValue(d.levels, "natural", ShortestDouble(a.project.naturalLevel), ShortestDouble(b.project.naturalLevel),
                 true);
    d.floors = CompareFloors(a.project.floors, b.project.floors);
    d.settings = CompareByKey(a.project.settings, b.project.settings, false);
    d.named = CompareByKey(a.project.namedSettings, b.project.namedSettings, false);
    // The component data is marked as numbers for the JSON output, while both kinds of settings
    // above stay strings.
    d.para = CompareByKey(ParaKeyed(a.project), ParaKeyed(b.project), true);
    d.history = CompareHistory(a.look.history, b.look.history);
    return d;
}

// ---- text ---------------------------------------------------------------------------------------------

std::string Shown(const std::string& value) { return value.empty() ? std::string("(empty)") : OneLine(value); }

// A key that isn't in the field table is returned as it is, so the output still names the field.
std::string FieldTitle(const std::string& key) {
    for (const FloorField& f : kFloorFields) {
        if (key == f.jsonKey) return f.title;
    }
    return key;
}

// The ID goes in without Shown, so it may still hold line breaks; PrintText passes the whole line
// through OneLine.
std::string FloorText(const Floor& f) {
    std::string out = f[0] + ":";
    for (int k = 1; k < kFloorFieldCount; ++k) {
        out += std::string(k == 1 ? " " : ", ") + FieldTitle(kFloorFields[k].jsonKey) + " " + Shown(f[static_cast<size_t>(k)]);
    }
    return out;
}

// The attribute is empty when the record had neither a Version nor a SaveAsVersion attribute, and
// the text says so in its place.
std::string RowText(const VersionRow& r) {
    return Shown(r.element) + " " + (r.attribute.empty() ? std::string("(no version attribute)") : r.attribute) + " " +
           Shown(r.version) + ", last opened " + Shown(r.lastOpenTime) + ", " + Shown(r.cadPlatform);
}

// An empty list prints nothing, not even its title, so PrintText can call this for each section
// without a test.
void PrintList(std::ostream& out, const char* title, const ListDiff& d) {
    if (d.empty()) return;
    out << title << "\n";
    for (const Change& c : d.added) out << "  added    " << OneLine(c.key) << " = " << Shown(c.b) << "\n";
    for (const Change& c : d.removed) out << "  removed  " << OneLine(c.key) << " (was " << Shown(c.a) << ")\n";
    for (const Change& c : d.changed) {
        out << "  changed  " << OneLine(c.key) << ": " << Shown(c.a) << " → " << Shown(c.b) << "\n";
    }
}

std::string JoinIds(const std::vector<std::string>& ids) {
    std::string out;
    for (const std::string& id : ids) out += (out.empty() ? "" : " ") + OneLine(id);
    return out;
}

// RunDiff calls this only when something differs, so the two header lines never stand alone.
void PrintText(std::ostream& out, const Side& a, const Side& b, const ProjectDiff& d) {
    out << "--- " << a.path.utf8 << "\n+++ " << b.path.utf8 << "\n";
    // The lookup with at() throws for an unknown key, which RunDiff would turn into status 2. A
    // fact added in Compare therefore needs its title here.
    const std::map<std::string, const char*> factTitles = {
        {"projectName", "Project name"}, {"projectType", "Edition"}, {"documentVersion", "Document version"}};
    for (const Change& c : d.facts) {
        out << factTitles.at(c.key) << ": " << Shown(c.a) << " → " << Shown(c.b) << "\n";
    }
    if (!d.levels.empty()) {
        out << "Ground levels\n";
        for (const Change& c : d.levels) {
            // Compare puts just two keys into levels, so whatever isn't "natural" is the outdoor
            // design level.
            out << "  " << (c.key == "natural" ? "natural ground level" : "outdoor design ground level") << ": " << c.a
                << " → " << c.b << "\n";
        }
    }
    if (!d.floors.empty()) {
        out << "Floors (matched by ID)\n";
        for (const Floor* f : d.floors.added) out << "  added    " << OneLine(FloorText(*f)) << "\n";
        for (const Floor* f : d.floors.removed) out << "  removed  " << OneLine(FloorText(*f)) << "\n";
        for (const FloorDiff::Changed& c : d.floors.changed) {
            out << "  changed  " << OneLine(c.id) << ":";
            for (size_t k = 0; k < c.fields.size(); ++k) {
                out << (k == 0 ? " " : "; ") << FieldTitle(c.fields[k].key) << " " << Shown(c.fields[k].a) << " → "
                    << Shown(c.fields[k].b);
            }
            out << "\n";
        }
        // IDs that occur more than once appear here with their occurrence, such as "3#2".
        if (!d.floors.orderA.empty()) {
            out << "  order    " << JoinIds(d.floors.orderA) << " → " << JoinIds(d.floors.orderB) << "\n";
        }
    }
    PrintList(out, "Project settings (工程设置)", d.settings);
    PrintList(out, "Project setting data (工程设置数据)", d.named);
    PrintList(out, "Component default data (构件默认数据), group/record", d.para);
    if (!d.history.empty()) {
        out << "Version history, as stored in the files\n";
        for (const auto& c : d.history.changed) {
            out << "  changed  record " << c.index << ": " << RowText(c.a) << " → " << RowText(c.b) << "\n";
        }
        for (const auto& r : d.history.added) out << "  added    record " << r.first << ": " << RowText(r.second) << "\n";
        for (const auto& r : d.history.removed) {
            out << "  removed  record " << r.first << ": " << RowText(r.second) << "\n";
        }
    }
}

// ---- JSON ---------------------------------------------------------------------------------------------

// A value as the export writes it: numbers of the library as numbers, text as strings, null when absent.
ojson Value(const std::string& text, bool number, bool present = true) {
    // Absence is settled first, so a missing value becomes null rather than an empty string.
    if (!present) return nullptr;
    if (!number) return RepairUtf8(text);
    char* end = nullptr;
    double d = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "12mm" and an empty text stay strings.
    if (end == text.c_str() || *end != '\0') return RepairUtf8(text);
    // Whole numbers are written without a fraction, so "4500.0" becomes 4500 and "-0.45" stays as
    // it is. The limits keep the cast within long long and inside the range where a double holds
    // whole numbers exactly. NaN and infinity fail the test and skip the cast.
    if (d > -1e15 && d < 1e15) {
        const long long whole = static_cast<long long>(d);
        if (static_cast<double>(whole) == d) return whole;
    }
    return d;
}

// Starts at field 0, unlike the comparison, so that an added or removed floor carries its ID.
ojson FloorJson(const Floor& f) {
    ojson o = ojson::object();
    for (int k = 0; k < kFloorFieldCount; ++k) {
        const FloorField& field = kFloorFields[k];
        o[field.jsonKey] = Value(f[static_cast<size_t>(k)], field.number || field.integer);
    }
    return o;
}

// The attribute needs no UTF-8 repair: it is either empty or one of the two fixed names that
// ReadRecord accepts.
ojson RowJson(const VersionRow& r) {
    return ojson{{"element", RepairUtf8(r.element)},       {"versionAttribute", r.attribute},
                 {"version", RepairUtf8(r.version)},       {"lastOpenTime", RepairUtf8(r.lastOpenTime)},
                 {"cadPlatform", RepairUtf8(r.cadPlatform)}};
}

// The caller names the key property: "name" for settings, "record" for component data, whose keys
// are group/record. Added entries take their value from b, removed ones from a.
ojson ListJson(const ListDiff& d, const char* keyName) {
    ojson added = ojson::array(), removed = ojson::array(), changed = ojson::array();
    for (const Change& c : d.added) added.push_back({{keyName, RepairUtf8(c.key)}, {"value", Value(c.b, c.number)}});
    for (const Change& c : d.removed) removed.push_back({{keyName, RepairUtf8(c.key)}, {"value", Value(c.a, c.number)}});
    for (const Change& c : d.changed) {
        changed.push_back({{keyName, RepairUtf8(c.key)}, {"a", Value(c.a, c.number)}, {"b", Value(c.b, c.number)}});
    }
    return ojson{{"added", added}, {"removed", removed}, {"changed", changed}};
}

ojson Pair(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    return ojson{{"a", Value(a.value_or(""), false, a.has_value())}, {"b", Value(b.value_or(""), false, b.has_value())}};
}

// Unlike the text output, this gives the name, document facts and ground levels of both sides even
// when they are equal. Floors, settings, component data and history list differences only.
std::string JsonText(const Side& a, const Side& b, const ProjectDiff& d) {
    ojson out = ojson::object();
    out["a"] = a.path.utf8;
    out["b"] = b.path.utf8;
    out["same"] = d.empty();
    out["projectName"] = Pair(a.project.name, b.project.name);
    out["document"] = {{"version", Pair(a.look.version, b.look.version)},
                       {"projectType", Pair(a.look.projType, b.look.projType)}};
    out["groundLevels"] = {
        {"outdoorDesign",
         {{"a", Value(ShortestDouble(a.project.outLevel), true)}, {"b", Value(ShortestDouble(b.project.outLevel), true)}}},
        {"natural",
         {{"a", Value(ShortestDouble(a.project.naturalLevel), true)},
          {"b", Value(ShortestDouble(b.project.naturalLevel), true)}}}};

    ojson floors = {{"added", ojson::array()}, {"removed", ojson::array()}, {"changed", ojson::array()}};
    for (const Floor* f : d.floors.added) floors["added"].push_back(FloorJson(*f));
    for (const Floor* f : d.floors.removed) floors["removed"].push_back(FloorJson(*f));
    for (const FloorDiff::Changed& c : d.floors.changed) {
        ojson fields = ojson::array();
        for (const Change& f : c.fields) {
            fields.push_back({{"field", f.key}, {"a", Value(f.a, f.number)}, {"b", Value(f.b, f.number)}});
        }
        floors["changed"].push_back({{"id", RepairUtf8(c.id)}, {"fields", fields}});
    }
    // Stays null unless the common floors are ordered differently.
    ojson order = nullptr;
    if (!d.floors.orderA.empty()) {
        order = {{"a", ojson::array()}, {"b", ojson::array()}};
        for (const std::string& id : d.floors.orderA) order["a"].push_back(RepairUtf8(id));
        for (const std::string& id : d.floors.orderB) order["b"].push_back(RepairUtf8(id));
    }
    floors["order"] = order;
    out["floors"] = floors;
    out["projectSettings"] = ListJson(d.settings, "name");
    out["projectSettingData"] = ListJson(d.named, "name");
    out["componentDefaultData"] = ListJson(d.para, "record");

    ojson history = {{"changed", ojson::array()}, {"added", ojson::array()}, {"removed", ojson::array()}};
    for (const auto& c : d.history.changed) {
        history["changed"].push_back({{"index", c.index}, {"a", RowJson(c.a)}, {"b", RowJson(c.b)}});
    }
    for (const auto& r : d.history.added) history["added"].push_back({{"index", r.first}, {"record", RowJson(r.second)}});
    for (const auto& r : d.history.removed) {
        history["removed"].push_back({{"index", r.first}, {"record", RowJson(r.second)}});
    }
    out["versionHistory"] = history;
    // Indents by two and leaves non-ASCII text such as Chinese unescaped. Bytes that still aren't
    // valid UTF-8, for instance in a path, are replaced instead of making dump throw.
    return out.dump(2, ' ', false, ojson::error_handler_t::replace) + "\n";
}

}  // namespace

// Reads positionals 0 and 1 directly, so the parsed command line must hold both files.
int RunDiff(const Invocation& inv) {
    // Trouble of any kind is status 2, never 1, which means "different".
    try {
        Side a, b;
        // B isn't opened when A fails, so one run reports one failed side.
        if (!Load(inv.positionals[0], a) || !Load(inv.positionals[1], b)) return kExitTrouble;
        // The comparison points into a and b, which therefore have to live until the output is
        // built.
        ProjectDiff d = Compare(a, b);
        // Collected in memory first, so an exception while formatting leaves no partial result on
        // standard output.
        std::ostringstream out;
        // JSON is written even for equal documents, with "same" true; the text form then prints
        // nothing and the status alone tells.
        if (inv.Has("--json")) {
            out << JsonText(a, b, d);
        } else if (!d.empty()) {
            PrintText(out, a, b, d);
        }
        std::cout << out.str();  // a failed write fails the run at its end (status 2 for diff)
        return d.empty() ? kExitSame : kExitDifferent;
    } catch (const std::exception& e) {
        PrintError(std::string("diff failed: ") + e.what());
        return kExitTrouble;
    }
}

}  // namespace vornproj
