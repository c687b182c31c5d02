// The platform's temporary names, the sweep of abandoned temporaries, scratch folders and the atomic
// replacement of a file with its rules for read-only, linked and non-regular targets.
#include <Kestun.h>
#include <platform_test.h>
#include <vorntemp.h>
#include <winapi.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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

}  // namespace

TEST(TempFiles, NamesCarryTheirOwnerAndOnlyAbandonedOnesAreSwept) {
    TempDir dir;
    const std::string target = dir.file("p.xml");

    // A temporary of a process that still runs, made by a child that waits for a word on a pipe.
    int toChild[2], fromChild[2];
    ASSERT_EQ(0, pipe(toChild));
    ASSERT_EQ(0, pipe(fromChild));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const std::string name = vornplatform::TempNameFor(target, "save");
        WriteFile(name, "live");
        char c = 0;
        if (write(fromChild[1], "x", 1) != 1 || read(toChild[0], &c, 1) < 0) _exit(1);
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(1, read(fromChild[0], &c, 1));

    // Left by processes that are gone: one of a pid that runs again (another start time), and this
    // process's own that it no longer uses; a folder goes whole.
    const std::string reused = dir.file(".p.xml~vorn-save-1-1-0.tmp");
    WriteFile(reused, "reused pid");
    const std::string own = vornplatform::TempNameFor(target, "save");
    fs::create_directories(own + "/sub");
    WriteFile(own + "/sub/f", "x");
    // Not swept: another purpose, another target, a name of another kind.
    const std::string otherPurpose = vornplatform::TempNameFor(target, "copy");
    WriteFile(otherPurpose, "x");
    WriteFile(vornplatform::TempNameFor(dir.file("q.xml"), "save"), "x");
    WriteFile(dir.file(".p.xml~vorn-save-1-1-0.tmp.keep"), "x");

    bool abandoned = false;
    EXPECT_TRUE(vornplatform::IsVornTempName(NameOf(own), &abandoned));
    EXPECT_TRUE(abandoned);
    EXPECT_TRUE(vornplatform::IsVornTempName(NameOf(reused), &abandoned));
    EXPECT_TRUE(abandoned);
    EXPECT_FALSE(vornplatform::IsVornTempName("p.xml"));
    EXPECT_FALSE(vornplatform::IsVornTempName(".p.xml~vorn-save-1-1-0.tmp.keep"));

    const size_t before = Names(dir.path()).size();
    EXPECT_EQ(2, vornplatform::SweepAbandonedFor(target, "save"));
    EXPECT_FALSE(fs::exists(reused));
    EXPECT_FALSE(fs::exists(own));
    EXPECT_TRUE(fs::exists(otherPurpose));
    EXPECT_EQ(before - 2, Names(dir.path()).size());  // the child's temporary stays while it runs

    ASSERT_EQ(1, write(toChild[1], "x", 1));
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_EQ(1, vornplatform::SweepAbandonedFor(target, "save"));
    EXPECT_EQ(before - 3, Names(dir.path()).size());
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) close(fd);
}

TEST(TempFiles, ScratchFolderIsPrivateNamedAndRemovedWhole) {
    TempDir tmp;
    const char* old = std::getenv("TMPDIR");
    const std::string saved = old != nullptr ? old : "";
    setenv("TMPDIR", tmp.path().c_str(), 1);
    // An abandoned scratch folder of the same purpose goes when the next one is made.
    fs::create_directories(tmp.file("vorn-rework-1-1-7.tmp/a"));
    fs::create_directories(tmp.file("vorn-items-1-1-7.tmp"));

    std::string path;
    ASSERT_EQ(0, vornplatform::MakeScratchFolder("rework", path));
    if (old != nullptr) setenv("TMPDIR", saved.c_str(), 1); else unsetenv("TMPDIR");

    EXPECT_EQ(tmp.path(), fs::path(path).parent_path().string());
    struct stat st;
    ASSERT_EQ(0, lstat(path.c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(0700u, st.st_mode & 07777);
    bool abandoned = true;
    EXPECT_TRUE(vornplatform::IsVornTempName(NameOf(path), &abandoned));
    EXPECT_FALSE(abandoned);  // in use by this process
    EXPECT_EQ((std::vector<std::string>{"vorn-items-1-1-7.tmp", NameOf(path)}), Names(tmp.path()));

    // Removed whole; a link inside is removed, never followed.
    WriteFile(tmp.file("outside"), "keep");
    fs::create_directories(path + "/a/b");
    WriteFile(path + "/a/b/f", "x");
    fs::create_symlink(tmp.file("outside"), path + "/a/link");
    EXPECT_EQ(0, vornplatform::RemoveTree(path));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ("keep", ReadFile(tmp.file("outside")));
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

    // A folder and a FIFO are refused, never opened (nothing blocks) or renamed over.
    fs::create_directory(dir.file("folder.xml"));
    EXPECT_EQ(EISDIR, ReplaceFile(dir.file("folder.xml"), "save", Text("x")));
    ASSERT_EQ(0, mkfifo(dir.file("fifo.xml").c_str(), 0666));
    EXPECT_EQ(EACCES, ReplaceFile(dir.file("fifo.xml"), "save", Text("x")));
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo.xml")));

    // Keep never replaces an existing file.
    const std::string kept = ReadFile(file);
    EXPECT_EQ(EEXIST, ReplaceFile(file, "copy", Text("x"), 0666, Existing::Keep));
    EXPECT_EQ(kept, ReadFile(file));
    ASSERT_EQ(0, ReplaceFile(dir.file("k.xml"), "copy", Text("kept"), 0600, Existing::Keep));
    EXPECT_EQ("kept", ReadFile(dir.file("k.xml")));

    for (const std::string& name : Names(dir.path())) EXPECT_FALSE(vornplatform::IsVornTempName(name)) << name;
}

// As an unprivileged user (root drops to one): a file of another user and a read-only folder.
TEST(TempFiles, ReplaceFileAsAnUnprivilegedUserFailsWithAccessDenied) {
    TempDir dir;
    OpenForOthers(dir.path());
    const std::string foreign = dir.file("foreign.xml");
    WriteFile(foreign, "old");
    ASSERT_EQ(0, chmod(foreign.c_str(), 0644));
    fs::create_directory(dir.file("ro"));
    WriteFile(dir.file("ro/p.xml"), "old");
    ASSERT_EQ(0, chmod(dir.file("ro/p.xml").c_str(), 0666));
    ASSERT_EQ(0, chmod(dir.file("ro").c_str(), 0555));

    const bool root = geteuid() == 0;
    // Each code names the check that failed.
    const int code = RunUnprivileged([&] {
        if (root && ReplaceFile(foreign, "save", Text("new")) != EACCES) return 1;
        if (ReplaceFile(dir.file("ro/p.xml"), "save", Text("new")) != EACCES) return 2;
        if (ReplaceFile(dir.file("ro/q.xml"), "save", Text("new")) != EACCES) return 3;
        if (ReplaceFile(dir.file("mine.xml"), "save", Text("mine")) != 0) return 4;
        return 0;
    });
    chmod(dir.file("ro").c_str(), 0755);
    if (code == kCannotDropPrivileges) GTEST_SKIP() << "cannot drop privileges here";
    EXPECT_EQ(0, code);
    EXPECT_EQ("old", ReadFile(foreign));
    EXPECT_EQ("old", ReadFile(dir.file("ro/p.xml")));
    EXPECT_EQ((std::vector<std::string>{"p.xml"}), Names(dir.file("ro")));
    EXPECT_EQ("mine", ReadFile(dir.file("mine.xml")));
}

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

// Under a file-size limit, in a child: a write that would pass it fails with EFBIG before it is made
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

// The backups (CopyFileA) and the archive (Kestun's packer) follow the same rules for their targets.
TEST(TempFiles, CopyAndPackRefuseReadOnlyAndSpecialTargetsAndWriteThroughLinks) {
    TempDir dir;
    WriteFile(dir.file("src.xml"), "source");
    WriteFile(dir.file("ro.xml"), "old");
    ASSERT_EQ(0, chmod(dir.file("ro.xml").c_str(), 0444));
    fs::create_directory(dir.file("real"));
    WriteFile(dir.file("real/b.xml"), "old");
    fs::create_symlink("real/b.xml", dir.file("link.xml"));
    fs::create_directory(dir.file("folder.xml"));
    ASSERT_EQ(0, mkfifo(dir.file("fifo.xml").c_str(), 0666));

    const struct {
        const char* target;
        bool ok;
    } copies[] = {{"ro.xml", false}, {"folder.xml", false}, {"fifo.xml", false}, {"link.xml", true}};
    for (const auto& c : copies) {
        SCOPED_TRACE(c.target);
        SetLastError(0);
        EXPECT_EQ(c.ok ? TRUE : FALSE, CopyFileA(G(dir.file("src.xml")), G(dir.file(c.target)), FALSE));
        if (!c.ok) {
            EXPECT_EQ(DWORD(ERROR_ACCESS_DENIED), GetLastError());
        }
    }
    EXPECT_EQ("old", ReadFile(dir.file("ro.xml")));
    EXPECT_TRUE(fs::is_fifo(dir.file("fifo.xml")));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.xml")));
    EXPECT_EQ("source", ReadFile(dir.file("real/b.xml")));

    // The archive: a read-only one stays, one behind a link is replaced through it.
    fs::create_directory(dir.file("members"));
    WriteFile(dir.file("members/Items.xml"), "<items/>");
    WriteFile(dir.file("ro.alqy"), "old archive");
    ASSERT_EQ(0, chmod(dir.file("ro.alqy").c_str(), 0444));
    fs::create_symlink("real/a.alqy", dir.file("link.alqy"));
    CString members = G(dir.file("members"));
    CString readOnly = G(dir.file("ro.alqy"));
    CString linked = G(dir.file("link.alqy"));
    EXPECT_FALSE(CVornAzZip::VornAzZip(members, readOnly));
    EXPECT_EQ("old archive", ReadFile(dir.file("ro.alqy")));
    EXPECT_TRUE(CVornAzZip::VornAzZip(members, linked));
    EXPECT_TRUE(fs::is_symlink(dir.file("link.alqy")));
    EXPECT_EQ("PK", ReadFile(dir.file("real/a.alqy")).substr(0, 2));

    std::vector<std::string> all = Names(dir.path());
    const std::vector<std::string> real = Names(dir.file("real"));
    all.insert(all.end(), real.begin(), real.end());
    for (const std::string& name : all) EXPECT_FALSE(vornplatform::IsVornTempName(name)) << name;
}
