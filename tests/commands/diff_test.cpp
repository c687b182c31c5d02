// vornproj diff: the differences between two documents section by section, as text and as JSON, with
// diff's exit status: 0 the same, 1 different, 2 trouble.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

extern char** environ;

namespace {

using nlohmann::json;
using vorntest::RunVornproj;

// The empty name yields the examples directory itself, which most runs pass as --ini-dir.
const std::string kIniDir = vorntest::ExamplePath("");
const std::string kSample = vorntest::ExamplePath("office-building.xml");

// A failed export is only recorded here; if the output isn't JSON, parse then throws and the
// calling test fails at that point.
json Export(const std::string& file) {
    vorntest::ProgramResult r = RunVornproj({"--ini-dir", kIniDir, "export", file});
    EXPECT_EQ(r.status, 0) << r.err;
    return json::parse(r.out);
}

// A document made by import from the sample's JSON after edit.
std::string Edited(const vorntest::TempDir& dir, void (*edit)(json&)) {
    // The path runs export, edit, import, so a document made here has also been through the
    // import's own changes, such as the refreshed history record. The result lies in dir, which
    // the caller has to keep for as long as it uses the path.
    json j = Export(kSample);
    edit(j);
    vorntest::WriteFile(dir.file("edited.json"), j.dump());
    vorntest::ProgramResult r = RunVornproj({"--ini-dir", kIniDir, "import", dir.file("edited.json"), dir.file("b.xml")});
    EXPECT_EQ(r.status, 0) << r.err;
    return dir.file("b.xml");
}

// Returns a copy, so the caller can alter the floor without touching the document; an id that
// isn't there gives a JSON null.
json Floor(const json& j, const std::string& id) {
    for (const json& f : j["floors"]) {
        if (f["id"] == id) return f;
    }
    return nullptr;
}

// The shared edit behind the JSON, text, section and colour tests. Their expected values are
// spelled out from the changes made here, so an edit altered or added here has to be followed in
// those tests.
void EditEverySection(json& j) {
    j["projectName"] = "改名";
    j["groundLevels"]["outdoorDesign"] = -300;
    json& floors = j["floors"];
    json basement = Floor(j, "1003");
    // The new floor starts as a copy of 1009 and keeps the fields not set here, so the text test
    // can expect a height and kind that this function never mentions.
    json added = Floor(j, "1009");
    added["id"] = "1010";
    added["name"] = "6";
    added["level"] = 19800;
    for (json& f : floors) {
        if (f["id"] == "1005") f["height"] = 4800, f["remark"] = "大堂";
        // Swapping two names swaps the floors' places: the library sorts by name.
        if (f["id"] == "1006") f["name"] = "3";
        else if (f["id"] == "1007") f["name"] = "2";
    }
    // std::find compares whole floors by value, so it finds 1003 only while the loop above leaves
    // that floor as it was when copied.
    floors.erase(std::find(floors.begin(), floors.end(), basement));
    floors.push_back(added);
    // Settings are reached by position: 0 is 建设单位 and 6 is 计价地区 in the sample. Reordering the
    // sample would edit other entries and break the expected results. The new entry is appended
    // after the erase, so it doesn't shift any index used here.
    j["projectSettings"][0]["value"] = "另一单位";
    j["projectSettings"].erase(j["projectSettings"].begin() + 6);  // 计价地区
    j["projectSettings"].push_back({{"name", "层数"}, {"value", "8"}});
    j["projectSettingData"][3]["value"] = "5-13";
    j["componentDefaultData"][1]["records"][1]["value"] = 700;  // 梁/截面高
    // Component 0 is 柱, so this record is reported as 柱/配筋率, the component's name and the record's
    // name joined by a slash.
    j["componentDefaultData"][0]["records"].push_back({{"name", "配筋率"}, {"value", 1.2}});
}

TEST(Diff, ReportsEverySectionAsJson) {
    vorntest::TempDir dir;
    const std::string b = Edited(dir, EditEverySection);
    vorntest::ProgramResult r = RunVornproj({"--ini-dir", kIniDir, "diff", kSample, b, "--json"});
    // An assertion that stops the test, since with status 2 there would be no JSON to parse.
    ASSERT_EQ(r.status, 1) << r.err;
    json d = json::parse(r.out);
    EXPECT_EQ(d["same"], false);
    EXPECT_EQ(d["projectName"], json({{"a", "滨江路综合办公楼"}, {"b", "改名"}}));
    EXPECT_EQ(d["groundLevels"]["outdoorDesign"], json({{"a", -450}, {"b", -300}}));
    // The natural level was not edited and is still listed, with equal values on both sides.
    EXPECT_EQ(d["groundLevels"]["natural"], json({{"a", -750}, {"b", -750}}));

    const json& floors = d["floors"];
    ASSERT_EQ(floors["added"].size(), 1u);
    EXPECT_EQ(floors["added"][0]["id"], "1010");
    EXPECT_EQ(floors["added"][0]["level"], 19800);
    ASSERT_EQ(floors["removed"].size(), 1u);
    EXPECT_EQ(floors["removed"][0]["id"], "1003");
    // The array is compared whole, so nothing else may be reported: the 300 added to the height of
    // 1005 must not turn up as a changed level on another floor.
    EXPECT_EQ(floors["changed"], json::parse(R"([
        {"id": "1005", "fields": [{"field": "height", "a": 4500, "b": 4800},
                                  {"field": "remark", "a": "大堂及商业", "b": "大堂"}]},
        {"id": "1006", "fields": [{"field": "name", "a": "2", "b": "3"}]},
        {"id": "1007", "fields": [{"field": "name", "a": "3", "b": "2"}]}])"));
    // Only floors present in both documents take part, so the removed 1003 and the added 1010 are
    // absent. After the swap 1007 is named 2 and 1006 is named 3, which puts 1007 first in b.
    EXPECT_EQ(floors["order"], json::parse(R"({"a": ["1001", "1002", "1005", "1006", "1007", "1008", "1009"],
                                                "b": ["1001", "1002", "1005", "1007", "1006", "1008", "1009"]})"));

    EXPECT_EQ(d["projectSettings"], json::parse(R"({
        "added": [{"name": "层数", "value": "8"}],
        "removed": [{"name": "计价地区", "value": "浙江"}],
        "changed": [{"name": "建设单位", "a": "滨江置业有限公司", "b": "另一单位"}]})"));
    EXPECT_EQ(d["projectSettingData"]["changed"], json::parse(R"([{"name": "当前定额编号", "a": "5-12", "b": "5-13"}])"));
    EXPECT_EQ(d["componentDefaultData"], json::parse(R"({
        "added": [{"record": "柱/配筋率", "value": 1.2}],
        "removed": [],
        "changed": [{"record": "梁/截面高", "a": 650, "b": 700}]})"));
    // The import's open refreshed the last record's time.
    ASSERT_EQ(d["versionHistory"]["changed"].size(), 1u);
    EXPECT_EQ(d["versionHistory"]["changed"][0]["index"], 3);
    EXPECT_EQ(d["versionHistory"]["added"], json::array());
}

TEST(Diff, ReadableText) {
    vorntest::TempDir dir;
    const std::string b = Edited(dir, EditEverySection);
    vorntest::ProgramResult r = RunVornproj({"--ini-dir", kIniDir, "diff", kSample, b});
    ASSERT_EQ(r.status, 1) << r.err;
    // Each fragment is searched for anywhere in the output, so neither the order of the sections
    // nor the text between fragments is checked. A leading newline ties a fragment to the start of
    // a line, and one ending in a comma leaves the rest of its line open.
    for (const std::string& line : std::vector<std::string>{
             "--- " + kSample + "\n+++ " + b + "\n",
             "\nProject name: 滨江路综合办公楼 → 改名\n",
             "\nGround levels\n  outdoor design ground level: -450 → -300\n",
             "\n  added    1010: Name 6, Height 3600, Kind 屋面层, Storeys 1, Level 19800,",
             "\n  removed  1003: Name -1,",
             "\n  changed  1005: Height 4500 → 4800; Remark 大堂及商业 → 大堂\n",
             "\n  order    1001 1002 1005 1006 1007 1008 1009 → 1001 1002 1005 1007 1006 1008 1009\n",
             "\nProject settings (工程设置)\n  added    层数 = 8\n  removed  计价地区 (was 浙江)\n"
             "  changed  建设单位: 滨江置业有限公司 → 另一单位\n",
             "\n  changed  梁/截面高: 650 → 700\n",
             "\nVersion history, as stored in the files\n  changed  record 3: ",
         }) {
        EXPECT_NE(r.out.find(line), std::string::npos) << "missing:\n" << line << "\nin:\n" << r.out;
    }
}

TEST(Diff, TheSameProjectIsStatusZeroWithNothingToShow) {
    vorntest::TempDir dir;
    vorntest::WriteFile(dir.file("copy.xml"), vorntest::ReadFile(kSample));
    // The two paths differ while the contents are equal, so the file names alone must not count as
    // a difference.
    vorntest::ProgramResult r = RunVornproj({"--ini-dir", kIniDir, "diff", kSample, dir.file("copy.xml")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    r = RunVornproj({"--ini-dir", kIniDir, "diff", "--json", kSample, dir.file("copy.xml")});
    EXPECT_EQ(r.status, 0) << r.err;
    // Unlike the text form, which prints nothing for equal documents, JSON output still holds an
    // object saying so.
    EXPECT_EQ(json::parse(r.out)["same"], true);
}

// Each side shows its own file: a document without ground levels or name is not given the first one's.
TEST(Diff, EachSideStartsFresh) {
    vorntest::ProgramResult r =
        RunVornproj({"--ini-dir", kIniDir, "diff", "--json", vorntest::FixturePath("basic.xml"), vorntest::FixturePath("no_levels.xml")});
    ASSERT_EQ(r.status, 1) << r.err;
    json d = json::parse(r.out);
    // Values carried over from the first document would show here as b -300 and, for the natural
    // level, -500.
    EXPECT_EQ(d["groundLevels"]["outdoorDesign"], json({{"a", -300}, {"b", -450}}));
    EXPECT_EQ(d["groundLevels"]["natural"], json({{"a", -500}, {"b", -600}}));
}

TEST(Diff, TroubleIsStatusTwo) {
    vorntest::TempDir dir;
    // The option cases mostly pass the sample against itself, which would otherwise end with
    // status 0, so the 2 can only come from the option. Each error is a part of the expected
    // message, not the whole of it.
    const struct {
        std::vector<std::string> args;
        const char* error;
    } cases[] = {
        {{"diff", kSample, dir.file("missing.xml")}, "not opened (0): the file does not exist"},
        {{"diff", vorntest::FixturePath("bill_edition.xml"), kSample}, "only 定额版 documents open here"},
        {{"diff", kSample}, "diff needs A B"},
        {{"diff", kSample, kSample, "--colour"}, "unknown option '--colour' for diff; did you mean '--color'?"},
        {{"diff", kSample, kSample, "--color=sometimes"}, "--color takes auto, always or never, not 'sometimes'"},
        {{"diff", kSample, kSample, "--only", "floors,level"}, "--only: 'level' is not a section (the sections: projectName,"},
        {{"diff", kSample, kSample, "--only=flors"}, "did you mean 'floors'?"},
        {{"diff", kSample, kSample, "--only", "versionHistory", "--ignore-history"}, "--ignore-history leaves out"},
        {{"diff", kSample, kSample, "-q", "--json"}, "--brief and --json exclude each other"},
    };
    for (const auto& c : cases) {
        // No --ini-dir is given, and RunVornproj drops VORNPROJ_INI_DIR, so these errors have to
        // appear without either.
        vorntest::ProgramResult r = RunVornproj(c.args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
        // Trouble leaves standard output empty, so a caller never takes half a result for a diff.
        EXPECT_EQ(r.out, "");
    }
}

// A plain save after an open changes the history's time stamp and nothing else: --ignore-history
// shows the two as the same.
TEST(Diff, IgnoreHistoryOfAPlainResaveIsTheSame) {
    vorntest::TempDir dir;
    const std::string copy = dir.file("office.xml");
    vorntest::WriteFile(copy, vorntest::ReadFile(kSample));
    // The .alqy file goes beside the XML under the same stem, as the pair stands in the examples.
    vorntest::WriteFile(dir.file("office.alqy"), vorntest::ReadFile(vorntest::ExamplePath("office-building.alqy")));
    // The plain save through the command line: the floors it holds, handed back.
    vorntest::ProgramResult floors = RunVornproj({"--ini-dir", kIniDir, "floors", copy, "-o", dir.file("f.csv")});
    ASSERT_EQ(floors.status, 0) << floors.err;
    ASSERT_EQ(RunVornproj({"--ini-dir", kIniDir, "set-floors", copy, dir.file("f.csv")}).status, 0);
    // Guards the test itself: had the save left the bytes unchanged, the comparison with
    // --ignore-history would succeed without proving anything.
    ASSERT_NE(vorntest::ReadFile(copy), vorntest::ReadFile(kSample));

    vorntest::ProgramResult plain = RunVornproj({"--ini-dir", kIniDir, "diff", kSample, copy});
    EXPECT_EQ(plain.status, 1);
    EXPECT_NE(plain.out.find("\nVersion history, as stored in the files\n  changed  record 3: "), std::string::npos)
        << plain.out;
    vorntest::ProgramResult ignoring = RunVornproj({"--ini-dir", kIniDir, "diff", kSample, copy, "--ignore-history"});
    EXPECT_EQ(ignoring.status, 0) << ignoring.out << ignoring.err;
    EXPECT_EQ(ignoring.out, "");
    vorntest::ProgramResult asJson = RunVornproj({"--ini-dir", kIniDir, "diff", "--json", "--ignore-history", kSample, copy});
    EXPECT_EQ(asJson.status, 0);
    json d = json::parse(asJson.out);
    EXPECT_EQ(d["same"], true);
    // An ignored section is left out of the JSON altogether, not written as an empty one.
    EXPECT_FALSE(d.contains("versionHistory"));
}

TEST(Diff, OnlyTheChosenSectionsAndBriefAnswers) {
    vorntest::TempDir dir;
    const std::string b = Edited(dir, EditEverySection);
    // The unfiltered diff is the reference: a section picked by --only must come out just as it
    // does here.
    const json whole = json::parse(RunVornproj({"--ini-dir", kIniDir, "diff", kSample, b, "--json"}).out);

    // The list has a space after its comma and names floors first; the space is accepted, and the
    // output keeps its own order of sections, with groundLevels before floors.
    vorntest::ProgramResult r = RunVornproj({"--ini-dir", kIniDir, "diff", kSample, b, "--json", "--only", "floors, groundLevels"});
    EXPECT_EQ(r.status, 1);
    json d = json::parse(r.out);
    // Plain json sorts its keys, so the order in which they were written can only be seen through
    // ordered_json.
    const nlohmann::ordered_json ordered = nlohmann::ordered_json::parse(r.out);
    std::vector<std::string> keys;  // in the order written
    for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"a", "b", "same", "groundLevels", "floors"}));
    EXPECT_EQ(d["floors"], whole["floors"]);
    EXPECT_EQ(d["groundLevels"], whole["groundLevels"]);

    r = RunVornproj({"--ini-dir", kIniDir, "diff", kSample, b, "--only=projectSettings"});
    EXPECT_EQ(r.status, 1);
    // The whole output is compared, which also shows that no other section is printed although
    // others differ.
    EXPECT_EQ(r.out, "--- " + kSample + "\n+++ " + b +
                         "\nProject settings (工程设置)\n  added    层数 = 8\n  removed  计价地区 (was 浙江)\n"
                         "  changed  建设单位: 滨江置业有限公司 → 另一单位\n");
    // The edition and the document version are the same in both: that section alone is the same.
    r = RunVornproj({"--ini-dir", kIniDir, "diff", kSample, b, "--only", "document"});
    // The exit status speaks for the chosen sections only: these files differ elsewhere and still
    // give 0.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");

    r = RunVornproj({"--ini-dir", kIniDir, "diff", kSample, b, "-q"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Files " + kSample + " and " + b + " differ\n");
    r = RunVornproj({"--ini-dir", kIniDir, "diff", kSample, kSample, "--brief"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    r = RunVornproj({"--ini-dir", kIniDir, "diff", kSample, b, "--brief", "--only", "document"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
}

// Runs vornproj with standard output on a terminal (a pseudo-terminal), NO_COLOR set to noColor or
// taken out of the environment; what the terminal received.
std::string OnATerminal(const std::vector<std::string>& args, const char* noColor) {
    // RunVornproj sends standard output to a file, so colour chosen for a terminal can't be seen
    // through it; hence a separate way to start the program.
    const std::string program = std::string(VORN_BINARY_DIR) + "/tools/vornproj/vornproj";
    std::vector<std::string> all = {program};
    all.insert(all.end(), args.begin(), args.end());
    // TERM is fixed, so the outcome doesn't depend on the terminal the tests are started from.
    std::vector<std::string> vars = {"TERM=xterm"};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string var(*e);
        const std::string name = var.substr(0, var.find('='));
        if (name != "NO_COLOR" && name != "TERM" && name != "VORNPROJ_INI_DIR") vars.push_back(var);
    }
    if (noColor != nullptr) vars.push_back(std::string("NO_COLOR=") + noColor);
    // The argument and environment arrays are finished before the fork, which leaves the child
    // nothing to do but call execve.
    std::vector<char*> argv, envp;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    int master = -1;
    // In the child, forkpty makes the new terminal standard input, output and error, so error
    // messages end up in the returned text as well. The terminal may also turn each newline into a
    // carriage return and newline, so a search in that text should not span a line end.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return std::string();
    }
    if (pid == 0) {
        execve(program.c_str(), argv.data(), envp.data());
        // Reached only when execve fails. _exit skips the exit handlers and stream buffers
        // inherited from the test process, and 127 fails the status check below.
        _exit(127);
    }
    std::string out;
    char buffer[4096];
    // Reading comes before waitpid, because a child with more output than the terminal buffers
    // would block while the parent waited for it to end. On Linux the read fails with EIO once the
    // child's side is closed, so an error ends the loop just as 0 does.
    for (ssize_t n; (n = read(master, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<size_t>(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(master);
    // The status has to be 1, so this helper suits only a diff of documents that differ.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << out;
    return out;
}

TEST(Diff, ColourOnATerminalOrWhenAsked) {
    vorntest::TempDir dir;
    const std::string b = Edited(dir, EditEverySection);
    const std::vector<std::string> diff = {"--ini-dir", kIniDir, "diff", kSample, b};
    // Works on a copy of the base arguments, so options from one run don't leak into the next.
    const auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> args = diff;
        args.insert(args.end(), extra.begin(), extra.end());
        return args;
    };
    const std::string red = "\033[31m", green = "\033[32m", bold = "\033[1m", reset = "\033[m";

    // An explicit --color=always wins over NO_COLOR.
    const std::string always = RunVornproj(with({"--color=always"}), {{"NO_COLOR", "1"}}).out;
    EXPECT_NE(always.find(bold + "--- " + kSample + reset + "\n"), std::string::npos) << always;
    // In a changed line only the two values are coloured, the old one red and the new one green,
    // while an added or removed entry is coloured as a whole line.
    EXPECT_NE(always.find("outdoor design ground level: " + red + "-450" + reset + " → " + green + "-300" + reset + "\n"),
              std::string::npos)
        << always;
    EXPECT_NE(always.find(red + "  removed  计价地区 (was 浙江)" + reset + "\n"), std::string::npos) << always;
    const std::string plain = RunVornproj(diff).out;
    EXPECT_EQ(plain.find('\033'), std::string::npos);
    // Without the escapes the coloured text is the plain text.
    EXPECT_EQ(std::regex_replace(always, std::regex("\033\\[[0-9]*m"), ""), plain);
    EXPECT_EQ(RunVornproj(with({"--color=never"})).out, plain);
    EXPECT_EQ(RunVornproj(with({"--color"})).out, plain);  // auto, and standard output is a file

    const std::string terminal = OnATerminal(with({}), nullptr);
    EXPECT_NE(terminal.find(red), std::string::npos) << terminal;
    // With no --color option, a NO_COLOR that holds a value turns colour off even on a terminal.
    EXPECT_EQ(OnATerminal(with({}), "1").find('\033'), std::string::npos);
    EXPECT_EQ(OnATerminal(with({"--color=never"}), nullptr).find('\033'), std::string::npos);
    EXPECT_NE(OnATerminal(with({"--color=auto"}), "").find(red), std::string::npos);  // an empty NO_COLOR is unset
    // JSON is never coloured.
    EXPECT_EQ(RunVornproj(with({"--json", "--color=always"})).out.find('\033'), std::string::npos);
}

}  // namespace
