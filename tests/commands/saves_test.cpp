// The saving commands (import, convert, set-floors) never write what could not be read: a vorninfo.ini
// whose open or read fails (the platform's fault seam, armed in the program through VORNPROJ_FILE_FAULT)
// never becomes a version record "error", and a companion archive that is there but cannot be read is
// never replaced.
#include <gtest/gtest.h>

#include <CraftedZip.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ProgramRun.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;
using vorntest::RunVornproj;

// Every regular file under folder (relative name → bytes).
std::map<std::string, std::string> FolderFiles(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (e.is_regular_file()) files[fs::relative(e.path(), folder).string()] = vorntest::ReadFile(e.path().string());
    }
    return files;
}

// The calls of the platform's seam a run counted, as the program lists them with VORNPROJ_FILE_FAULT.
std::vector<std::string> CountedCalls(const std::string& err) {
    static const std::regex kLine(R"(vornproj: file call (\d+): (.*))");
    std::vector<std::string> calls;
    std::istringstream in(err);
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, kLine)) calls.push_back(m[2]);
    }
    return calls;
}

// A project (the sample with its archive and backups), the CSV of its floors and its JSON, in a folder
// of their own.
class SavesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        vorntest::ProgramResult r = RunVornproj({"export", Doc(), "--output", dir.file("in.json")});
        ASSERT_EQ(r.status, 0) << r.err;
        vorntest::WriteFile(dir.file("floors.csv"),
                            "id,name,height,kind,count,level,concrete,mortar,file,remark,mark\n"
                            "1,1,3300,,1,0,C30,M7.5,f1.dwg,,0\n");
    }
    // The project files as they were, whatever a run did to them.
    void Reset() {
        fs::copy_file(vorntest::ExamplePath("office-building.xml"), Doc(), fs::copy_options::overwrite_existing);
        fs::copy_file(vorntest::ExamplePath("office-building.alqy"), dir.file("p.alqy"),
                      fs::copy_options::overwrite_existing);
        vorntest::WriteFile(dir.file("pback1.xml"), "the last good copy");
        vorntest::WriteFile(dir.file("pback1.alqy"), "the last good archive");
        for (const char* name : {"out.xml", "out.alqy", "outback1.xml", "outback1.alqy"}) fs::remove(dir.file(name));
    }
    std::string Doc() const { return dir.file("p.xml"); }

    vorntest::TempDir dir;
};

// EIO at each open and read of vorninfo.ini, the program's own check and the library's reads alike: the
// command stops with the system's reason, no file is written, and no file anywhere carries "error".
TEST_F(SavesTest, UnreadableVersionFileStopsEverySaveWithoutAnErrorRecord) {
    const std::vector<std::vector<std::string>> commands = {
        {"import", dir.file("in.json"), dir.file("out.xml")},
        {"convert", Doc(), dir.file("out.xml"), "--edition", "1"},
        {"set-floors", Doc(), dir.file("floors.csv")},
    };
    const std::map<std::string, std::string> before = FolderFiles(dir.path());
    for (const std::vector<std::string>& args : commands) {
        SCOPED_TRACE(args[0]);
        vorntest::ProgramResult counted = RunVornproj(args, {{"VORNPROJ_FILE_FAULT", "0:0"}});
        ASSERT_EQ(counted.status, 0) << counted.err;
        const std::vector<std::string> calls = CountedCalls(counted.err);
        std::vector<size_t> onIni;
        for (size_t i = 0; i < calls.size(); ++i) {
            if (calls[i].find("/vorninfo.ini") != std::string::npos && calls[i].rfind("close ", 0) != 0) {
                onIni.push_back(i + 1);
            }
        }
        // The program's own check (probe and profile), then the library's read at the open, and the
        // save for another edition's own.
        EXPECT_GE(onIni.size(), args[0] == "convert" ? 12u : 9u) << counted.err;
        for (size_t n : onIni) {
            SCOPED_TRACE("EIO at call " + std::to_string(n) + ": " + calls[n - 1]);
            Reset();
            vorntest::ProgramResult r =
                RunVornproj(args, {{"VORNPROJ_FILE_FAULT", std::to_string(n) + ":" + std::to_string(EIO)}});
            EXPECT_NE(r.status, 0);
            EXPECT_NE(r.err.find("vorninfo.ini"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find(std::strerror(EIO)), std::string::npos) << r.err;
            EXPECT_EQ(r.err.find("has no UpVersion"), std::string::npos) << r.err;
            for (const auto& [name, bytes] : FolderFiles(dir.path())) {
                EXPECT_EQ(bytes.find("Version=\"error\""), std::string::npos) << name;
                EXPECT_EQ(bytes.find("Version=\"KBror\""), std::string::npos) << name;
            }
            EXPECT_EQ(FolderFiles(dir.path()), before);
        }
        // Unfaulted, the command writes.
        Reset();
        vorntest::ProgramResult done = RunVornproj(args);
        EXPECT_EQ(done.status, 0) << done.err;
        EXPECT_NE(FolderFiles(dir.path()), before);
        Reset();
    }
}

// A companion archive that is truncated, or whose component list is beyond its cap: set-floors and
// convert stop before saving, naming the archive, and every file of the pair stays as it was.
TEST_F(SavesTest, AnUnreadableArchiveIsNeverReplaced) {
    const std::string sample = vorntest::ReadFile(vorntest::ExamplePath("office-building.alqy"));
    const struct {
        const char* what;
        std::string archive;
        const char* libraryMessage;  // what the component says at the open, "" for nothing
    } cases[] = {
        {"truncated", sample.substr(0, sample.size() / 2), ""},
        {"its list beyond the cap", vorntest::MakeZip({vorntest::ZerosMember("Items.xml", (64u << 20) + 1)}),
         " 中的构件列表超过 64 MB，未读取"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"set-floors", Doc(), dir.file("floors.csv")},
              std::vector<std::string>{"convert", Doc(), dir.file("out.xml"), "--edition", "0"}}) {
            SCOPED_TRACE(args[0]);
            Reset();
            vorntest::WriteFile(dir.file("p.alqy"), c.archive);
            const std::map<std::string, std::string> before = FolderFiles(dir.path());
            vorntest::ProgramResult r = RunVornproj(args);
            EXPECT_EQ(r.status, 1);
            std::string expected;
            if (*c.libraryMessage != '\0') expected = "vornproj: message: " + dir.file("p.alqy") + c.libraryMessage + "\n";
            expected += "vornproj: " + dir.file("p.alqy") +
                        ": the companion archive is there but its calculation items could not be read; nothing "
                        "saved, so that it is not replaced\n";
            EXPECT_EQ(r.err, expected);
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(FolderFiles(dir.path()), before);
        }
    }
    // Without an archive the command line's own component list is used, and the save writes one.
    Reset();
    fs::remove(dir.file("p.alqy"));
    vorntest::ProgramResult r = RunVornproj({"set-floors", Doc(), dir.file("floors.csv")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_regular_file(dir.file("p.alqy")));
}

}  // namespace
