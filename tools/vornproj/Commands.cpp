/*
 * Carries out commands on project documents: it turns parsed arguments into library calls, and the
 * outcome into text and an exit status. Paths go through ToPath; Open then looks at the file
 * directly, has the library open it and reports a refusal. TakeSnapshot comes only after result 1,
 * since it shows the project the library has just opened. The commands that save first check the
 * program version, then open, call EnsureComponents, save and look at the result on disk. Data
 * goes to standard output and messages to standard error.
 */
#include "Commands.h"

#include <VornProjData.h>
#include <comdef.h>
#include <platform_test.h>
#include <winapi.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "DocumentLook.h"
#include "Files.h"
#include "FloorCsv.h"
#include "Json.h"
#include "ProjectSession.h"
#include "TextEncoding.h"
#include "TextTable.h"
#include "Utf8.h"

namespace vornproj {

namespace fs = std::filesystem;

void PrintError(const std::string& message) {
    // Both output buffers, the C++ stream's and C's, are emptied before the message, so results
    // already printed appear ahead of it when the two streams share a terminal.
    std::cout.flush();
    std::fflush(stdout);
    std::fprintf(stderr, "vornproj: %s\n", message.c_str());
    std::fflush(stderr);
}

// What failed, as the library's error description says it ("Permission denied: w/t.xml"); the COM code
// only when there is no description.
std::string ComFailure(const _com_error& e) {
    _bstr_t description = e.Description();
    if (description.length() > 0) {
        // The pointer reaches into description, so that object has to stay alive until the string
        // is built. The length is passed explicitly, and OneLine keeps the message to the single
        // line PrintError is meant for.
        const WCHAR* wide = description;
        return OneLine(Utf16ToUtf8(std::u16string(wide, description.length())));
    }
    char code[16];
    // Where long has 64 bits a negative code is sign-extended: 0x80004005 would become
    // 0xFFFFFFFF80004005. The mask keeps the low 32 bits, so the text is 10 characters and fits
    // the buffer with its terminator.
    std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(e.Error()) & 0xFFFFFFFFul);
    std::string text = std::string("COM error ") + code;
    if (e.ErrorMessage() != nullptr) text += std::string(" (") + e.ErrorMessage() + ")";
    return text;
}

bool ToPath(const std::string& utf8, PathArg& path) {
    // Validity is tested first, so FitsCp936 is asked only about well-formed UTF-8. On failure
    // path is left as it was, and the message uses a repaired copy because the raw bytes may not
    // be printable text.
    if (!IsValidUtf8(utf8) || !FitsCp936(utf8)) {
        PrintError(RepairUtf8(utf8) + ": the path cannot be written in code page 936");
        return false;
    }
    path.utf8 = utf8;
    path.gbk = ToCp936(utf8);
    return true;
}

// The same file on disk, or the same text when neither exists yet.
bool SamePath(const PathArg& a, const PathArg& b) {
    // The error_code overloads report a failure through ec instead of throwing. A path whose
    // existence cannot be determined counts as absent and falls through to the comparison by text.
    std::error_code ec;
    fs::path pa(NativePath(a.gbk.c_str())), pb(NativePath(b.gbk.c_str()));
    // For two existing files the identity on disk decides, so a link to a document counts as that
    // document whatever its name.
    if (fs::exists(pa, ec) && fs::exists(pb, ec)) return fs::equivalent(pa, pb, ec);
    // Also reached when just one of the two exists. Making the paths absolute and normal lets
    // "a/../t.xml" match "t.xml", but links are not followed in this comparison.
    return fs::absolute(pa, ec).lexically_normal() == fs::absolute(pb, ec).lexically_normal();
}

// Two checks share one message: first OUT itself against the files belonging to the document,
// then, for a document, the archive that would be written beside OUT. The second runs only if the
// first found nothing, so the user sees one reason. An empty reason means that writing may go
// ahead.
bool KeepsProjectFiles(const PathArg& file, const PathArg& out, bool isDocument, const std::string& tail) {
    const std::string document = NativePath(file.gbk.c_str()), target = NativePath(out.gbk.c_str());
    std::string why = OutputOnProjectFile(target, document, "OUT");
    const std::vector<std::string> outFiles = ProjectFiles(target);
    // Entry 1 of the list is used as the archive that belongs to the target; the size test guards
    // against a list that holds nothing beyond entry 0.
    if (why.empty() && isDocument && outFiles.size() > 1) {
        why = OutputOnProjectFile(outFiles[1], document, "OUT's archive " + outFiles[1]);
    }
    if (why.empty()) return true;
    PrintError(out.utf8 + ": " + why + "; " + tail);
    return false;
}

namespace {

// What identifies one version of a file: a save writes a new file and renames it over the old.
struct FileStamp {
    // With the defaults in place, two stamps of an absent file are equal, and a file that has
    // since appeared differs from its earlier stamp by this flag alone.
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    long long mtimeNs = 0;
    // A difference in one field is enough to tell two versions apart. A rewrite with the same size
    // still shows in the inode number or the modification time.
    bool operator==(const FileStamp& o) const {
        return exists == o.exists && dev == o.dev && ino == o.ino && size == o.size && mtimeNs == o.mtimeNs;
    }
};

// Takes the stamp that the saving commands compare before and after a library call, to learn
// whether a file was really written.
FileStamp StampOf(const PathArg& path) {
    FileStamp s;
    struct stat st;
    // A failed stat for whatever reason, not just a missing file, gives the default stamp with
    // exists false.
    if (stat(NativePath(path.gbk.c_str()).c_str(), &st) != 0) return s;
    s.exists = true;
    s.dev = st.st_dev;
    s.ino = st.st_ino;
    s.size = st.st_size;
    // Seconds and nanoseconds are joined into one number, so that two saves within the same second
    // can differ: 2 s and 5 ns become 2000000005.
    s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    return s;
}

// A parser's sentence as a clause after a colon: no final point, a lower-case first word.
std::string Clause(std::string text) {
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
    // The first letter is lowered only when a lower-case letter follows, which leaves
    // abbreviations intact: "Unexpected end." becomes "unexpected end", while "XML error." becomes
    // "XML error".
    if (text.size() > 1 && text[0] >= 'A' && text[0] <= 'Z' && text[1] >= 'a' && text[1] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'A' + 'a');
    }
    return text;
}

// Works on the edition text stored in a document; EditionTarget does the same for the number given
// to convert.
std::string EditionMeaning(const std::string& type) {
    if (type == kQuotaEdition) return "quota edition";
    if (type == kBillEdition) return "bill-of-quantities edition";
    return "not an edition this library knows";
}

// Why the open gave its result, from what the file shows.
std::string Explain(int result, const DocumentLook& look, bool strict) {
    // Results 1, 2, 3 and unknown ones return from the switch. Only 0 leaves it, because that
    // result has several possible causes, which the tests below tell apart from the look at the
    // file.
    switch (result) {
        case 1:
            return "opened (1)";
        case 2: {
            // The last record is the newest, as the history is kept oldest first. The "?" stands
            // in for an empty history, on which back() would be undefined.
            std::string last = look.history.empty() ? std::string("?") : look.history.back().version;
            return "refused (2): last worked on by a later program version (last record " + last +
                   ", this program " + ProgramVersion(nullptr) + ")";
        }
        case 3: {
            std::string last = look.history.empty() ? std::string("?") : look.history.back().cadPlatform;
            return "refused (3): last worked on under a later CAD platform (last record " + last +
                   ", this program " + kOwnCadPlatform + ")";
        }
        case 0:
            break;
        default:
            return "unknown result (" + std::to_string(result) + ")";
    }
    std::string why;
    // The order matters, as each test relies on the earlier ones having failed: existence, kind of
    // file, readability, XML form, root element, edition, history. The first that applies is the
    // most basic cause. A document without a root, for example, would otherwise be reported as
    // naming no edition.
    if (!look.exists) {
        why = "the file does not exist";
    } else if (!look.isFile) {
        why = "the path is " + look.kind + ", not a file; only regular files are read";
    } else if (!look.wellFormed && look.readFailed) {
        why = "the file cannot be read: " + Clause(look.parseReason);
    } else if (!look.wellFormed && !look.hasRoot) {
        why = "the file is not a well-formed XML document";
        // A line number of 0 or less means that no position is known, and the position is then
        // left out.
        if (look.parseLine > 0) {
            why += ": line " + std::to_string(look.parseLine) + ", column " + std::to_string(look.parseColumn);
        }
        if (!look.parseReason.empty()) why += ": " + Clause(look.parseReason);
    } else if (!look.hasRoot) {
        why = "the document has no root element 工程数据";
    } else if (look.projType.value_or("") != kQuotaEdition) {
        // A missing ProjType is compared as an empty string and so lands here too; the message
        // then tells an absent edition from a foreign one.
        why = look.projType ? "the document belongs to the " + *look.projType + " edition; only " + kQuotaEdition +
                                  " documents open here"
                            : std::string("the document names no edition (ProjType); only ") + kQuotaEdition +
                                  " documents open here";
    } else if (strict && look.history.empty()) {
        why = "the document has no version history, which --strict refuses";
    } else {
        // The look found nothing to blame, so the user is pointed to what the library itself said.
        why = "the document could not be read (see the library's message)";
    }
    return "not opened (0): " + why;
}

}  // namespace

// Keeps the refusals apart in the exit status: results 0, 2 and 3 give kExitNotOpened plus 0, 2
// and 3. Commands over several files take the maximum of these, so changing the numbering changes
// which failure wins.
int StatusOf(int result) { return result == 1 ? kExitOk : kExitNotOpened + result; }

// Looks at the file, opens it and reports a failed open on standard error.
int Open(const PathArg& file, bool strict, DocumentLook& look) {
    // The look is taken even when the open then succeeds, because callers print from it what the
    // snapshot does not hold, such as the version history.
    look = LookAtDocument(file.gbk);
    int result = OpenProject(file.gbk, strict);
    if (result != 1) PrintError(file.utf8 + ": " + Explain(result, look, strict));
    return result;
}

namespace {

std::string Num(double d) { return ShortestDouble(d); }

// A folder as the user would type it: relative to the working folder when it lies beneath it.
std::string ShownFolder(const std::string& utf8) {
    // An empty folder name means the working folder, shown as ".".
    if (utf8.empty()) return ".";
    std::error_code ec;
    fs::path relative = fs::relative(fs::path(utf8), fs::current_path(ec), ec);
    // A result that starts with ".." lies outside the working folder, and the full path is then
    // clearer. From /home/u, the folder /home/u/w is shown as "w", but /home/x stays /home/x.
    if (ec || relative.empty() || *relative.begin() == "..") return utf8;
    return relative.string();
}

// Why the program version is unknown, for a message; failure is the system's reason when the file is
// there but cannot be read.
std::string UnknownVersionCause(bool iniFound, const std::string& where, const std::string& failure = std::string()) {
    // A read failure comes first: the file is there but its content is unknown, so neither of the
    // other two sentences would be true.
    if (!failure.empty()) return "the vorninfo.ini in " + where + " cannot be read: " + failure;
    return iniFound ? "the vorninfo.ini in " + where + " has no UpVersion in [plenkcal]"
                    : "no vorninfo.ini in " + where;
}

// ---- info ---------------------------------------------------------------------------------------------

void PrintFacts(std::ostream& out, const PathArg& file, int result, const DocumentLook& look, const ProjectSnapshot* s) {
    bool iniFound = false;
    std::string failure;
    std::string program = ProgramVersion(&iniFound, &failure);
    // Both conditions are needed, since a version counts as known only if reading the ini file
    // reported no failure.
    const bool known = program != kUnknownProgramVersion && failure.empty();
    std::string iniWhere = ShownFolder(IniDir());
    TextTable facts({"", ""});
    facts.AddRow({"Project document", file.utf8});
    facts.AddRow({"Open result", std::to_string(result) + " " + OpenResultMeaning(result)});
    // Without a snapshot the project was not opened, so the name comes from the look at the file
    // and is marked as such.
    if (s != nullptr) {
        facts.AddRow({"Project name", s->name});
    } else if (look.projName) {
        facts.AddRow({"Project name", *look.projName + " (as stored in the file)"});
    }
    if (look.hasRoot) {
        facts.AddRow({"Edition", look.projType ? *look.projType + " (" + EditionMeaning(*look.projType) + ")"
                                               : std::string("none (no ProjType)")});
        facts.AddRow({"Document version", look.version ? *look.version : std::string("none (no Version)")});
    }
    if (known) {
        facts.AddRow({"Program version", program + " (vorninfo.ini in " + iniWhere + ")"});
    } else {
        facts.AddRow({"Program version", "unknown: " + UnknownVersionCause(iniFound, iniWhere, failure) +
                                             (failure.empty() ? "; documents are compared with \"error\" (see --ini-dir)"
                                                              : "; documents cannot be opened")});
    }
    // The two-column fact list needs no header or rule: drop the first two lines of the rendering.
    std::string text = facts.Render("");
    // If no line break is left, find returns npos, and adding 1 wraps to 0, so nothing is erased.
    for (int skip = 0; skip < 2; ++skip) text.erase(0, text.find('\n') + 1);
    out << text;

    // Without a root element there is no history to describe. With a root the history is shown for
    // refused documents too, as it holds the records a refusal refers to.
    if (!look.hasRoot) return;
    out << "\n";
    if (!look.hasHistory || look.history.empty()) {
        out << "Version history: none in the file\n";
    } else {
        out << "Version history: " << look.history.size() << (look.history.size() == 1 ? " record" : " records")
            << ", oldest first, as stored in the file\n";
        TextTable history({"#", "Record", "Attribute", "Version", "Last opened", "CAD platform"}, {TextTable::kRight});
        for (size_t k = 0; k < look.history.size(); ++k) {
            const VersionRow& r = look.history[k];
            history.AddRow({std::to_string(k + 1), r.element, r.attribute, r.version, r.lastOpenTime, r.cadPlatform});
        }
        out << history.Render("  ");
    }
    // The table shows what is on disk, so a user who expects today's opening in it is told why it
    // is not there.
    if (result == 1) out << "  This opening is recorded in memory only; the next save writes it.\n";
}

// Prints from the snapshot alone, so it can be called only after a successful open.
void PrintProject(std::ostream& out, const ProjectSnapshot& s) {
    out << "\nGround levels\n";
    TextTable levels({"", ""}, {TextTable::kLeft, TextTable::kRight});
    levels.AddRow({"Outdoor design ground level", Num(s.outLevel)});
    levels.AddRow({"Natural ground level", Num(s.naturalLevel)});
    std::string text = levels.Render("  ");
    for (int skip = 0; skip < 2; ++skip) text.erase(0, text.find('\n') + 1);
    out << text;

    out << "\nFloors: " << s.floors.size() << (s.floors.empty() ? "\n" : ", in table order\n");
    if (!s.floors.empty()) {
        std::vector<std::string> titles;
        std::vector<TextTable::Align> aligns;
        // Titles and alignment follow the order of kFloorFields, and a floor's values are added
        // below in their own order. The two orders have to agree, or values appear under the wrong
        // title.
        for (const FloorField& f : kFloorFields) {
            titles.push_back(f.title);
            aligns.push_back(f.number || f.integer ? TextTable::kRight : TextTable::kLeft);
        }
        TextTable floors(titles, aligns);
        for (const Floor& floor : s.floors) floors.AddRow(std::vector<std::string>(floor.begin(), floor.end()));
        out << floors.Render("  ");
    }

    out << "\nProject settings (工程设置): " << (s.settings.empty() ? std::string("none") : std::to_string(s.settings.size()))
        << "\n";
    if (!s.settings.empty()) {
        TextTable settings({"Name", "Value"});
        for (const NameValue& p : s.settings) settings.AddRow({p.first, p.second});
        out << settings.Render("  ");
    }

    out << "\nProject setting data (工程设置数据): the ten named values\n";
    TextTable named({"Name", "Value", "Meaning"});
    for (size_t k = 0; k < s.namedSettings.size(); ++k) {
        // The meaning is matched by position, not by name, so namedSettings must keep the order of
        // kNamedSettings and be no longer than it.
        named.AddRow({s.namedSettings[k].first, s.namedSettings[k].second, kNamedSettings[k].meaning});
    }
    out << named.Render("  ");

    size_t records = 0;
    for (const ParaGroupView& g : s.paraGroups) records += g.records.size();
    out << "\nComponent default data (构件默认数据): ";
    // Groups may exist without holding records; the section then says "none" instead of printing
    // an empty table.
    if (records == 0) {
        out << "none\n";
        return;
    }
    out << s.paraGroups.size() << (s.paraGroups.size() == 1 ? " group, " : " groups, ") << records
        << (records == 1 ? " record\n" : " records\n");
    TextTable para({"Group", "Record", "Value"}, {TextTable::kLeft, TextTable::kLeft, TextTable::kRight});
    for (const ParaGroupView& g : s.paraGroups) {
        for (size_t k = 0; k < g.records.size(); ++k) {
            // The group name stands only on its first record. A group without records is counted
            // in the line above but has no row: two groups of which one holds a single record give
            // "2 groups, 1 record" and one row.
            para.AddRow({k == 0 ? g.name : std::string(), g.records[k].first, g.records[k].second});
        }
    }
    out << para.Render("  ");
}

// ---- export -------------------------------------------------------------------------------------------

void OptionalString(JsonWriter& w, const std::optional<std::string>& s) {
    // A missing attribute becomes null and an empty one "", so a reader of the JSON can tell them
    // apart.
    if (s) {
        w.String(*s);
    } else {
        w.Null();
    }
}

// Combines two sources: the document attributes and version history come from the look at the
// file, the remaining project data from the snapshot. Keys are written in a fixed order, each
// followed at once by its value, which the writer needs to keep the object balanced.
std::string ExportJson(const PathArg& file, const DocumentLook& look, const ProjectSnapshot& s) {
    JsonWriter w;
    w.BeginObject();
    w.Key("file");
    w.String(file.utf8);
    w.Key("openResult");
    // The constant is correct because RunExport returns before this call on every result other
    // than 1.
    w.Int(1);
    w.Key("projectName");
    w.String(s.name);
    w.Key("document");
    w.BeginObject();
    w.Key("version");
    OptionalString(w, look.version);
    w.Key("projectType");
    OptionalString(w, look.projType);
    w.EndObject();

    w.Key("versionHistory");
    w.BeginArray();
    for (const VersionRow& r : look.history) {
        w.BeginObject();
        w.Key("element");
        w.String(r.element);
        w.Key("versionAttribute");
        w.String(r.attribute);
        w.Key("version");
        w.String(r.version);
        w.Key("lastOpenTime");
        w.String(r.lastOpenTime);
        w.Key("cadPlatform");
        w.String(r.cadPlatform);
        w.EndObject();
    }
    w.EndArray();

    w.Key("groundLevels");
    w.BeginObject();
    w.Key("outdoorDesign");
    w.Number(s.outLevel);
    w.Key("natural");
    w.Number(s.naturalLevel);
    w.EndObject();

    w.Key("floors");
    w.BeginArray();
    for (const Floor& floor : s.floors) {
        w.BeginObject();
        for (int i = 0; i < kFloorFieldCount; ++i) {
            const FloorField& f = kFloorFields[i];
            w.Key(f.jsonKey);
            // Numeric fields go over as their stored text, with no conversion to double here, so
            // this step does not round them. The index i selects both the description and the
            // value, as in the table of info.
            if (f.number || f.integer) {
                w.NumberText(floor[static_cast<size_t>(i)]);
            } else {
                w.String(floor[static_cast<size_t>(i)]);
            }
        }
        w.EndObject();
    }
    w.EndArray();

    // Both lists of settings share this shape: an array of name and value objects, not one object
    // keyed by name, so their order is kept and a repeated name would not collide.
    const auto pairs = [&w](const std::vector<NameValue>& list) {
        w.BeginArray();
        for (const NameValue& p : list) {
            w.BeginObject();
            w.Key("name");
            w.String(p.first);
            w.Key("value");
            w.String(p.second);
            w.EndObject();
        }
        w.EndArray();
    };
    w.Key("projectSettings");
    pairs(s.settings);
    w.Key("projectSettingData");
    pairs(s.namedSettings);

    w.Key("componentDefaultData");
    w.BeginArray();
    for (const ParaGroupView& g : s.paraGroups) {
        w.BeginObject();
        w.Key("group");
        w.String(g.name);
        w.Key("records");
        w.BeginArray();
        for (const NameValue& r : g.records) {
            w.BeginObject();
            w.Key("name");
            w.String(r.first);
            w.Key("value");
            w.NumberText(r.second);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return w.str();
}

// Numbers other than 0 and 1 are described rather than refused, since convert passes whatever
// whole number it is given on to the library.
std::string EditionTarget(int n) {
    if (n == 0) return std::string("this library's own edition (") + kQuotaEdition + ")";
    if (n == 1) return std::string("the bill-of-quantities edition (") + kBillEdition + ")";
    return "neither edition (target " + std::to_string(n) + ")";
}

}  // namespace

// A save records the program version in the document's history; "error" there would make every program
// that knows its version refuse the document. The exit status, with the reason on standard error, when
// unknown (a usage error) or unreadable (a failure); 0 when known.
int RequireProgramVersion() {
    bool iniFound = false;
    std::string failure;
    const std::string program = ProgramVersion(&iniFound, &failure);
    // Tested before the version itself, because an unreadable file is a failure of the system,
    // while a missing version is something the user can put right with an option. The exit
    // statuses differ accordingly.
    if (!failure.empty()) {
        PrintError("the program version is unknown (" + UnknownVersionCause(iniFound, ShownFolder(IniDir()), failure) +
                   "); nothing saved");
        return kExitFailed;
    }
    if (program != kUnknownProgramVersion) return kExitOk;
    PrintError("the program version is unknown (" + UnknownVersionCause(iniFound, ShownFolder(IniDir())) +
               "); a save would record it as \"error\"; give the folder of a vorninfo.ini with --ini-dir DIR");
    return kExitUsage;
}

// A document path for the library to write: a folder is refused here with a message of its own.
bool WritableDocument(const PathArg& out) {
    std::error_code ec;
    // A path that does not exist, or that cannot be examined, is not a folder here and passes; the
    // save itself then reports any trouble.
    if (!fs::is_directory(NativePath(out.gbk.c_str()), ec)) return true;
    PrintError(out.utf8 + ": OUT is a folder; name the document to write");
    return false;
}

namespace {

// The largest floors CSV read: a building's floors fit in a few kilobytes.
constexpr size_t kMaxCsvBytes = 8u * 1024 * 1024;

}  // namespace

namespace {

int InfoOf(const std::string& utf8, bool strict, std::ostream& out) {
    PathArg file;
    if (!ToPath(utf8, file)) return kExitFailed;
    // One run may open several documents, so this comes before every open in info and check.
    ForgetKeptValues();
    DocumentLook look;
    int result = Open(file, strict, look);
    if (result == 1) {
        ProjectSnapshot s = TakeSnapshot();
        PrintFacts(out, file, result, look, &s);
        PrintProject(out, s);
    } else if (look.hasRoot) {
        PrintFacts(out, file, result, look, nullptr);
    }
    return StatusOf(result);
}

}  // namespace

int RunInfo(const Invocation& inv) {
    // Each file in turn, an empty line between two; the status is the highest of theirs.
    int status = kExitOk;
    for (size_t k = 0; k < inv.positionals.size(); ++k) {
        // A file's report is gathered first and printed in one piece, so a message from its open
        // appears before the report and not in the middle of it.
        std::ostringstream out;
        if (k > 0) out << "\n";
        // A failure does not stop the loop, and a later success does not hide it: statuses 0, 12
        // and 10 end as 12.
        status = std::max(status, InfoOf(inv.positionals[k], inv.Has("--strict"), out));
        std::cout << out.str() << std::flush;
    }
    return status;
}

int RunExport(const Invocation& inv) {
    PathArg file;
    if (!ToPath(inv.positionals[0], file)) return kExitFailed;
    PathArg output;
    if (inv.Has("--output") && !ToPath(inv.Value("--output"), output)) return kExitFailed;
    // The check comes before the open, so a bad target is refused without touching the document.
    // The name "-" is not a file and is exempt.
    if (inv.Has("--output") && output.utf8 != "-" &&
        !KeepsProjectFiles(file, output, false, "the JSON needs a file of its own")) {
        return kExitUsage;
    }
    DocumentLook look;
    int result = Open(file, inv.Has("--strict"), look);
    if (result != 1) return StatusOf(result);
    std::string json = ExportJson(file, look, TakeSnapshot());
    if (!inv.Has("--output")) {
        std::cout << json;
        return kExitOk;
    }
    std::string error;
    // The dash is passed on as it stands, without being turned into a native path.
    const std::string target = output.utf8 == "-" ? output.utf8 : NativePath(output.gbk.c_str());
    if (!WriteOutputFile(target, json, error)) {
        PrintError(output.utf8 + ": cannot write: " + error);
        return kExitFailed;
    }
    return kExitOk;
}

int RunCheck(const Invocation& inv) {
    // One line for each file; the status is the highest of theirs.
    bool strict = inv.Has("--strict");
    int status = kExitOk;
    for (const std::string& utf8 : inv.positionals) {
        PathArg file;
        // ToPath has already printed the reason; the remaining files are still checked.
        if (!ToPath(utf8, file)) {
            status = std::max(status, kExitFailed);
            continue;
        }
        ForgetKeptValues();
        // Open is not used here because it reports failures on standard error, whereas check puts
        // its verdict, good or bad, on standard output.
        DocumentLook look = LookAtDocument(file.gbk);
        int result = OpenProject(file.gbk, strict);
        std::cout << file.utf8 << ": " << Explain(result, look, strict) << "\n" << std::flush;
        status = std::max(status, StatusOf(result));
    }
    bool iniFound = false;
    std::string failure;
    if (ProgramVersion(&iniFound, &failure) == kUnknownProgramVersion) {
        // The note comes once, after the verdicts, and leaves the status alone. It matters because
        // an unknown program version affects how the documents above were judged.
        PrintError("note: the program version is unknown (" +
                   UnknownVersionCause(iniFound, ShownFolder(IniDir()), failure) +
                   (failure.empty() ? "); the open compared the document with \"error\" (see --ini-dir)"
                                    : "); the document could not be judged"));
    }
    return status;
}

int RunConvert(const Invocation& inv) {
    PathArg file, out;
    if (!ToPath(inv.positionals[0], file) || !ToPath(inv.positionals[1], out)) return kExitFailed;
    if (!inv.Has("--edition")) {
        PrintError("convert needs --edition N (see 'vornproj convert --help')");
        return kExitUsage;
    }
    // Blanks around the number are dropped before the test, so " 1 " is accepted; the error
    // message quotes the argument as given.
    std::string n = TrimBlanks(inv.Value("--edition"));
    if (!IsInteger(n)) {
        PrintError("--edition needs a whole number, not '" + OneLine(RepairUtf8(inv.Value("--edition"))) + "'");
        return kExitUsage;
    }
    int edition = static_cast<int>(std::strtol(n.c_str(), nullptr, 10));
    std::string cad = inv.Value("--cad");
    if (!IsValidUtf8(cad) || !FitsCp936(cad)) {
        PrintError("--cad: the name cannot be written in code page 936");
        return kExitUsage;
    }
    if (!KeepsProjectFiles(file, out, true, "convert writes a new document beside it")) return kExitUsage;
    // The checks that need no document run before the open: arguments, output path, program
    // version and folder. A failure in one of them leaves the library's state unchanged.
    if (int status = RequireProgramVersion()) return status;
    if (!WritableDocument(out)) return kExitFailed;
    DocumentLook look;
    int result = Open(file, false, look);
    if (result != 1) return StatusOf(result);
    if (!EnsureComponents(file.gbk)) return kExitFailed;
    // The save can fail in two ways, by returning false or by throwing a COM error, and both must
    // end in a message and a failed status.
    try {
        if (!CFVornEngData::x_SaveVornFile(CString(out.gbk.c_str()), edition, CString(ToCp936(cad).c_str()))) {
            PrintError(out.utf8 + ": not written: the library refused the save (see its message)");
            return kExitFailed;
        }
    } catch (const _com_error& e) {
        PrintError(out.utf8 + ": not written: " + ComFailure(e));
        return kExitFailed;
    }
    std::cout << "wrote " << out.utf8 << " for " << EditionTarget(edition) << ", CAD platform "
              << (cad.empty() ? std::string("CAD2006") : cad) << "\n";
    // A copy for another edition, a later platform or a later program is what was asked for, but the
    // user may not know that this program then refuses it: open it as any later command would, and say so.
    // The library's own refusal message would read as a failure of the convert: it is held back here.
    DocumentLook written = LookAtDocument(out.gbk);
    MessageHandler shown = SetMessageHandler([](const char*, const char*, UINT, MessageKind) { return IDOK; });
    int reopened = OpenProject(out.gbk, false);
    SetMessageHandler(shown);
    // The copy was written as asked, so a refusal here is only a note and the exit status stays
    // kExitOk.
    if (reopened != 1) {
        std::string note = "note: " + out.utf8 + " is a copy for another program; this program will not open it (" +
                           Explain(reopened, written, false) + ")";
        // The hint is given only for this library's own edition with no platform named. For
        // another edition, naming a platform would not make the copy open here.
        if (edition == 0 && cad.empty()) {
            note += std::string("; without --cad the save-as record names CAD2006: give --cad ") + kOwnCadPlatform +
                    " for a copy this program opens";
        }
        PrintError(note);
    }
    return kExitOk;
}

int RunTemp(const Invocation& inv) {
    PathArg file, out;
    if (!ToPath(inv.positionals[0], file) || !ToPath(inv.positionals[1], out)) return kExitFailed;
    if (!KeepsProjectFiles(file, out, true, "the temporary copy needs a path of its own")) return kExitUsage;
    if (int status = RequireProgramVersion()) return status;
    if (!WritableDocument(out)) return kExitFailed;
    DocumentLook look;
    int result = Open(file, false, look);
    if (result != 1) return StatusOf(result);
    if (!EnsureComponents(file.gbk)) return kExitFailed;
    // Both stamps must be taken before the library call, since the comparisons below are the only
    // evidence of which files it wrote.
    const FileStamp before = StampOf(out);
    const FileStamp ownBefore = StampOf(file);
    // The library writes the copy, then saves FILE back: a failure says which of the two steps failed.
    const auto copyWritten = [&] {
        FileStamp after = StampOf(out);
        // An OUT that did not exist before differs by its existence; one that did must show
        // another version. A file that is gone afterwards does not count as written.
        return after.exists && !(after == before);
    };
    try {
        CFVornEngData::SaveAsTempVornFile(CString(out.gbk.c_str()));
    } catch (const _com_error& e) {
        // The same test serves the error path and the normal one, so a partial success is reported
        // as such and the user knows that OUT is already there.
        if (copyWritten()) {
            PrintError(file.utf8 + ": the temporary copy " + out.utf8 + " was written, but saving FILE back failed: " +
                       ComFailure(e));
        } else {
            PrintError(out.utf8 + ": the temporary copy was not written: " + ComFailure(e));
        }
        return kExitFailed;
    }
    // Returning without an exception is not taken as success: first the copy, then FILE has to
    // show a new version.
    if (!copyWritten()) {
        PrintError(out.utf8 + ": the library wrote no temporary copy");
        return kExitFailed;
    }
    if (StampOf(file) == ownBefore) {
        PrintError(file.utf8 + ": the temporary copy " + out.utf8 + " was written, but the library did not save FILE back");
        return kExitFailed;
    }
    std::cout << "wrote " << out.utf8 << " (temporary copy: no project name, no version history) and saved "
              << file.utf8 << " again\n";
    return kExitOk;
}

int RunFloors(const Invocation& inv) {
    PathArg file;
    if (!ToPath(inv.positionals[0], file)) return kExitFailed;
    PathArg output;
    if (inv.Has("--output") && !ToPath(inv.Value("--output"), output)) return kExitFailed;
    if (inv.Has("--output") && output.utf8 != "-" && SamePath(file, output)) {
        PrintError(output.utf8 + ": OUT is FILE itself; the CSV needs a file of its own");
        return kExitUsage;
    }
    DocumentLook look;
    int result = Open(file, false, look);
    if (result != 1) return StatusOf(result);
    std::string csv, error;
    // The CSV is built completely in memory before any output, so an error in the floors leaves
    // the target untouched.
    if (!FloorsToCsv(TakeSnapshot().floors, csv, error)) {
        PrintError(file.utf8 + ": " + error + "; nothing written");
        return kExitFailed;
    }
    if (!inv.Has("--output")) {
        std::cout << csv << std::flush;
        // The flush before this test pushes the text out, so that a full disk or a closed pipe
        // shows in the stream state and not after the command has reported success.
        if (!std::cout) {
            PrintError("cannot write the CSV to standard output");
            return kExitFailed;
        }
        return kExitOk;
    }
    const std::string target = output.utf8 == "-" ? output.utf8 : NativePath(output.gbk.c_str());
    if (!WriteOutputFile(target, csv, error)) {
        PrintError(output.utf8 + ": cannot write: " + error);
        return kExitFailed;
    }
    return kExitOk;
}

int RunSetFloors(const Invocation& inv) {
    PathArg file, csv;
    if (!ToPath(inv.positionals[0], file) || !ToPath(inv.positionals[1], csv)) return kExitFailed;
    TextEncoding encoding = TextEncoding::kDetect;
    if (inv.Has("--encoding") && !EncodingFromName(inv.Value("--encoding"), encoding)) {
        PrintError("--encoding names utf-8, gbk or gb18030, not '" + OneLine(RepairUtf8(inv.Value("--encoding"))) +
                   "' (see 'vornproj set-floors --help')");
        return kExitUsage;
    }
    // Checked before the CSV is read, so the user does not have to supply standard input for a
    // save that cannot take place.
    if (int status = RequireProgramVersion()) return status;
    // The flag is set before the name is replaced for messages; testing the name afterwards would
    // no longer find the dash.
    const bool fromStdin = csv.utf8 == "-";
    if (fromStdin) csv.utf8 = "standard input";
    std::string bytes, error;
    // The limit of 8388608 bytes goes to the reader, so oversized input is bounded at this point
    // and not after decoding.
    if (!ReadInputStream(fromStdin ? "-" : NativePath(csv.gbk.c_str()), kMaxCsvBytes, bytes, error)) {
        PrintError(csv.utf8 + ": cannot read: " + error);
        return kExitFailed;
    }
    return SetFloorsFromBytes(bytes, encoding, csv.utf8, file);
}

int SetFloorsFromBytes(const std::string& bytes, TextEncoding encoding, const std::string& csvName,
                       const PathArg& file) {
    std::string text, used, because, error;
    // Decoding, parsing and the floor limit are all settled before the document is opened, so a
    // faulty CSV cannot leave a half-changed project.
    if (!DecodeText(bytes, encoding, text, used, because, error)) {
        PrintError(csvName + ":" + error + "; nothing saved");
        return kExitFailed;
    }
    // Text read as another encoding than UTF-8 is named, so a wrong guess shows.
    if (used != "UTF-8") {
        // An encoding the user named needs no explanation; one that was detected is followed by
        // the reason in parentheses.
        PrintError(csvName + ": read as " + used + (because == "named" ? std::string() : " (" + because + ")"));
    }
    CStringArray floors;
    int count = 0;
    if (!FloorsFromCsv(text, floors, count, error)) {
        PrintError(csvName + ":" + error + "; nothing saved");
        return kExitFailed;
    }
    if (count > kMaxFloors) {
        PrintError(csvName + ": " + std::to_string(count) + " floors; a project holds at most " +
                   std::to_string(kMaxFloors) + "; nothing saved");
        return kExitFailed;
    }
    DocumentLook look;
    int result = Open(file, false, look);
    if (result != 1) return StatusOf(result);
    if (!EnsureComponents(file.gbk)) return kExitFailed;
    // The floors are replaced as a whole, not merged with those of the document just opened. The
    // open has to come first, as it would load the document's own floors.
    CFVornEngData::SetFloorData(&floors);
    // Taken just before the save, so that a change seen afterwards can be put down to it.
    FileStamp before = StampOf(file);
    try {
        if (!CFVornEngData::SaveVornFile(CString(file.gbk.c_str()))) {
            PrintError(file.utf8 + ": not saved: the calculation-item component lists no components");
            return kExitFailed;
        }
    } catch (const _com_error& e) {
        PrintError(file.utf8 + ": not saved: " + ComFailure(e));
        return kExitFailed;
    }
    // The save returned success, but an unchanged stamp means the document on disk is still the
    // old version, so the command reports a failure.
    if (StampOf(file) == before) {
        PrintError(file.utf8 + ": the library did not write the document");
        return kExitFailed;
    }
    std::cout << file.utf8 << ": replaced the floors with " << count << (count == 1 ? " floor" : " floors")
              << " from " << csvName << " and saved\n";
    return kExitOk;
}

}  // namespace vornproj
