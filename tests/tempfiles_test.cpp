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
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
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
// The host tag of the names this process makes.
std::string HostOfThisProcess() {
    const std::string name = vornplatform::TempNameFor("x", "save");
    return name.substr(name.size() - 12, 8);
}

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
               std::to_string(m_info.dwProcessId) + "-" + std::to_string(start) + "-0-" + HostOfThisProcess() + ".tmp";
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
    const std::string host = HostOfThisProcess();
    ASSERT_EQ(std::string::npos, host.find_first_not_of("0123456789abcdef")) << host;

    // A temporary of a process that still runs, old enough.
    OtherProcess other;
    const std::string live = other.TempNameFor(target);
    WriteFile(live, "live");
    Backdate(live);
    bool abandoned = true;
    EXPECT_TRUE(vornplatform::IsVornTempName(NameOf(live), &abandoned));
    EXPECT_FALSE(abandoned);

    // Left by processes that are gone: one of a pid that runs again (this one's, another start time), and this
    // process's own that it no longer uses, both past the grace period; one as gone but made just now.
#ifdef _WIN32
    const unsigned long self = GetCurrentProcessId();
#else
    const unsigned long self = static_cast<unsigned long>(getpid());
#endif
    const std::string reused = dir.file(".p.xml~vorn-save-" + std::to_string(self) + "-1-0-" + host + ".tmp");
    const std::string own = vornplatform::TempNameFor(target, "save");
    const std::string recent = dir.file(".p.xml~vorn-save-" + std::to_string(self) + "-1-1-" + host + ".tmp");
    for (const std::string& path : {reused, own, recent}) WriteFile(path, "left");
    Backdate(reused);
    Backdate(own);
    // Not swept: another purpose, another target, a name of another kind, and a folder named as a temporary
    // (the writer never makes one beside a target: it is a user's).
    const std::string otherPurpose = vornplatform::TempNameFor(target, "copy");
    WriteFile(otherPurpose, "x");
    WriteFile(vornplatform::TempNameFor(dir.file("q.xml"), "save"), "x");
    WriteFile(dir.file(".p.xml~vorn-save-1-1-0.tmp.keep"), "x");
    const std::string folder = dir.file(".p.xml~vorn-save-1-1-1.tmp");
    fs::create_directories(Path(folder));
    WriteFile(folder + "/notes.txt", "the user's");
    Backdate(folder);
    for (const std::string& path : {otherPurpose, dir.file(".p.xml~vorn-save-1-1-0.tmp.keep")}) Backdate(path);

    EXPECT_TRUE(vornplatform::IsVornTempName(NameOf(own), &abandoned));
    EXPECT_TRUE(abandoned);
    EXPECT_TRUE(vornplatform::IsVornTempName(NameOf(reused), &abandoned));
    EXPECT_TRUE(abandoned);
    // A name without the host tag (an earlier version's, or another host's) tells nothing of its process.
    EXPECT_TRUE(vornplatform::IsVornTempName(".p.xml~vorn-save-1-1-0.tmp", &abandoned));
    EXPECT_FALSE(abandoned);
    EXPECT_FALSE(vornplatform::IsVornTempName("p.xml"));
    EXPECT_FALSE(vornplatform::IsVornTempName(".p.xml~vorn-save-1-1-0.tmp.keep"));

    const size_t before = Names(dir.path()).size();
    EXPECT_EQ(2, vornplatform::SweepAbandonedFor(target, "save"));
    EXPECT_FALSE(FileExists(reused));
    EXPECT_FALSE(FileExists(own));
    EXPECT_TRUE(FileExists(recent));  // within the grace period
    EXPECT_TRUE(FileExists(otherPurpose));
    EXPECT_TRUE(FileExists(live));  // the other process's temporary stays while it runs
    EXPECT_EQ("the user's", ReadFile(folder + "/notes.txt"));

    other.End();
    EXPECT_EQ(1, vornplatform::SweepAbandonedFor(target, "save"));
    EXPECT_FALSE(FileExists(live));
    EXPECT_EQ(before - 3, Names(dir.path()).size());
    EXPECT_EQ("the user's", ReadFile(folder + "/notes.txt"));
}

// A temporary whose lock is held stays whatever its name says (a gone process of this host, another host, an
// earlier version's name), past the grace period; once the lock is free it goes. The lock is the writer's:
// flock on Linux, on Windows its handle open without FILE_SHARE_DELETE (as the C runtime opens files).
TEST(TempFiles, ALockedTemporaryIsNeverSwept) {
    TempDir dir;
    const std::string target = dir.file("p.xml");
#ifdef _WIN32
    const unsigned long self = GetCurrentProcessId();
#else
    const unsigned long self = static_cast<unsigned long>(getpid());
#endif
    const std::vector<std::string> names = {".p.xml~vorn-save-" + std::to_string(self) + "-1-0-" + HostOfThisProcess() + ".tmp",
                                            ".p.xml~vorn-save-1-1-0-00000000.tmp", ".p.xml~vorn-save-1-1-0.tmp"};
#ifdef _WIN32
    std::vector<HANDLE> locks;
#else
    std::vector<int> locks;
#endif
    for (const std::string& name : names) {
        WriteFile(dir.file(name), "held");
        Backdate(dir.file(name));
#ifdef _WIN32
        const HANDLE h = CreateFileW(Path(dir.file(name)).wstring().c_str(), GENERIC_WRITE,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, h);
        locks.push_back(h);
#else
        const int fd = ::open(dir.file(name).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, flock(fd, LOCK_EX));
        locks.push_back(fd);
#endif
    }
    EXPECT_EQ(0, vornplatform::SweepAbandonedFor(target, "save"));
    EXPECT_EQ(3u, Names(dir.path()).size());
#ifdef _WIN32
    for (HANDLE h : locks) CloseHandle(h);
#else
    for (int fd : locks) ::close(fd);
#endif
    EXPECT_EQ(3, vornplatform::SweepAbandonedFor(target, "save"));
    EXPECT_TRUE(Names(dir.path()).empty());
}

TEST(TempFiles, ScratchFolderIsPrivateNamedAndRemovedWhole) {
    ScratchTemp tmp;
    const std::string outside = tmp.path() + "/outside";
    // An abandoned scratch folder of the same purpose goes when the next one is made.
    fs::create_directories(Path(tmp.path() + "/vorn-rework-1-1-7.tmp/a"));
    fs::create_directories(Path(tmp.path() + "/vorn-items-1-1-7.tmp"));
    Backdate(tmp.path() + "/vorn-rework-1-1-7.tmp");
    // A file named as a scratch folder is not one of ours.
    WriteFile(tmp.path() + "/vorn-rework-1-1-8.tmp", "a user's");
    Backdate(tmp.path() + "/vorn-rework-1-1-8.tmp");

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
    EXPECT_EQ((std::vector<std::string>{"vorn-items-1-1-7.tmp", "vorn-rework-1-1-8.tmp", NameOf(path)}), Names(tmp.path()));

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
    if (geteuid() != 0) GTEST_SKIP() << "planting another user's link needs the right to change its owner (lchown), which CI has";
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


// A process run with its standard input and output on pipes.
class Helper {
public:
    explicit Helper(const std::vector<std::string>& argv) {
        int in[2], out[2];
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
        std::fflush(nullptr);
        m_pid = fork();
        if (m_pid < 0) throw std::runtime_error("no child process");
        if (m_pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Helper() {
        if (m_pid > 0) Wait();
    }
    // The first line it prints ("" when it ends first).
    std::string Line() {
        std::string line;
        char c;
        while (read(m_out, &c, 1) == 1 && c != '\n') line += c;
        return line;
    }
    // Ends its wait; returns its exit status (-1 when it did not exit).
    int Wait() {
        // A helper that ended already has closed its end: no SIGPIPE for this process.
        struct sigaction ignore {}, old {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &old);
        const bool told = write(m_in, "\n", 1) == 1;
        sigaction(SIGPIPE, &old, nullptr);
        (void)told;
        close(m_in);
        close(m_out);
        m_in = m_out = -1;
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
};

// The temporaries beside target.
std::vector<std::string> TemporariesOf(const std::string& target) {
    std::vector<std::string> found;
    const std::string prefix = "." + NameOf(target) + "~vorn-";
    for (const std::string& name : Names(fs::path(target).parent_path().string())) {
        if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(name);
    }
    return found;
}

// The command that runs argv in a new pid namespace with its own /proc (root's, or a user namespace's).
std::vector<std::string> InNewPidNamespace(std::vector<std::string> argv) {
    std::vector<std::string> command = {"unshare", "-p", "-f", "--mount-proc"};
    if (geteuid() != 0) command.insert(command.begin() + 1, "-r");
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

// A save in progress inside a thread of this process: its content is written, its rename waits for Finish().
class HeldSave {
public:
    explicit HeldSave(const std::string& target)
        : m_thread([this, target] {
              m_result = ReplaceFile(target, "save", [this](int fd) {
                  const int e = vornplatform::WriteAll(fd, "held by the test", 16);
                  std::unique_lock<std::mutex> lock(m_mutex);
                  m_ready = true;
                  m_changed.notify_all();
                  m_changed.wait(lock, [this] { return m_go; });
                  return e;
              });
          }) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_ready; });
    }
    int Finish() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_go = true;
        }
        m_changed.notify_all();
        m_thread.join();
        return m_result;
    }
    ~HeldSave() {
        if (m_thread.joinable()) Finish();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false, m_go = false;
    int m_result = -1;
    std::thread m_thread;
};

// A slow save (its temporary untouched for longer than the grace period) in another pid namespace and one
// outside it, both ways round: the other one's save sweeps the target's temporaries but never takes the
// slow one's, which then renames it into place. A name from another namespace tells this one nothing of its
// process. The same for a scratch folder in use there.
TEST(TempFiles, ASlowSaveInAnotherPidNamespaceOrOutsideItKeepsItsTemporary) {
    if (Helper(InNewPidNamespace({"true"})).Wait() != 0) GTEST_SKIP() << "unshare cannot make a pid namespace here";
    for (const bool inside : {true, false}) {
        SCOPED_TRACE(inside ? "the slow save inside" : "the slow save outside");
        TempDir dir;
        const std::string target = dir.file("p.xml");
        WriteFile(target, "old");
        if (inside) {
            Helper slow(InNewPidNamespace({VORN_SAVE_HELPER, "hold", target}));
            ASSERT_EQ("ready", slow.Line());
            const std::vector<std::string> temps = TemporariesOf(target);
            ASSERT_EQ(1u, temps.size());
            Backdate(dir.file(temps[0]));
            bool abandoned = true;
            EXPECT_TRUE(vornplatform::IsVornTempName(temps[0], &abandoned));
            EXPECT_FALSE(abandoned);
            EXPECT_EQ(0, ReplaceFile(target, "save", Text("outside")));
            EXPECT_EQ(temps, TemporariesOf(target));
            EXPECT_EQ(0, slow.Wait());
            EXPECT_EQ("held by the helper", ReadFile(target));
        } else {
            HeldSave slow(target);
            const std::vector<std::string> temps = TemporariesOf(target);
            ASSERT_EQ(1u, temps.size());
            Backdate(dir.file(temps[0]));
            EXPECT_EQ(0, Helper(InNewPidNamespace({VORN_SAVE_HELPER, "save", target})).Wait());
            EXPECT_EQ("saved by the helper", ReadFile(target));
            EXPECT_EQ(temps, TemporariesOf(target));
            EXPECT_EQ(0, slow.Finish());
            EXPECT_EQ("held by the test", ReadFile(target));
        }
        EXPECT_EQ((std::vector<std::string>{"p.xml"}), Names(dir.path()));
    }

    // A scratch folder made in the other namespace, in use past the grace period: this one's sweep leaves it.
    ScratchTemp tmp;
    Helper maker(InNewPidNamespace({VORN_SAVE_HELPER, "scratch", "rework"}));
    const std::string made = maker.Line();
    ASSERT_EQ((std::vector<std::string>{NameOf(made)}), Names(tmp.path()));
    Backdate(made);
    EXPECT_EQ(0, vornplatform::SweepAbandonedScratch("rework"));
    EXPECT_EQ((std::vector<std::string>{NameOf(made)}), Names(tmp.path()));
    EXPECT_EQ(0, maker.Wait());
    EXPECT_TRUE(Names(tmp.path()).empty());
}

// RemoveTree takes a tree of any depth with a few descriptors: 2,000 folders deep, each with a file, under a
// limit of 32 open descriptors (in a child, which builds the tree itself). Each failed step sets a bit.
TEST(TempFiles, RemoveTreeTakesAnyDepthWithFewDescriptors) {
    TempDir dir;
    const std::string top = dir.file("deep");
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const struct rlimit limit { 32, 32 };
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(0x80);
        if (mkdir(top.c_str(), 0700) != 0) _exit(0x40);
        int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; i < 2000 && fd >= 0; ++i) {
            const int file = openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
            if (file < 0 || mkdirat(fd, "d", 0700) != 0) _exit(0x20);
            close(file);
            const int next = openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            close(fd);
            fd = next;
        }
        if (fd < 0) _exit(0x10);
        close(fd);
        int failed = 0;
        if (vornplatform::RemoveTree(top) != 0) failed |= 0x01;
        if (access(top.c_str(), F_OK) == 0) failed |= 0x02;
        _exit(failed);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    EXPECT_TRUE(Names(dir.path()).empty());
}

// A forked child names its temporaries with its own start time: its live save is no abandoned one to another
// process's sweep, even when slow.
TEST(TempFiles, AForkedChildsLiveTemporaryIsKept) {
    TempDir dir;
    const std::string target = dir.file("p.xml");
    vornplatform::TempNameFor(target, "save");  // this process's identity is known before the fork
    // Start times count clock ticks: a child forked within its parent's first ticks would share its start.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int go[2], ready[2];
    ASSERT_EQ(0, pipe(go));
    ASSERT_EQ(0, pipe(ready));
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int e = ReplaceFile(target, "save", [&](int fd) {
            char c;
            if (vornplatform::WriteAll(fd, "child", 5) != 0 || write(ready[1], "r", 1) != 1 || read(go[0], &c, 1) != 1) {
                return EIO;
            }
            return 0;
        });
        _exit(e);
    }
    char c;
    ASSERT_EQ(1, read(ready[0], &c, 1));
    const std::vector<std::string> temps = TemporariesOf(target);
    ASSERT_EQ(1u, temps.size());
    Backdate(dir.file(temps[0]));
    bool abandoned = true;
    EXPECT_TRUE(vornplatform::IsVornTempName(temps[0], &abandoned));
    EXPECT_FALSE(abandoned) << temps[0];
    EXPECT_EQ(0, vornplatform::SweepAbandonedFor(target, "save"));
    EXPECT_EQ(temps, TemporariesOf(target));
    ASSERT_EQ(1, write(go[1], "g", 1));
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ("child", ReadFile(target));
    for (int fd : {go[0], go[1], ready[0], ready[1]}) close(fd);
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
    // Its temporary could not be removed either; a replacement of the file past the grace period sweeps it.
    ASSERT_EQ(0, ReplaceFile(file, "save", Text("new")));
    EXPECT_EQ(2u, Names(dir.path()).size());
    BackdateTemporaries(dir.path());
    ASSERT_EQ(0, ReplaceFile(file, "save", Text("new")));
    EXPECT_EQ((std::vector<std::string>{"f.xml"}), Names(dir.path()));
}

#ifndef _WIN32
// Without a group each replacement flushes its folder after its rename. Within one, the renames are made
// as ever (each file whole at once) and each folder is flushed once, when the outermost group ends, also
// when it ends by an exception; a replacement that failed adds nothing to flush.
TEST(TempFiles, AFlushGroupFlushesEachFolderOnceWhenItEnds) {
    TempDir a, b;
    unsigned before = FolderFlushCount();
    ASSERT_EQ(0, ReplaceFile(a.file("x"), "save", Text("1")));
    ASSERT_EQ(0, ReplaceFile(a.file("y"), "save", Text("1")));
    EXPECT_EQ(2u, FolderFlushCount() - before);

    before = FolderFlushCount();
    {
        vornplatform::FolderFlushGroup outer;
        ASSERT_EQ(0, ReplaceFile(a.file("x"), "save", Text("2")));
        {
            vornplatform::FolderFlushGroup inner;
            ASSERT_EQ(0, ReplaceFile(b.file("z"), "save", Text("2")));
            ArmFileFault(5, EIO);  // the rename
            EXPECT_EQ(EIO, ReplaceFile(b.file("failed"), "save", Text("2")));
            DisarmFileFault();
        }
        ASSERT_EQ(0, ReplaceFile(a.file("y"), "copy", Text("2")));
        EXPECT_EQ("2", ReadFile(a.file("x")));
        EXPECT_EQ("2", ReadFile(b.file("z")));
        EXPECT_EQ(0u, FolderFlushCount() - before);
    }
    EXPECT_EQ(2u, FolderFlushCount() - before);
    EXPECT_EQ((std::vector<std::string>{"x", "y"}), Names(a.path()));
    EXPECT_EQ((std::vector<std::string>{"z"}), Names(b.path()));

    before = FolderFlushCount();
    try {
        vornplatform::FolderFlushGroup group;
        ASSERT_EQ(0, ReplaceFile(a.file("x"), "save", Text("3")));
        throw std::runtime_error("raised");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(1u, FolderFlushCount() - before);
    // The group is over: the next replacement flushes at once.
    ASSERT_EQ(0, ReplaceFile(b.file("z"), "save", Text("3")));
    EXPECT_EQ(2u, FolderFlushCount() - before);
}
#endif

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
