// vornproj import: export → import → export gives the same JSON but for what an open and a save add to
// the history; bad JSON is refused with where and what, and nothing is written.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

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

const std::string kIniDir = vorntest::ExamplePath("");
const std::string kProgramVersion = "KA12.9.0";  // examples/vorninfo.ini

json Export(const std::string& file) {
    vorntest::ProgramResult r = RunVornproj({"--ini-dir", kIniDir, "export", file});
    EXPECT_EQ(r.status, 0) << file << ": " << r.err;
    return json::parse(r.out);
}

// The history as the plain save writes it: "CreateRecord" then "EditRecord", a record without a
// version attribute under "Version".
json AsSaved(json history) {
    for (size_t i = 0; i < history.size(); ++i) {
        history[i]["element"] = i == 0 ? "CreateRecord" : "EditRecord";
        if (history[i]["versionAttribute"] == "") history[i]["versionAttribute"] = "Version";
    }
    return history;
}

// What the open of the import adds: the last record's time refreshed, or one record of this program.
void ExpectOpeningRecorded(const json& before, const json& after) {
    static const std::regex kTime(R"(\d{4}-\d{1,2}-\d{1,2} \d{1,2}：\d{1,2})");
    ASSERT_FALSE(after.empty());
    const json& last = after.back();
    EXPECT_TRUE(std::regex_match(last["lastOpenTime"].get<std::string>(), kTime)) << last;
    json expected = AsSaved(before);
    if (after.size() == before.size()) {
        expected.back()["lastOpenTime"] = last["lastOpenTime"];
        EXPECT_EQ(after, expected);
    } else {
        ASSERT_EQ(after.size(), before.size() + 1) << after;
        EXPECT_EQ(json(after.begin(), after.end() - 1), expected);
        EXPECT_EQ(last["versionAttribute"], "Version");
        EXPECT_EQ(last["version"], kProgramVersion);
        EXPECT_EQ(last["cadPlatform"], "CAD2002");
    }
}

class ImportRoundTrip : public testing::TestWithParam<std::string> {};

TEST_P(ImportRoundTrip, ExportImportExportKeepsTheProject) {
    vorntest::TempDir dir;
    const std::string source = GetParam().find('/') == std::string::npos ? vorntest::FixturePath(GetParam()) : GetParam();
    json first = Export(source);
    vorntest::WriteFile(dir.file("p.json"), first.dump(2));
    const std::string out = dir.file("made.xml");
    vorntest::ProgramResult r = RunVornproj({"--ini-dir", kIniDir, "import", dir.file("p.json"), out});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(vorntest::FileExists(dir.file("made.alqy")));

    json second = Export(out);
    EXPECT_EQ(second["file"], out);
    EXPECT_EQ(second["document"]["version"], "12.9.0");  // what every plain save writes
    ExpectOpeningRecorded(first["versionHistory"], second["versionHistory"]);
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
    for (const char* name : {"made.xml", "made.alqy", "madeback1.xml", "madeback1.alqy"}) {
        EXPECT_FALSE(vorntest::FileExists(dir.file(name))) << name;
    }
    EXPECT_TRUE(fs::is_empty(scratch.path())) << "scratch left in " << scratch.path();
}

struct BadJson {
    const char* what;
    std::string text;  // the JSON, or "" to edit the sample's
    void (*edit)(json&);
    int status;
    const char* error;  // a part of the one-line reason
    const char* lineHolds = nullptr;  // what the line the reason names holds
};

// The line of text that a reason's "line N, column M" names ("" when it names none).
std::string NamedLine(const std::string& err, const std::string& text) {
    std::smatch m;
    if (!std::regex_search(err, m, std::regex(R"(: line (\d+), column (\d+): )"))) return "";
    size_t line = std::stoul(m[1]), start = 0;
    for (size_t n = 1; n < line && start != std::string::npos; ++n) {
        start = text.find('\n', start);
        if (start != std::string::npos) ++start;
    }
    if (start == std::string::npos) return "";
    const size_t column = std::stoul(m[2]);
    const std::string whole = text.substr(start, text.find('\n', start) - start);
    EXPECT_LE(column, whole.size() + 1) << whole;
    return whole;
}

TEST(Import, RefusesBadJsonAndWritesNothing) {
    const json sample = Export(vorntest::ExamplePath("office-building.xml"));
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
        {"history of a later program", "", [](json& j) { j["versionHistory"][2]["version"] = "KA99.0.0"; }, 12,
         "versionHistory: the last version record names a later program version (KA99.0.0, this program KA12.9.0)"},
        {"history of a later CAD platform", "", [](json& j) { j["versionHistory"][2]["cadPlatform"] = "CAD2099"; }, 13,
         "versionHistory: the last version record names a later CAD platform (CAD2099"},
    };
    for (const BadJson& c : cases) {
        SCOPED_TRACE(c.what);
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
        EXPECT_NE(r.err.find(dir.file("p.json") + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("; nothing written\n"), std::string::npos) << r.err;
        if (c.lineHolds != nullptr) {
            EXPECT_NE(NamedLine(r.err, text).find(c.lineHolds), std::string::npos) << r.err;
        }
        EXPECT_EQ(r.out, "");
        ExpectNothingWritten(dir, scratch);
    }
}

TEST(Import, NeverReplacesAnExistingDocument) {
    vorntest::TempDir dir, scratch;
    vorntest::WriteFile(dir.file("p.json"), Export(vorntest::ExamplePath("office-building.xml")).dump());
    vorntest::WriteFile(dir.file("made.xml"), "mine");
    vorntest::ProgramResult r =
        RunVornproj({"--ini-dir", kIniDir, "import", dir.file("p.json"), dir.file("made.xml")}, {{"TMPDIR", scratch.path()}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("exists; import makes a new project document and never replaces one"), std::string::npos) << r.err;
    EXPECT_EQ(vorntest::ReadFile(dir.file("made.xml")), "mine");
    EXPECT_FALSE(vorntest::FileExists(dir.file("made.alqy")));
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
    EXPECT_NE(r.err.find(out + ": not written: No such file or directory: " + out), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(dir.file("missing")));
    EXPECT_TRUE(fs::is_empty(scratch.path()));
}

}  // namespace
