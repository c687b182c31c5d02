// Saves that fail on the way to disk, and a save killed half way: the previous files stay whole, the
// project stays modified, COM is undone, and the document always opens.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <thread>

#include <KestunMember.h>

#include "FileOpsTestUtil.h"

namespace {

using namespace fileopstest;
using vorntest::G;
namespace fs = std::filesystem;

class FaultsTest : public ProjectTest {
protected:
    // Opens the basic fixture as file as and saves it once, so a document and both backups exist.
    void SavedProject(const std::string& as) {
        OpenFixture("basic.xml", as);
        CFVornEngData::SetEngName(G("存过"));
        ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
        tovrel::ClearCalls();
    }

    struct Snapshot {
        std::string doc, docBackup, archiveBackup;
        bool operator==(const Snapshot& o) const {
            return doc == o.doc && docBackup == o.docBackup && archiveBackup == o.archiveBackup;
        }
    };
    Snapshot Take(const std::string& base) const {
        return Snapshot{File(base + ".xml"), File(base + "back1.xml"), File(base + "back1.alqy")};
    }

    // True when a save with the component clean still writes: the project's modified flag is set.
    bool StillModified(const CString& path) {
        tovrel::SetSaveFlag(false);
        tovrel::ClearCalls();
        EXPECT_TRUE(CFVornEngData::SaveVornFile(path));
        std::vector<std::string> ops = Ops(tovrel::TakeCalls());
        return ops == std::vector<std::string>{"GetComponent", "SaveAll", "Get_save_flag"};
    }
};

TEST_F(FaultsTest, SaveIntoAMissingFolderRaisesAndKeepsTheOldFiles) {
    SavedProject("p.xml");
    Snapshot before = Take("p");
    CFVornEngData::SetEngName(G("失败"));

    try {
        CFVornEngData::SaveVornFile(dir.gbk("missing/p.xml"));
        ADD_FAILURE() << "saved into a missing folder";
    } catch (const _com_error& e) {
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND), e.Error());
        EXPECT_EQ("No such file or directory: " + dir.file("missing/p.xml"), U(static_cast<const char*>(e.Description())));
    }
    EXPECT_EQ(vorntest::kMainComDepth, ComInitializeDepth());
    EXPECT_EQ(std::vector<std::string>{"GetComponent"}, Ops(tovrel::TakeCalls()));
    EXPECT_TRUE(before == Take("p"));
    EXPECT_FALSE(Exists("missing"));

    EXPECT_TRUE(StillModified(dir.gbk("p.xml")));
    EXPECT_EQ("失败", LoadTree(dir.file("p.xml")).Attr("ProjName"));
}

// A project whose files the user may write, in a folder that refuses a new file: a read-only folder,
// and (as root, who can make the files another user's) a sticky folder. The document, the archive and
// both backups are saved in place: the save succeeds without a message, each file holds the new content
// (the same file, its bits kept) and nothing else is left. Run as an unprivileged user (root drops to
// one in a child process).
TEST_F(FaultsTest, SaveWhereTheFolderRefusesANewFileWritesEveryFileInPlace) {
    vorntest::OpenForOthers(dir.path());
    std::vector<std::pair<std::string, mode_t>> folders = {{"ro", 0555}};
    if (geteuid() == 0) folders.push_back({"sticky", 01777});  // root's files: another user's to the child
    const std::vector<std::string> files = {"p.xml", "p.alqy", "pback1.xml", "pback1.alqy"};
    std::map<std::string, ino_t> inodes;
    for (const auto& [folder, mode] : folders) {
        fs::create_directory(dir.file(folder));
        SavedProject(folder + "/p.xml");
        for (const std::string& f : files) {
            const std::string path = dir.file(folder + "/" + f);
            ASSERT_EQ(0, chmod(path.c_str(), 0666));
            struct stat st;
            ASSERT_EQ(0, stat(path.c_str(), &st));
            inodes[path] = st.st_ino;
        }
        ASSERT_EQ(0, chmod(dir.file(folder).c_str(), mode));
    }

    // The child's codes, per folder (10 apart): 1 not opened, 2 raised, 3 returned false, 4 a message.
    const int code = vorntest::RunUnprivileged([&] {
        int base = 0;
        for (const auto& [folder, mode] : folders) {
            if (CFVornEngData::OpenVornFile(dir.gbk(folder + "/p.xml"), false) != 1) return base + 1;
            log.clear();
            tovrel::SetComponents({CString("C-in-place")});
            CFVornEngData::SetEngName(G("就地"));
            try {
                if (!CFVornEngData::SaveVornFile(CString())) return base + 3;
            } catch (const _com_error&) {
                return base + 2;
            }
            if (!log.messages().empty()) return base + 4;
            base += 10;
        }
        return 0;
    });
    for (const auto& [folder, mode] : folders) chmod(dir.file(folder).c_str(), 0755);
    if (code == vorntest::kCannotDropPrivileges) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(0, code);
    for (const auto& [folder, mode] : folders) {
        SCOPED_TRACE(folder);
        std::vector<std::string> entries;
        for (const auto& e : fs::directory_iterator(dir.file(folder))) entries.push_back(e.path().filename().string());
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ((std::vector<std::string>{"p.alqy", "p.xml", "pback1.alqy", "pback1.xml"}), entries);
        EXPECT_EQ("就地", LoadTree(dir.file(folder + "/p.xml")).Attr("ProjName"));
        EXPECT_EQ(File(folder + "/p.xml"), File(folder + "/pback1.xml"));
        EXPECT_EQ(File(folder + "/p.alqy"), File(folder + "/pback1.alqy"));
        std::string items;  // the archive of this save
        EXPECT_EQ(kestun::MemberRead::Read,
                  kestun::ReadArchiveMember(dir.gbk(folder + "/p.alqy"), "Items.xml", 1 << 20, items));
        EXPECT_NE(std::string::npos, items.find("C-in-place"));
        for (const std::string& f : files) {
            const std::string path = dir.file(folder + "/" + f);
            struct stat st;
            ASSERT_EQ(0, stat(path.c_str(), &st));
            EXPECT_EQ(inodes[path], st.st_ino) << f;
            EXPECT_EQ(0666u, st.st_mode & 07777) << f;
        }
    }
}

// Root saves in a folder where another user planted links: at each derived name (both backups, the
// archive) they are replaced by regular files, their targets untouched; at the named document the save
// is refused with access denied and nothing is written anywhere.
TEST_F(FaultsTest, LinksAnotherUserPlantedNeverTurnARootSaveAgainstTheirTargets) {
    if (geteuid() != 0) GTEST_SKIP() << "planting another user's link needs the right to change its owner (lchown), which CI has";
    vorntest::OpenForOthers(dir.path());
    SavedProject("p.xml");
    fs::create_directory(dir.file("victim"));
    const auto plant = [this](const std::string& name) {
        const std::string victim = dir.file("victim/" + name);
        vorntest::WriteFile(victim, "victim");
        fs::remove(dir.file(name));
        fs::create_symlink(victim, dir.file(name));
        return lchown(dir.file(name).c_str(), vorntest::kUnprivilegedId, vorntest::kUnprivilegedId) == 0;
    };
    const std::vector<std::string> derived = {"pback1.xml", "pback1.alqy", "p.alqy"};
    for (const std::string& name : derived) ASSERT_TRUE(plant(name)) << name;

    CFVornEngData::SetEngName(G("链接"));
    EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
    EXPECT_TRUE(log.messages().empty());
    for (const std::string& name : derived) {
        SCOPED_TRACE(name);
        EXPECT_EQ("victim", File("victim/" + name));
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir.file(name))));
    }
    EXPECT_EQ("链接", LoadTree(dir.file("p.xml")).Attr("ProjName"));
    EXPECT_EQ(File("p.xml"), File("pback1.xml"));
    EXPECT_EQ(File("p.alqy"), File("pback1.alqy"));

    // Now the named document too: the save is refused before anything is written.
    for (const std::string& name : derived) ASSERT_TRUE(plant(name)) << name;
    ASSERT_TRUE(plant("p.xml"));
    CFVornEngData::SetEngName(G("拒绝"));
    try {
        CFVornEngData::SaveVornFile(CString());
        ADD_FAILURE() << "saved through another user's link";
    } catch (const _com_error& e) {
        EXPECT_EQ(E_ACCESSDENIED, e.Error());
        EXPECT_EQ("Permission denied: " + dir.file("p.xml"), U(static_cast<const char*>(e.Description())));
    }
    for (const char* name : {"p.xml", "pback1.xml", "pback1.alqy", "p.alqy"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ("victim", File("victim/" + std::string(name)));
        EXPECT_TRUE(fs::is_symlink(dir.file(name)));
    }
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(dir.path())) entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ((std::vector<std::string>{"p.alqy", "p.xml", "pback1.alqy", "pback1.xml", "victim", "vorninfo.ini"}),
              entries);
}

// A file-size limit that the new document would pass, in a child: the write fails with EFBIG instead of
// SIGXFSZ ending the process, the save raises with the system's text and the path, the old document is
// whole and no temporary is left beside it.
TEST_F(FaultsTest, SaveUnderAFileSizeLimitRaisesInsteadOfASignal) {
    SavedProject("p.xml");
    const std::string oldDoc = File("p.xml");
    std::uintmax_t largest = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) largest = std::max(largest, e.file_size());
    const rlim_t limit = static_cast<rlim_t>(largest + 4096);  // room for the backups and the archive
    CFVornEngData::SetEngName(G(std::string(limit + 1, 'x')));

    int text[2];
    ASSERT_EQ(0, pipe(text));
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(text[0]);
        const struct rlimit r { limit, limit };
        if (setrlimit(RLIMIT_FSIZE, &r) != 0) _exit(3);
        try {
            CFVornEngData::SaveVornFile(CString());
            _exit(1);
        } catch (const _com_error& e) {
            const char* description = static_cast<const char*>(e.Description());
            const std::string said = description != nullptr ? description : "";
            if (::write(text[1], said.data(), said.size()) != static_cast<ssize_t>(said.size())) _exit(4);
            _exit(e.Error() == HRESULT_FROM_WIN32(223) ? 0 : 2);  // ERROR_FILE_TOO_LARGE
        }
    }
    ::close(text[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(text[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    ::close(text[0]);
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ("File too large: " + dir.file("p.xml"), said);
    EXPECT_EQ(oldDoc, File("p.xml"));
    std::vector<std::string> entries;
    for (const auto& e : fs::directory_iterator(dir.path())) entries.push_back(e.path().filename().string());
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ((std::vector<std::string>{"p.alqy", "p.xml", "pback1.alqy", "pback1.xml", "vorninfo.ini"}), entries);
}

TEST_F(FaultsTest, SaveForAnotherEditionIntoAMissingFolderRaisesAndRestoresTheSettings) {
    SavedProject("p.xml");
    EXPECT_THROW(CFVornEngData::x_SaveVornFile(dir.gbk("missing/x.xml"), 1, CString()), _com_error);
    EXPECT_EQ(vorntest::kMainComDepth, ComInitializeDepth());
    EXPECT_TRUE(tovrel::TakeCalls().empty());

    CFVornEngData::SetEngName(G("之后"));
    ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
    EXPECT_EQ("清单2008.lib", U(CFVornEngData::GetProjData(G("清单库文件"))));
    EXPECT_EQ((std::vector<std::string>{"清单库文件", "当前定额编号", "定额计算规则"}),
              LoadTree(dir.file("p.xml")).Child("工程设置数据").AttrNames());
}

TEST_F(FaultsTest, TemporarySaveIntoAMissingFolderRaisesAndRestoresTheName) {
    SavedProject("p.xml");
    Snapshot before = Take("p");
    EXPECT_THROW(CFVornEngData::SaveAsTempVornFile(dir.gbk("missing/t.xml")), _com_error);
    EXPECT_EQ(vorntest::kMainComDepth, ComInitializeDepth());
    EXPECT_TRUE(tovrel::TakeCalls().empty());
    EXPECT_EQ("存过", U(CFVornEngData::GetEngName()));
    EXPECT_TRUE(before == Take("p"));

    // The project kept its own path: the next plain save writes the user's document.
    CFVornEngData::SetEngName(G("之后"));
    EXPECT_TRUE(CFVornEngData::SaveVornFile(CString()));
    EXPECT_EQ("之后", LoadTree(dir.file("p.xml")).Attr("ProjName"));
    EXPECT_FALSE(Exists("missing"));
}

// Writes a project of many floors so that one save takes a while.
void MakeLargeProject() {
    std::vector<std::string> floors;
    for (int i = 0; i < 4000; ++i) {
        for (const std::string& v : {"ID" + std::to_string(i), std::to_string(i), std::string("3.3"),
                                     std::string("标准层"), std::string("1"), std::to_string(i * 3),
                                     std::string("C30"), std::string("M7.5"), "楼层" + std::to_string(i) + ".dwg",
                                     std::string("备注 &<>"), std::string("0")}) {
            floors.push_back(v);
        }
    }
    CStringArray* array = vorntest::NewArray(floors);
    CFVornEngData::SetFloorData(array);
    delete array;
}

TEST_F(FaultsTest, KillDuringASaveNeverLeavesADocumentThatFailsToOpen) {
    CString path = OpenFixture("basic.xml", "big.xml");
    MakeLargeProject();
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(CFVornEngData::SaveVornFile(CString()));
    auto oneSave = std::chrono::steady_clock::now() - start;

    // Kill moments spread over the first few saves of the child.
    for (double fraction : {0.05, 0.3, 0.55, 0.8, 1.1, 1.6, 2.4, 3.7}) {
        SCOPED_TRACE(fraction);
        pid_t child = fork();
        ASSERT_NE(-1, child);
        if (child == 0) {
            alarm(20);  // never outlive a parent that failed to kill
            // Scratch folders the killed child leaves behind go with the test's folder.
            setenv("TMPDIR", dir.path().c_str(), 1);
            try {
                for (;;) {
                    tovrel::SetSaveFlag(true);
                    CFVornEngData::SaveVornFile(CString());
                }
            } catch (...) {
                _exit(2);
            }
        }
        std::this_thread::sleep_for(
            std::chrono::duration_cast<std::chrono::microseconds>(oneSave * fraction));
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child ended early: " << status;

        EXPECT_EQ(1, CFVornEngData::OpenVornFile(path, true));
        EXPECT_EQ(4000u, Strings(&CFVornFloorData::GetAllFloor).size());
        EXPECT_TRUE(log.messages().empty());
        log.clear();
    }
}

}  // namespace
