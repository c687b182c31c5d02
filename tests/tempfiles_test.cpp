// The platform's temporary names, the sweep of abandoned temporaries, scratch folders and the atomic
// replacement of a file with its rules for read-only, linked and non-regular targets.
#include <Kestun.h>
#include <platform_test.h>
#include <vorntemp.h>
#include <winapi.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <stdexcept>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace fs = std::filesystem;
using namespace vorntest;
using vornplatform::Existing;
using vornplatform::ReplaceFile;

namespace {

vornplatform::ContentWriter Text(const std::string& text) {
    return [text](int fd) { return vornplatform::WriteAll(fd, text.data(), text.size()); };
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string NameOf(const std::string& path) { return fs::path(path).filename().string(); }

// Another process that runs until End(), and the name of a temporary of target it would make.
class OtherProcess {
public:
#ifdef _WIN32
    // This test program again, created suspended: it never runs a test and its id and creation time
    // are those of a running process.
    OtherProcess() {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring command = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si,
                            &m_info)) {
            throw std::runtime_error("no child process");
        }
    }
    std::string TempNameFor(const std::string& target) const {
        FILETIME created, exited, kernel, user;
        GetProcessTimes(m_info.hProcess, &created, &exited, &kernel, &user);
        const unsigned long long start =
            (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
        return fs::path(target).parent_path().generic_u8string() + "/." + NameOf(target) + "~vorn-save-" +
               std::to_string(m_info.dwProcessId) + "-" + std::to_string(start) + "-0.tmp";
    }
    void End() {
        TerminateProcess(m_info.hProcess, 0);
        WaitForSingleObject(m_info.hProcess, INFINITE);
        CloseHandle(m_info.hThread);
        CloseHandle(m_info.hProcess);
    }

private:
    PROCESS_INFORMATION m_info{};
#else
    // A child that makes its own name and waits for a word on a pipe.
    OtherProcess() {
        if (pipe(m_toChild) != 0 || pipe(m_fromChild) != 0) throw std::runtime_error("no pipe");
        m_child = fork();
        if (m_child < 0) throw std::runtime_error("no child process");
        if (m_child == 0) {
            char c = 0;
            const std::string name = vornplatform::TempNameFor("/x", "save");
            if (write(m_fromChild[1], name.data(), name.size()) < 0 || read(m_toChild[0], &c, 1) < 0) _exit(1);
            _exit(0);
        }
        char buffer[512];
        const ssize_t n = read(m_fromChild[0], buffer, sizeof buffer);
        if (n <= 0) throw std::runtime_error("no word from the child");
        m_childName = std::string(buffer, static_cast<size_t>(n));
    }
    // The child's name for "/x" told the child's own pid, start time and counter.
    std::string TempNameFor(const std::string& target) const {
        const std::string tail = m_childName.substr(m_childName.find("~vorn-save-"));
        return fs::path(target).parent_path().string() + "/." + NameOf(target) + tail;
    }
    void End() {
        if (write(m_toChild[1], "x", 1) != 1) return;
        int status = 0;
        waitpid(m_child, &status, 0);
        for (int fd : {m_toChild[0], m_toChild[1], m_fromChild[0], m_fromChild[1]}) close(fd);
    }

private:
    int m_toChild[2] = {-1, -1}, m_fromChild[2] = {-1, -1};
    pid_t m_child = -1;
    std::string m_childName;
#endif
};

}  // namespace

// A long target name is cut into its temporaries' names on a character boundary, so the names stay
// valid UTF-8 and the save of such a document works.
TEST(TempFiles, ALongNameIsCutOnACharacterBoundary) {
    TempDir dir;
    std::string name = "2026-";
    for (int i = 0; i < 60; ++i) name += "\xE5\xBB\xBA";  // 建, three bytes each
    const std::string target = dir.file(name + ".xml");
    const std::string temp = vornplatform::TempNameFor(target, "save");
    const std::string base = temp.substr(temp.find_last_of("/\\") + 1);
    const std::string cut = base.substr(1, base.find("~vorn-") - 1);
    ASSERT_FALSE(cut.empty());
    EXPECT_EQ(0u, (cut.size() - 5) % 3) << "a character was split: " << cut.size() << " bytes";
    EXPECT_EQ(0, name.compare(0, cut.size(), cut));
    EXPECT_TRUE(vornplatform::IsVornTempName(base));
    ASSERT_EQ(0, ReplaceFile(target, "save", [](int fd) { return vornplatform::WriteAll(fd, "x", 1); }));
    EXPECT_EQ("x", ReadFile(target));
}

TEST(TempFiles, NamesCarryTheirOwnerAndOnlyAbandonedOnesAreSwept) {
    TempDir dir;
    const std::string target = dir.file("p.xml");

    // A temporary of a process that still runs.
    OtherProcess other;
    const std::string live = other.TempNameFor(target);
    WriteFile(live, "live");
    bool abandoned = true;
    EXPECT_TRUE(vornplatform::IsVornTempName(NameOf(live), &abandoned));
    EXPECT_FALSE(abandoned);

    // Left by processes that are gone: one of a pid that runs again (this one's, another start time), and this
    // process's own that it no longer uses; a folder goes whole.
#ifdef _WIN32
    const unsigned long self = GetCurrentProcessId();
#else
    const unsigned long self = static_cast<unsigned long>(getpid());
#endif
    const std::string reused = dir.file(".p.xml~vorn-save-" + std::to_string(self) + "-1-0.tmp");
    WriteFile(reused, "reused pid");
    const std::string own = vornplatform::TempNameFor(target, "save");
    fs::create_directories(Path(own + "/sub"));
    WriteFile(own + "/sub/f", "x");
    // Not swept: another purpose, another target, a name of another kind.
    const std::string otherPurpose = vornplatform::TempNameFor(target, "copy");
    WriteFile(otherPurpose, "x");
    WriteFile(vornplatform::TempNameFor(dir.file("q.xml"), "save"), "x");
    WriteFile(dir.file(".p.xml~vorn-save-1-1-0.tmp.keep"), "x");

    EXPECT_TRUE(vornplatform::IsVornTempName(NameOf(own), &abandoned));
    EXPECT_TRUE(abandoned);
    EXPECT_TRUE(vornplatform::IsVornTempName(NameOf(reused), &abandoned));
    EXPECT_TRUE(abandoned);
    EXPECT_FALSE(vornplatform::IsVornTempName("p.xml"));
    EXPECT_FALSE(vornplatform::IsVornTempName(".p.xml~vorn-save-1-1-0.tmp.keep"));

    const size_t before = Names(dir.path()).size();
    EXPECT_EQ(2, vornplatform::SweepAbandonedFor(target, "save"));
    EXPECT_FALSE(FileExists(reused));
    EXPECT_FALSE(FileExists(own));
    EXPECT_TRUE(FileExists(otherPurpose));
    EXPECT_TRUE(FileExists(live));  // the other process's temporary stays while it runs

    other.End();
    EXPECT_EQ(1, vornplatform::SweepAbandonedFor(target, "save"));
    EXPECT_FALSE(FileExists(live));
    EXPECT_EQ(before - 3, Names(dir.path()).size());
}

TEST(TempFiles, ScratchFolderIsPrivateNamedAndRemovedWhole) {
    ScratchTemp tmp;
    const std::string outside = tmp.path() + "/outside";
    // An abandoned scratch folder of the same purpose goes when the next one is made.
    fs::create_directories(Path(tmp.path() + "/vorn-rework-1-1-7.tmp/a"));
    fs::create_directories(Path(tmp.path() + "/vorn-items-1-1-7.tmp"));

    std::string path;
    ASSERT_EQ(0, vornplatform::MakeScratchFolder("rework", path));
    EXPECT_TRUE(fs::equivalent(Path(tmp.path()), Path(path).parent_path()));
    EXPECT_TRUE(fs::is_directory(Path(path)));
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_EQ(0700u, st.st_mode & 07777);  // on Windows the user's temporary folder is the user's alone
#endif
    bool abandoned = true;
    EXPECT_TRUE(vornplatform::IsVornTempName(NameOf(path), &abandoned));
    EXPECT_FALSE(abandoned);  // in use by this process
    EXPECT_EQ((std::vector<std::string>{"vorn-items-1-1-7.tmp", NameOf(path)}), Names(tmp.path()));

    // Removed whole; a link inside is removed, never followed.
    WriteFile(outside, "keep");
    fs::create_directories(Path(path + "/a/b"));
    WriteFile(path + "/a/b/f", "x");
    ASSERT_EQ(0, chmod((path + "/a/b/f").c_str(), 0444));  // a read-only file goes as well
#ifndef _WIN32
    fs::create_symlink(outside, path + "/a/link");
#endif
    EXPECT_EQ(0, vornplatform::RemoveTree(path));
    EXPECT_FALSE(FileExists(path));
    EXPECT_EQ("keep", ReadFile(outside));
    EXPECT_EQ(0, vornplatform::RemoveTree(path));  // already gone
}

// The rules for an existing target, each with what stays on disk.
TEST(TempFiles, ReplaceFileRefusesWhatItMayNotReplaceAndSavesThroughLinks) {
    TempDir dir;
    const std::string file = dir.file("f.xml");

    // A read-only file refuses every caller, root too, and keeps its content.
    WriteFile(file, "old");
    ASSERT_EQ(0, chmod(file.c_str(), 0444));
    EXPECT_EQ(EACCES, ReplaceFile(file, "save", Text("new")));
    EXPECT_EQ("old", ReadFile(file));
    ASSERT_EQ(0, chmod(file.c_str(), 0640));
    ASSERT_EQ(0, ReplaceFile(file, "save", Text("new")));
    EXPECT_EQ("new", ReadFile(file));
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(0, stat(file.c_str(), &st));
    EXPECT_EQ(0640u, st.st_mode & 07777);  // the replaced file's permissions
    if (geteuid() == 0) {
        // Root replacing another user's file leaves it that user's.
        ASSERT_EQ(0, chown(file.c_str(), kUnprivilegedId, kUnprivilegedId));
        ASSERT_EQ(0, ReplaceFile(file, "save", Text("by root")));
        ASSERT_EQ(0, stat(file.c_str(), &st));
        EXPECT_EQ(kUnprivilegedId, st.st_uid);
        EXPECT_EQ(kUnprivilegedId, st.st_gid);
    }

#endif

#ifndef _WIN32
    // A link (a chain of them, relative) is saved through: the final target is replaced, the links stay.
    fs::create_directory(dir.file("real"));
    WriteFile(dir.file("real/t.xml"), "old");
    fs::create_symlink("real/t.xml", dir.file("l1"));
    fs::create_symlink("l1", dir.file("l2.xml"));
    ASSERT_EQ(0, ReplaceFile(dir.file("l2.xml"), "save", Text("through")));
    EXPECT_TRUE(fs::is_symlink(dir.file("l2.xml")));
    EXPECT_TRUE(fs::is_symlink(dir.file("l1")));
    EXPECT_EQ("through", ReadFile(dir.file("real/t.xml")));
    EXPECT_EQ((std::vector<std::string>{"t.xml"}), Names(dir.file("real")));
    // A dangling link creates the file it names.
    fs::create_symlink("real/new.xml", dir.file("dangling.xml"));
    ASSERT_EQ(0, ReplaceFile(dir.file("dangling.xml"), "save", Text("created")));
    EXPECT_EQ("created", ReadFile(dir.file("real/new.xml")));

    // A FIFO is refused, never opened (nothing blocks) or renamed over.
    ASSERT_EQ(0, mkfifo(dir.file("fifo.xml").c_str(), 0666));
    EXPECT_EQ(EACCES, ReplaceFile(dir.file("fifo.xml"), "save", Text("x")));
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo.xml")));
#endif

    // A folder is refused.
    fs::create_directory(Path(dir.file("folder.xml")));
    EXPECT_EQ(EISDIR, ReplaceFile(dir.file("folder.xml"), "save", Text("x")));

    // Keep never replaces an existing file.
    const std::string kept = ReadFile(file);
    EXPECT_EQ(EEXIST, ReplaceFile(file, "copy", Text("x"), 0666, Existing::Keep));
    EXPECT_EQ(kept, ReadFile(file));
    ASSERT_EQ(0, ReplaceFile(dir.file("k.xml"), "copy", Text("kept"), 0600, Existing::Keep));
    EXPECT_EQ("kept", ReadFile(dir.file("k.xml")));

    for (const std::string& name : Names(dir.path())) EXPECT_FALSE(vornplatform::IsVornTempName(name)) << name;
}

#ifndef _WIN32
// As an unprivileged user (root drops to one): a file of another user and a read-only folder. Windows
// keeps neither a file's owner bits nor a folder's read-only attribute from a writer.
TEST(TempFiles, ReplaceFileAsAnUnprivilegedUserFailsWithAccessDenied) {
    TempDir dir;
    OpenForOthers(dir.path());
    const std::string foreign = dir.file("foreign.xml");
    WriteFile(foreign, "old");
    ASSERT_EQ(0, chmod(foreign.c_str(), 0644));
    fs::create_directory(dir.file("ro"));
    ASSERT_EQ(0, chmod(dir.file("ro").c_str(), 0555));

    const bool root = geteuid() == 0;
    // Each code names the check that failed.
    const int code = RunUnprivileged([&] {
        if (root && ReplaceFile(foreign, "save", Text("new")) != EACCES) return 1;
        if (ReplaceFile(dir.file("ro/q.xml"), "save", Text("new")) != EACCES) return 3;
        if (ReplaceFile(dir.file("mine.xml"), "save", Text("mine")) != 0) return 4;
        return 0;
    });
    chmod(dir.file("ro").c_str(), 0755);
    if (code == kCannotDropPrivileges) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(0, code);
    EXPECT_EQ("old", ReadFile(foreign));
    EXPECT_TRUE(Names(dir.file("ro")).empty());
    EXPECT_EQ("mine", ReadFile(dir.file("mine.xml")));
}

// A file the user may write, in a folder that refuses a new file beside it: a read-only folder, and (as
// root, who can make another user's file) a sticky folder holding another user's file. It is saved in
// place, keeping its owner and bits; a content that fails to be made leaves it untouched; a failure
// while writing it over is returned. Run as an unprivileged user.
TEST(TempFiles, AWritableFileInAFolderThatRefusesANewFileIsSavedInPlace) {
    TempDir dir;
    OpenForOthers(dir.path());
    const bool root = geteuid() == 0;
    struct Folder {
        const char* name;
        mode_t mode;
    };
    std::vector<Folder> folders = {{"ro", 0555}};
    if (root) {
        folders.push_back({"sticky", 01777});  // root's folder and root's file: another user's to the child
    } else {
        std::printf("not root: no other user's file can be made, so no sticky folder is tried\n");
    }
    for (const Folder& f : folders) {
        fs::create_directory(dir.file(f.name));
        WriteFile(dir.file(f.name) + "/p.xml", "old, and longer than what replaces it");
        ASSERT_EQ(0, chmod((dir.file(f.name) + "/p.xml").c_str(), 0666));
        ASSERT_EQ(0, chmod(dir.file(f.name).c_str(), f.mode));
    }
    struct stat before;
    ASSERT_EQ(0, stat(dir.file("ro/p.xml").c_str(), &before));

    // Each code names the check that failed, counted up per folder.
    const int code = RunUnprivileged([&] {
        int base = 0;
        for (const Folder& f : folders) {
            const std::string file = dir.file(f.name) + "/p.xml";
            if (ReplaceFile(file, "save", Text("new")) != 0 || ReadFile(file) != "new") return base + 1;
            const vornplatform::ContentWriter failing = [](int fd) {
                vornplatform::WriteAll(fd, "half", 4);
                return EIO;
            };
            if (ReplaceFile(file, "save", failing) != EIO || ReadFile(file) != "new") return base + 2;
            // Every call of the save in place failed in turn: the error comes back, nothing is left beside
            // the file, and the file holds the old content or the new one written over it from the start
            // (not atomic: a failed truncation leaves the old tail).
            ArmFileFault(0, 0);
            if (ReplaceFile(file, "save", Text("next")) != 0) return base + 3;
            const unsigned calls = DisarmFileFault();
            if (calls < 5) return base + 4;  // scratch, its write, the file, its write, truncate, fsync, close
            for (unsigned n = 1; n <= calls; ++n) {
                ArmFileFault(n, ENOSPC);
                const std::string text = n % 2 ? "odd" : "even";
                const int result = ReplaceFile(file, "save", Text(text));
                DisarmFileFault();
                const std::string now = ReadFile(file);
                if (result != ENOSPC) return base + 5;
                if (now != "next" && now.rfind(text, 0) != 0) return base + 6;
                if (Names(dir.file(f.name)) != std::vector<std::string>{"p.xml"}) return base + 7;
                if (ReplaceFile(file, "save", Text("next")) != 0) return base + 8;
            }
            if (ReplaceFile(file, "save", Text("last")) != 0) return base + 9;
            base += 10;
        }
        return 0;
    });
    for (const Folder& f : folders) chmod(dir.file(f.name).c_str(), 0755);
    if (code == kCannotDropPrivileges) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(0, code);
    for (const Folder& f : folders) {
        SCOPED_TRACE(f.name);
        const std::string file = dir.file(f.name) + "/p.xml";
        EXPECT_EQ("last", ReadFile(file));
        EXPECT_EQ((std::vector<std::string>{"p.xml"}), Names(dir.file(f.name)));
        struct stat st;
        ASSERT_EQ(0, stat(file.c_str(), &st));
        EXPECT_EQ(0666u, st.st_mode & 07777);
        EXPECT_EQ(before.st_uid, st.st_uid);  // the same file, written over
        if (std::string(f.name) == "ro") {
            EXPECT_EQ(before.st_ino, st.st_ino);
        }
    }
}

// Links planted by another user (root gives them away with lchown), each with what the save does and
// what stays on disk. A given name follows a link of the caller or of its folder's owner and refuses
// any other; a derived name follows only the caller's and replaces any other by a regular file.
TEST(TempFiles, ReplaceFileFollowsOnlyTheLinksItMayTrust) {
    if (geteuid() != 0) GTEST_SKIP() << "only root can plant a link of another user";
    TempDir dir;
    OpenForOthers(dir.path());
    fs::create_directory(dir.file("theirs"));  // a folder of the other user
    ASSERT_EQ(0, chown(dir.file("theirs").c_str(), kUnprivilegedId, kUnprivilegedId));
    fs::create_directory(dir.file("real"));
    using vornplatform::Named;
    // What the link's target holds after the save, or what the link's name holds when it was replaced.
    enum Outcome { Refused, Followed, Replaced };
    struct Case {
        const char* link;
        uid_t owner;
        Named named;
        Outcome outcome;
    };
    const std::vector<Case> cases = {
        {"g-other.xml", kUnprivilegedId, Named::Given, Refused},
        {"g-mine.xml", 0, Named::Given, Followed},
        {"theirs/g-owner.xml", kUnprivilegedId, Named::Given, Followed},
        {"d-other.xml", kUnprivilegedId, Named::Derived, Replaced},
        {"d-mine.xml", 0, Named::Derived, Followed},
        {"theirs/d-owner.xml", kUnprivilegedId, Named::Derived, Replaced},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string link = dir.file(c.link);
        const std::string victim = dir.file("real/" + NameOf(link));
        WriteFile(victim, "victim");
        fs::create_symlink(victim, link);
        ASSERT_EQ(0, lchown(link.c_str(), c.owner, c.owner));
        const int result = ReplaceFile(link, "save", Text("saved"), 0640, Existing::Replace, c.named);
        EXPECT_EQ(c.outcome == Refused ? EACCES : 0, result);
        EXPECT_EQ(c.outcome == Followed ? "saved" : "victim", ReadFile(victim));
        EXPECT_EQ(c.outcome != Replaced, fs::is_symlink(link));
        if (c.outcome == Replaced) {
            struct stat st;
            ASSERT_EQ(0, lstat(link.c_str(), &st));
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(0u, st.st_uid);  // the caller's new file, with the mode asked for
            EXPECT_EQ(0u, st.st_mode & 07777 & ~0640u);
            EXPECT_EQ("saved", ReadFile(link));
        }
    }
    // A chain: the caller's link leads to another user's. The given name is refused; the derived one
    // replaces the other user's link, in its own folder, by the file.
    WriteFile(dir.file("real/end"), "victim");
    fs::create_symlink(dir.file("real/end"), dir.file("theirs/hop"));
    ASSERT_EQ(0, lchown(dir.file("theirs/hop").c_str(), kUnprivilegedId + 1, kUnprivilegedId + 1));
    fs::create_symlink("theirs/hop", dir.file("chain.xml"));
    EXPECT_EQ(EACCES, ReplaceFile(dir.file("chain.xml"), "save", Text("saved")));
    EXPECT_EQ(0, ReplaceFile(dir.file("chain.xml"), "copy", Text("saved"), 0666, Existing::Replace, Named::Derived));
    EXPECT_EQ("victim", ReadFile(dir.file("real/end")));
    EXPECT_TRUE(fs::is_symlink(dir.file("chain.xml")));
    EXPECT_FALSE(fs::is_symlink(dir.file("theirs/hop")));
    EXPECT_EQ("saved", ReadFile(dir.file("theirs/hop")));
    for (const char* folder : {"", "theirs", "real"}) {
        for (const std::string& name : Names(dir.file(folder))) EXPECT_FALSE(vornplatform::IsVornTempName(name)) << name;
    }
}

#endif

// Every call of a replacement failed in turn: the error is returned, the old file stays, nothing is left.
TEST(TempFiles, ReplaceFileUnderEveryFaultKeepsTheOldFileAndLeavesNoTemporary) {
    TempDir dir;
    const std::string file = dir.file("f.xml");
    WriteFile(file, "old");
    ArmFileFault(0, 0);
    ASSERT_EQ(0, ReplaceFile(file, "save", Text("old")));
    const unsigned calls = DisarmFileFault();
    ASSERT_GE(calls, 5u);  // open, write, fsync, close, rename

    for (int error : {EIO, ENOSPC}) {
        for (unsigned n = 1; n <= calls; ++n) {
            ArmFileFault(n, error);
            const int result = ReplaceFile(file, "save", Text("new"));
            DisarmFileFault();
            EXPECT_EQ(error, result) << "call " << n;
            EXPECT_EQ("old", ReadFile(file)) << "call " << n;
            EXPECT_EQ((std::vector<std::string>{"f.xml"}), Names(dir.path())) << "call " << n;
        }
    }
    // A full disk from the first write on.
    ArmFileFault(2, ENOSPC, true);
    EXPECT_EQ(ENOSPC, ReplaceFile(file, "save", Text("new")));
    EXPECT_GE(FileFaultsInjected(), 1u);
    DisarmFileFault();
    EXPECT_EQ("old", ReadFile(file));
    // Its temporary could not be removed either; the next replacement of the file sweeps it.
    ASSERT_EQ(0, ReplaceFile(file, "save", Text("new")));
    EXPECT_EQ((std::vector<std::string>{"f.xml"}), Names(dir.path()));
}

#ifndef _WIN32
// Windows has no file-size limit. Under one, in a child: a write that would pass it fails with EFBIG before it is made
// (the kernel would raise SIGXFSZ), one that ends at the limit is made; the limit holds for regular files
// only, and an appending descriptor is judged at the file's end. Each failed case sets a bit of the status.
TEST(TempFiles, WritesPastTheFileSizeLimitFailWithEfbigNotASignal) {
    TempDir dir;
    const std::string file = dir.file("f.xml");
    WriteFile(file, "old");
    constexpr size_t kLimit = 1000;
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit limit { kLimit, kLimit };
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(0x80);
        int failed = 0;
        if (vornplatform::FileSizeLimit() != kLimit) failed |= 0x01;
        if (ReplaceFile(file, "save", Text(std::string(kLimit + 1, 'x'))) != EFBIG || ReadFile(file) != "old") {
            failed |= 0x02;
        }
        if (ReplaceFile(file, "save", Text(std::string(kLimit, 'y'))) != 0) failed |= 0x04;
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (vornplatform::WriteAll(null, std::string(4 * kLimit, 'z').data(), 4 * kLimit) != 0) failed |= 0x08;
        ::close(null);
        const int append = ::open(dir.file("log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (vornplatform::WriteAll(append, std::string(kLimit - 10, 'a').data(), kLimit - 10) != 0) failed |= 0x10;
        ::lseek(append, 0, SEEK_SET);
        if (vornplatform::WriteAll(append, "0123456789!", 11) != EFBIG) failed |= 0x20;
        ::close(append);
        _exit(failed);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_EQ(std::string(kLimit, 'y'), ReadFile(file));
    EXPECT_EQ((std::vector<std::string>{"f.xml", "log"}), Names(dir.path()));
    EXPECT_EQ(kLimit - 10, fs::file_size(dir.file("log")));
}
#endif

// The backups (CopyFileA) and the archive (Kestun's packer) follow the same rules for their targets.
TEST(TempFiles, CopyAndPackRefuseReadOnlyAndSpecialTargetsAndWriteThroughLinks) {
    TempDir dir;
    WriteFile(dir.file("src.xml"), "source");
    WriteFile(dir.file("ro.xml"), "old");
    ASSERT_EQ(0, chmod(dir.file("ro.xml").c_str(), 0444));
    fs::create_directory(Path(dir.file("real")));
    fs::create_directory(Path(dir.file("folder.xml")));
    std::vector<std::pair<const char*, bool>> copies = {{"folder.xml", false}};
#ifdef _WIN32
    // Wine keeps the read-only attribute as the file's Unix mode, which root (as CI runs) writes through:
    // CopyFileA then replaces the file. Windows refuses it for everyone.
    const HANDLE probe = CreateFileA(G(dir.file("ro.xml")), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        copies.push_back({"ro.xml", false});
    } else {
        CloseHandle(probe);
        std::printf("this user writes read-only files here: no copy over one is tried\n");
    }
#else
    copies.push_back({"ro.xml", false});
    WriteFile(dir.file("real/b.xml"), "old");
    fs::create_symlink("real/b.xml", dir.file("link.xml"));
    ASSERT_EQ(0, mkfifo(dir.file("fifo.xml").c_str(), 0666));
    copies.push_back({"fifo.xml", false});
    copies.push_back({"link.xml", true});
#endif
    for (const auto& [target, ok] : copies) {
        SCOPED_TRACE(target);
        SetLastError(0);
        EXPECT_EQ(ok ? TRUE : FALSE, CopyFileA(G(dir.file("src.xml")), G(dir.file(target)), FALSE));
        if (!ok) {
            EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
        }
    }
    EXPECT_EQ("old", ReadFile(dir.file("ro.xml")));
#ifndef _WIN32
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo.xml")));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.xml")));
    EXPECT_EQ("source", ReadFile(dir.file("real/b.xml")));
#endif

    // The archive: a read-only one stays, one behind a link is replaced through it.
    fs::create_directory(Path(dir.file("members")));
    WriteFile(dir.file("members/Items.xml"), "<items/>");
    WriteFile(dir.file("ro.alqy"), "old archive");
    ASSERT_EQ(0, chmod(dir.file("ro.alqy").c_str(), 0444));
    CString members = G(dir.file("members"));
    CString readOnly = G(dir.file("ro.alqy"));
    EXPECT_FALSE(CVornAzZip::VornAzZip(members, readOnly));
    EXPECT_EQ("old archive", ReadFile(dir.file("ro.alqy")));
#ifndef _WIN32
    fs::create_symlink("real/a.alqy", dir.file("link.alqy"));
    CString linked = G(dir.file("link.alqy"));
    EXPECT_TRUE(CVornAzZip::VornAzZip(members, linked));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.alqy")));
    EXPECT_EQ("PK", ReadFile(dir.file("real/a.alqy")).substr(0, 2));
#endif

    std::vector<std::string> all = Names(dir.path());
    const std::vector<std::string> real = Names(dir.file("real"));
    all.insert(all.end(), real.begin(), real.end());
    for (const std::string& name : all) EXPECT_FALSE(vornplatform::IsVornTempName(name)) << name;
}
