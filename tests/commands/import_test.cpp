// vornproj import: export → import → export gives the same JSON but for what an open and a save add to
// the history; bad JSON is refused with where and what, and nothing is written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vorntest::RunVornproj;

// Exports project documents to JSON, turns the JSON back into documents with vornproj's import
// command and compares or provokes what comes out. The round trip exports, imports and exports
// again, sets the history apart for a check of its own and demands equality for the rest. The
// refusal tests start from the sample's export, damage it or occupy the output's place, and check
// exit status, message and that neither the output folder nor the scratch folder, passed to the
// program as TMPDIR, holds anything new. The last tests run the built program directly, under a
// memory limit and in shell pipelines.
const std::string kIniDir = vorntest::ExamplePath("");
// The version in the history record this program adds. A history whose last record names a later
// one is refused with status 12.
const std::string kProgramVersion = "KA12.9.0";  // examples/vorninfo.ini

json Export(const std::string& file) {
    vorntest::ProgramResult r = RunVornproj({"--ini-dir", kIniDir, "export", file});
    EXPECT_EQ(r.status, 0) << file << ": " << r.err;
    // JSON objects compare by key and value, so the order of keys in the program's output has no
    // effect on the tests; the order in arrays does. Output that is not JSON throws here, which
    // fails the test.
    return json::parse(r.out);
}

// The history as the plain save writes it: "CreateRecord" then "EditRecord", a record without a
// version attribute under "Version".
json AsSaved(json history) {
    for (size_t i = 0; i < history.size(); ++i) {
        // Only the position decides the element name: whatever the names were before, the first
        // record becomes "CreateRecord" and all later ones "EditRecord". The history is taken by
        // value, so the caller's copy stays as exported.
        history[i]["element"] = i == 0 ? "CreateRecord" : "EditRecord";
        if (history[i]["versionAttribute"] == "") history[i]["versionAttribute"] = "Version";
    }
    return history;
}

// What the open of the import adds: the last record's time refreshed, or one record of this program.
void ExpectOpeningRecorded(const json& before, const json& after) {
    // Month, day, hour and minute may have a single digit, as in "2007-3-5 9：7", and the colon is
    // the full-width one.
    static const std::regex kTime(R"(\d{4}-\d{1,2}-\d{1,2} \d{1,2}：\d{1,2})");
    ASSERT_FALSE(after.empty());
    const json& last = after.back();
    EXPECT_TRUE(std::regex_match(last["lastOpenTime"].get<std::string>(), kTime)) << last;
    json expected = AsSaved(before);
    if (after.size() == before.size()) {
        // The new time cannot be known in advance, so it is copied from the result after its form
        // has been checked; everything else in the record must be unchanged. Equal sizes and a
        // non-empty result mean that expected has a last record here.
        expected.back()["lastOpenTime"] = last["lastOpenTime"];
        EXPECT_EQ(after, expected);
    } else {
        ASSERT_EQ(after.size(), before.size() + 1) << after;
        // Builds an array of all records but the last, which must be the old history untouched. A
        // document that had no history gives two empty arrays here.
        EXPECT_EQ(json(after.begin(), after.end() - 1), expected);
        EXPECT_EQ(last["versionAttribute"], "Version");
        EXPECT_EQ(last["version"], kProgramVersion);
        EXPECT_EQ(last["cadPlatform"], "CAD2002");
    }
}

class ImportRoundTrip : public testing::TestWithParam<std::string> {};

TEST_P(ImportRoundTrip, ExportImportExportKeepsTheProject) {
    vorntest::TempDir dir;
    // A parameter with a slash in it is a complete path; a bare name is looked up among the
    // fixtures.
    const std::string source = GetParam().find('/') == std::string::npos ? vorntest::FixturePath(GetParam()) : GetParam();
    json first = Export(source);
    vorntest::WriteFile(dir.file("p.json"), first.dump(2));
    const std::string out = dir.file("made.xml");
    vorntest::ProgramResult r = RunVornproj({"--ini-dir", kIniDir, "import", dir.file("p.json"), out});
    ASSERT_EQ(r.status, 0) << r.err;
    // An import makes two files: the archive stands beside the document under the same name with
    // another extension.
    EXPECT_TRUE(vorntest::FileExists(dir.file("made.alqy")));

    json second = Export(out);
    // Names the exported document itself, so it differs between the two exports by design and is
    // removed before the comparison below.
    EXPECT_EQ(second["file"], out);
    EXPECT_EQ(second["document"]["version"], "12.9.0");  // what every plain save writes
    ExpectOpeningRecorded(first["versionHistory"], second["versionHistory"]);
    // The three parts that an import may change are taken out of both sides, having been checked
    // above as far as they can be foretold. All other keys must be equal, also any added to the
    // export later.
    for (const char* key : {"file", "document", "versionHistory"}) {
        first.erase(key);
        second.erase(key);
    }
    EXPECT_EQ(first, second);
}

INSTANTIATE_TEST_SUITE_P(SampleAndFixtures, ImportRoundTrip,
                         testing::Values(vorntest::ExamplePath("office-building.xml"), "basic.xml",
                                         "history_only.xml", "no_history.xml", "no_levels.xml"));

// Nothing at all is left behind by a refused import: no document, archive or backup, no scratch folder.
void ExpectNothingWritten(const vorntest::TempDir& dir, const vorntest::TempDir& scratch) {
    // The four names are those the library derives from made.xml, so the callers must import to
    // that name in dir. scratch must be the folder given to the program as TMPDIR and be empty
    // before the run.
    for (const char* name : {"made.xml", "made.alqy", "madeback1.xml", "madeback1.alqy"}) {
        EXPECT_FALSE(vorntest::FileExists(dir.file(name))) << name;
    }
    EXPECT_TRUE(fs::is_empty(scratch.path())) << "scratch left in " << scratch.path();
}

struct BadJson {
    const char* what;
    // An empty text together with no edit is a case of its own: an empty file.
    std::string text;  // the JSON, or "" to edit the sample's
    // A plain function pointer, so the lambdas in the table cannot capture anything; each works on
    // its own copy of the sample.
    void (*edit)(json&);
    int status;
    const char* error;  // a part of the one-line reason
    // Left null where the line is not checked, as for reasons that name no line.
    const char* lineHolds = nullptr;  // what the line the reason names holds
};

// The line of text that a reason's "line N, column M" names ("" when it names none).
std::string NamedLine(const std::string& err, const std::string& text) {
    std::smatch m;
    // Takes the first place of the form ": line N, column M: " in the message. Both numbers count
    // from 1.
    if (!std::regex_search(err, m, std::regex(R"(: line (\d+), column (\d+): )"))) return "";
    size_t line = std::stoul(m[1]), start = 0;
    for (size_t n = 1; n < line && start != std::string::npos; ++n) {
        start = text.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return "";
    const size_t column = std::stoul(m[2]);
    const std::string whole = text.substr(start, text.find('\n', start) - start);
    // The column may be one past the last character, where an error at the end of the line is
    // found.
    EXPECT_LE(column, whole.size() + 1) << whole;
    return whole;
}

// A floor of the sample's form, numbered k.
json Floor(int k) {
    // IDs count from 0 and names from 1, so Floor(0) has the ID "F0" and the name "1". The levels
    // are 3000 apart, the height of a floor, so the floors stack without gaps.
    return {{"id", "F" + std::to_string(k)}, {"name", std::to_string(k + 1)}, {"height", 3000}, {"kind", "标准层"},
            {"count", 1}, {"level", 3000 * k}, {"concrete", "C30"}, {"mortar", "M7.5"}, {"drawingFile", "f.dwg"},
            {"remark", ""}, {"changeMark", 0}};
}

TEST(Import, RefusesBadJsonAndWritesNothing) {
    const json sample = Export(vorntest::ExamplePath("office-building.xml"));
    // Columns count from 1: in the trailing comma's text the offending brace is character 21. For
    // the nesting cap, {"file": and its space take 9 columns and the object is level 1, so the
    // bracket in column 10 opens level 2 and the one in column 265 opens level 257, the first
    // beyond 256. Status 1 is for JSON that cannot be taken, 12 and 13 for a history of a later
    // program or CAD platform.
    const std::vector<BadJson> cases = {
        {"trailing comma", "{\"projectName\": \"x\",}", nullptr, 1,
         "line 1, column 21: syntax error while parsing object key - unexpected '}'; expected string literal"},
        {"second line", "{\n  \"floors\": [1 2]\n}", nullptr, 1, "line 2, column 16: syntax error while parsing array - unexpected number literal; expected ']'"},
        {"empty file", "", nullptr, 1, "line 1, column 1: syntax error while parsing value - unexpected end of input"},
        {"number beyond double", "{\"projectName\": 1e400}", nullptr, 1, "number overflow parsing '1e400'"},
        {"not UTF-8", "{\"projectName\": \"\xff\"}", nullptr, 1, "ill-formed UTF-8 byte"},
        {"number as text", "", [](json& j) { j["floors"][2]["height"] = "4800"; }, 1,
         "floors[2].height: expected a number, found a string", "\"height\": \"4800\""},
        {"misspelt key", "", [](json& j) { j["floor"] = j["floors"]; }, 1, "the top level: unknown key \"floor\"",
         "\"floor\": ["},
        {"missing key", "", [](json& j) { j.erase("groundLevels"); }, 1, "missing key \"groundLevels\""},
        {"other edition", "", [](json& j) { j["document"]["projectType"] = "清单版"; }, 1,
         "document.projectType: expected \"定额版\""},
        {"storeys not whole", "", [](json& j) { j["floors"][0]["count"] = 1.5; }, 1,
         "floors[0].count: expected a whole number"},
        {"outside code page 936", "", [](json& j) { j["floors"][0]["remark"] = "😀"; }, 1,
         "floors[0].remark: the text cannot be written in code page 936", "\"remark\": \"😀\""},
        {"control character", "", [](json& j) { j["projectName"] = "a\x01"; }, 1, "projectName: a control character"},
        {"group no element can be named", "", [](json& j) { j["componentDefaultData"][0]["group"] = "1组"; }, 1,
         "componentDefaultData[0].group: \"1组\" cannot be the name of a document element", "\"group\": \"1组\""},
        {"setting no attribute can be named", "", [](json& j) { j["projectSettings"][0]["name"] = "a b"; }, 1,
         "projectSettings[0].name: \"a b\" cannot be the name of a document attribute"},
        {"nesting deeper than the cap", "{\"file\": " + std::string(300, '[') + std::string(300, ']') + "}", nullptr, 1,
         "line 1, column 265: arrays and objects nested deeper than 256"},
        {"key given twice", "{\n  \"a\": {\"x\": 1,\n    \"x\": 2}\n}", nullptr, 1,
         "line 3, column 7: a: the key \"x\" is given twice (first at line 2, column 11)"},
        {"setting given twice", "", [](json& j) { j["projectSettings"].push_back(j["projectSettings"][0]); }, 1,
         "the setting \"建设单位\" is given twice; a document holds a setting once (first at line ", "\"name\": \"建设单位\""},
        {"setting data given twice", "", [](json& j) { j["projectSettingData"].push_back(j["projectSettingData"][1]); }, 1,
         "projectSettingData[10].name: the setting \"", "\"name\": "},
        {"colon in a setting name", "", [](json& j) { j["projectSettings"][0]["name"] = "a:b"; }, 1,
         "projectSettings[0].name: \"a:b\" cannot be the name of a document attribute: a colon", "\"name\": \"a:b\""},
        {"namespace declaration as setting data", "", [](json& j) { j["projectSettingData"][0]["name"] = "xmlns:x"; }, 1,
         "projectSettingData[0].name: \"xmlns:x\" cannot be the name of a document attribute: a colon"},
        {"xmlns as a setting name", "", [](json& j) { j["projectSettings"][0]["name"] = "xmlns"; }, 1,
         "projectSettings[0].name: \"xmlns\" cannot be the name of a document attribute: the name is reserved"},
        {"colon leading a group", "", [](json& j) { j["componentDefaultData"][0]["group"] = ":x"; }, 1,
         "componentDefaultData[0].group: \":x\" cannot be the name of a document element: a colon"},
        {"prefixed record", "", [](json& j) { j["componentDefaultData"][0]["records"][0]["name"] = "a:b"; }, 1,
         "componentDefaultData[0].records[0].name: \"a:b\" cannot be the name of a document element: a colon"},
        {"more floors than a project holds", "",
         [](json& j) {
             j["floors"] = json::array();
             // 1001 is the smallest number over the limit, and the floors are otherwise well
             // formed, so nothing but their number can cause the refusal.
             for (int k = 0; k < 1001; ++k) j["floors"].push_back(Floor(k));
         },
         1, "floors: 1001 floors; a project holds at most 1000", "\"floors\": ["},
        {"history of a later program", "", [](json& j) { j["versionHistory"][2]["version"] = "KA99.0.0"; }, 12,
         "versionHistory: the last version record names a later program version (KA99.0.0, this program KA12.9.0)"},
        {"history of a later CAD platform", "", [](json& j) { j["versionHistory"][2]["cadPlatform"] = "CAD2099"; }, 13,
         "versionHistory: the last version record names a later CAD platform (CAD2099"},
    };
    for (const BadJson& c : cases) {
        SCOPED_TRACE(c.what);
        // New folders for every case, so that what one case leaves behind cannot be blamed on the
        // next.
        vorntest::TempDir dir, scratch;
        std::string text = c.text;
        if (c.edit != nullptr) {
            json j = sample;
            c.edit(j);
            text = j.dump(2);
        }
        vorntest::WriteFile(dir.file("p.json"), text);
        vorntest::ProgramResult r =
            RunVornproj({"--ini-dir", kIniDir, "import", dir.file("p.json"), dir.file("made.xml")}, {{"TMPDIR", scratch.path()}});
        EXPECT_EQ(r.status, c.status) << r.err;
        // The reason must begin with the JSON file's path, since that is the file to be corrected
        // and not the output.
        EXPECT_NE(r.err.find(dir.file("p.json") + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; nothing written\n"), std::string::npos) << r.err;
        if (c.lineHolds != nullptr) {
            // Follows the position in the message back into the text that was written, so a wrong
            // line number fails even when the wording is right.
            EXPECT_NE(NamedLine(r.err, text).find(c.lineHolds), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.out, "");
        ExpectNothingWritten(dir, scratch);
    }
}

// Every existing file of OUT's pair — the document, its archive, the backup of either, also a link that
// names nothing — may be the last copy of an earlier project: import refuses, naming them, and leaves
// them all as they are. OUT must end in ".xml", which the library names the other three after.
TEST(Import, KeepsEveryFileOfAnEarlierPair) {
    const std::vector<std::string> pair = {"made.xml", "made.alqy", "madeback1.xml", "madeback1.alqy"};
    // A string that hides the JSON type of the same name for the rest of this test.
    const std::string json = Export(vorntest::ExamplePath("office-building.xml")).dump();
    // Each file alone, then the three others without the document itself: a missing made.xml must
    // not make the name count as free.
    const std::vector<std::vector<std::string>> earlier = {
        {"made.xml"}, {"made.alqy"}, {"madeback1.xml"}, {"madeback1.alqy"}, {"made.alqy", "madeback1.xml", "madeback1.alqy"}};
    for (const std::vector<std::string>& present : earlier) {
        SCOPED_TRACE(present[0]);
        vorntest::TempDir dir, scratch;
        vorntest::WriteFile(dir.file("p.json"), json);
        std::string names;
        for (const std::string& f : present) {
            vorntest::WriteFile(dir.file(f), "mine: " + f);
            // Builds the list in the order the message gives it, separated by commas, because the
            // message is compared whole below, down to "exists" for one file and "exist" for
            // several.
            names += (names.empty() ? "" : ", ") + dir.file(f);
        }
        vorntest::ProgramResult r =
            RunVornproj({"--ini-dir", kIniDir, "import", dir.file("p.json"), dir.file("made.xml")}, {{"TMPDIR", scratch.path()}});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "vornproj: " + dir.file("made.xml") + ": " + names + (present.size() == 1 ? " exists" : " exist") +
                             "; import makes a new project document and never replaces one, nor its archive or backups\n");
        for (const std::string& f : pair) {
            const bool kept = std::find(present.begin(), present.end(), f) != present.end();
            // Files that were there must keep their contents and the others must not appear.
            // ReadFile gives "" for a file that does not exist, and the next check tells that
            // apart from an empty one.
            EXPECT_EQ(vorntest::ReadFile(dir.file(f)), kept ? "mine: " + f : "") << f;
            EXPECT_EQ(vorntest::FileExists(dir.file(f)), kept) << f;
        }
        EXPECT_TRUE(fs::is_empty(scratch.path()));
    }

    vorntest::TempDir dir, scratch;
    vorntest::WriteFile(dir.file("p.json"), json);
    // The link's target does not exist, so a test that follows links would report the name as
    // free, and a save through it would create a file elsewhere.
    fs::create_symlink(dir.file("elsewhere.alqy"), dir.file("made.alqy"));
    vorntest::ProgramResult dangling =
        RunVornproj({"--ini-dir", kIniDir, "import", dir.file("p.json"), dir.file("made.xml")}, {{"TMPDIR", scratch.path()}});
    EXPECT_EQ(dangling.status, 1);
    EXPECT_NE(dangling.err.find(dir.file("made.alqy") + " exists"), std::string::npos) << dangling.err;
    // symlink_status does not follow links, so this sees anything that was created under the
    // target's name.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.file("elsewhere.alqy"))));

    // A different extension, ".xml" that is not at the end, and no extension at all. These are
    // errors of the command line, hence status 2 rather than 1.
    for (const std::string& out : {dir.file("made.json"), dir.file("made.xml.bak"), dir.file("made")}) {
        vorntest::ProgramResult r = RunVornproj({"--ini-dir", kIniDir, "import", dir.file("p.json"), out}, {{"TMPDIR", scratch.path()}});
        EXPECT_EQ(r.status, 2) << out;
        EXPECT_EQ(r.err, "vornproj: " + out + ": OUT must end in \".xml\": the library names the document's archive and backups "
                         "after it\n");
        EXPECT_FALSE(fs::exists(out));
    }
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// A save that cannot write (its folder is missing) fails with the library's reason and leaves no scratch.
TEST(Import, AFailingSaveIsReported) {
    vorntest::TempDir dir, scratch;
    vorntest::WriteFile(dir.file("p.json"), Export(vorntest::ExamplePath("office-building.xml")).dump());
    const std::string out = dir.file("missing/made.xml");
    vorntest::ProgramResult r =
        RunVornproj({"--ini-dir", kIniDir, "import", dir.file("p.json"), out}, {{"TMPDIR", scratch.path()}});
    EXPECT_EQ(r.status, 1);
    // The JSON is good here, so the message names the output file and the system's reason, unlike
    // a refusal of the input.
    EXPECT_NE(r.err.find(out + ": not written: No such file or directory: " + out), std::string::npos)
        << r.err;
    // The save must not create the missing folder either.
    EXPECT_FALSE(fs::exists(dir.file("missing")));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

// A JSON nested 100,000 deep (200 KB) is refused where its nesting passes the cap, at once and in little
// memory: the run's address space is bounded to 300 MiB. So is one whose error must be found behind 200
// objects with keys of 100 KB each (20 MB), whose paths together would take 2 GB.
TEST(Import, HostileJsonIsRefusedInBoundedMemory) {
    const std::string program = std::string(VORN_BINARY_DIR) + "/tools/vornproj/vornproj";
    json sample = Export(vorntest::ExamplePath("office-building.xml"));
    // A marker to be replaced by hostile JSON below. The key is a valid one, so the damage sits
    // inside an otherwise complete project.
    sample["file"] = "@@";
    const std::string text = sample.dump();
    const size_t hole = text.find("\"@@\"");
    std::string longKeys;
    // Each turn opens one more object inside the last. Two hundred of them and the project around
    // them stay under the nesting cap of 256, so only their size is hostile. The path to depth n
    // holds n keys of 100 KB, and 1 + 2 + … + 200 = 20,100 of them make about 2 GB.
    for (int k = 0; k < 200; ++k) longKeys += "{\"" + std::to_string(k) + std::string(100000, 'k') + "\": ";
    longKeys += "0" + std::string(200, '}');
    struct Case {
        const char* what;
        std::string file;
        const char* error;
    };
    // hole + 4 steps over the marker with its two quotes. In the second case the unknown key comes
    // right after the nested objects, so the reader must get through all of them to find it.
    const std::vector<Case> cases = {
        {"100,000 deep", text.substr(0, hole) + std::string(100000, '[') + std::string(100000, ']') + text.substr(hole + 4),
         "arrays and objects nested deeper than 256; nothing written"},
        {"long keys", text.substr(0, hole) + longKeys + ", \"floor\": 1" + text.substr(hole + 4),
         "the top level: unknown key \"floor\"; nothing written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vorntest::TempDir dir, scratch;
        vorntest::WriteFile(dir.file("p.json"), c.file);
        const std::string errPath = dir.file("err");
        std::vector<std::string> args = {program, "--ini-dir", kIniDir, "import", dir.file("p.json"), dir.file("made.xml")};
        std::vector<char*> argv;
        // argv points into the strings of args, which must therefore live unchanged until execv;
        // the null pointer that ends the list is required by it.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // The program is started by hand and not through RunVornproj, because the memory limit
        // must be set in the child, between fork and exec, and must not touch the test process.
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int null = ::open("/dev/null", O_WRONLY);
            // The setup's exit codes 125, 126 and 127 differ from the expected 1, so a child that
            // never became vornproj cannot pass for a refusal. _exit leaves without running the
            // exit handlers copied from the test process.
            if (err < 0 || null < 0 || ::dup2(err, 2) < 0 || ::dup2(null, 1) < 0) ::_exit(126);
            ::setenv("TMPDIR", scratch.path().c_str(), 1);
#if !defined(__SANITIZE_ADDRESS__)
            // (AddressSanitizer reserves terabytes of address space: its build runs unbounded.)
            const struct rlimit bound { 300ul << 20, 300ul << 20 };
            // The limit outlasts execv and so holds for the program itself: 300 << 20 is
            // 314,572,800 bytes. An allocation beyond it fails instead of using up the machine's
            // memory.
            if (::setrlimit(RLIMIT_AS, &bound) != 0) ::_exit(125);
#endif
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // A run ended by a signal, such as an abort after a failed allocation, is reported as
        // such; its exit status would mean nothing.
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        const std::string err = vorntest::ReadFile(errPath);
        EXPECT_EQ(WEXITSTATUS(status), 1) << err;
        // Only the first 300 characters are shown on a failure, since a message could carry keys
        // of 100 KB.
        EXPECT_NE(err.find(dir.file("p.json") + ": line 1, column "), std::string::npos) << err.substr(0, 300);
        EXPECT_NE(err.find(c.error), std::string::npos) << err.substr(0, 300);
        ExpectNothingWritten(dir, scratch);
    }
}

// The JSON comes also through a pipe: "-" (standard input), /dev/stdin and a named pipe; the pipeline of
// the documentation edits an export with jq on its way into a new document.
TEST(Import, ReadsTheJsonFromAPipe) {
    vorntest::TempDir dir;
    const std::string program = std::string(VORN_BINARY_DIR) + "/tools/vornproj/vornproj";
    const std::string sample = vorntest::ExamplePath("office-building.xml");
    json expected = Export(sample);
    vorntest::WriteFile(dir.file("p.json"), expected.dump(2));
    // The beginning of each command, with both paths in single quotes for the shell; the pipelines
    // add the subcommand and its arguments.
    const std::string v = "'" + program + "' --ini-dir '" + kIniDir + "'";
    // The named pipe's writer runs in the background, because opening a pipe for writing waits
    // until a reader opens it; in the foreground the import after it would never start. The final
    // wait collects that writer before the script ends.
    const struct {
        std::string pipeline;
        bool edited;
    } cases[] = {
        {v + " export '" + sample + "' | jq '.floors[0].name=\"1F\"' | " + v + " import - a.xml", true},
        {"cat p.json | " + v + " import /dev/stdin b.xml", false},
        {"mkfifo f.json && { cat p.json > f.json & } && " + v + " import f.json c.xml && wait", false},
    };
    json floors = expected["floors"];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pipeline);
        // Without pipefail a script's status would be that of the last command only, and a failing
        // export or jq could go unnoticed. The cd lets the pipelines use short names inside the
        // temporary folder.
        vorntest::WriteFile(dir.file("run.sh"), "set -o pipefail\ncd '" + dir.path() + "'\n" + c.pipeline + "\n");
        // Run by bash by name, as std::system uses the plain shell, which need not know pipefail.
        // Output and errors go to files, to be read after the run.
        const std::string command = "bash '" + dir.file("run.sh") + "' >'" + dir.file("out") + "' 2>'" + dir.file("err") + "'";
        const int status = std::system(command.c_str());
        // The status is in the form wait returns, so it must be taken apart before the exit code
        // can be compared with 0.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vorntest::ReadFile(dir.file("err"));
        EXPECT_NE(vorntest::ReadFile(dir.file("out")).find("wrote "), std::string::npos);
    }
    // The edit reaches the document; the rest is the sample's, in the library's floor order.
    const auto byId = [](json list) {
        // Changing a floor's name can change its place in the saved document, so both lists are
        // sorted by ID before they are compared. The list is taken by value and the original keeps
        // its order.
        std::sort(list.begin(), list.end(), [](const json& a, const json& b) { return a["id"] < b["id"]; });
        return list;
    };
    json edited = floors;
    edited[0]["name"] = "1F";
    EXPECT_EQ(byId(Export(dir.file("a.xml"))["floors"]), byId(edited));
    // These two were imported without an edit, so here the order of the floors must be the same as
    // well.
    EXPECT_EQ(Export(dir.file("b.xml"))["floors"], floors);
    EXPECT_EQ(Export(dir.file("c.xml"))["floors"], floors);
    // The import must have read from the pipe and left it in place, not replaced it with an
    // ordinary file.
    EXPECT_TRUE(fs::is_fifo(dir.file("f.json")));
}

}  // namespace
