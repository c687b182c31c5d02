// Temporary names, sweeping of abandoned temporaries, scratch folders and the atomic file replacement,
// over POSIX calls that pass through the fault seam.
#include <vorntemp.h>

#include <platform_test.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vornplatform {

// ---- The fault seam ----

namespace {

// While false, the calls pass straight through, uncounted and unlogged. ArmFileFault sets it last,
// so a thread that sees true also sees the settings stored before it.
std::atomic<bool> g_armed{false};
std::atomic<unsigned> g_nth{0};
std::atomic<unsigned> g_count{0};
std::atomic<unsigned> g_injected{0};
std::atomic<int> g_error{0};
std::atomic<bool> g_sticky{false};

// The log of the counted calls, and the files of the descriptors opened while armed.
std::mutex g_logMutex;
// Built at first use. Callers hold g_logMutex, for this list as well as for FdPaths.
std::vector<std::string>& CallLog() {
    static std::vector<std::string> log;
    return log;
}
std::vector<std::string>& FdPaths() {
    static std::vector<std::string> paths;
    return paths;
}

// The caller holds g_logMutex. A descriptor with no recorded path, such as one opened before
// arming, appears as "fd 7".
std::string PathOfFd(int fd) {
    const std::vector<std::string>& paths = FdPaths();
    if (fd >= 0 && static_cast<size_t>(fd) < paths.size() && !paths[static_cast<size_t>(fd)].empty()) {
        return paths[static_cast<size_t>(fd)];
    }
    return "fd " + std::to_string(fd);
}

// Counts one call (what and on which file); true (errno set) when it is to fail.
bool Injected(const char* call, const std::string& what) {
    if (!g_armed.load(std::memory_order_acquire)) return false;
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        CallLog().push_back(std::string(call) + " " + what);
    }
    // Counting starts at 1: with g_nth 3 the third call fails, and when sticky the fourth and
    // later ones too. With g_nth 0 and not sticky nothing fails, so a run just counts its calls.
    const unsigned n = g_count.fetch_add(1) + 1;
    const unsigned nth = g_nth.load();
    if (n == nth || (g_sticky.load() && n > nth)) {
        g_injected.fetch_add(1);
        errno = g_error.load();
        return true;
    }
    return false;
}
bool Injected(const char* call, int fd) {
    if (!g_armed.load(std::memory_order_acquire)) return false;
    std::string path;
    {
        // The lock ends with this block, because the overload called next takes the same mutex,
        // which is not recursive.
        std::lock_guard<std::mutex> lock(g_logMutex);
        path = PathOfFd(fd);
    }
    return Injected(call, path);
}

// Passes fd through, so it can wrap the open call; a failed open records nothing. A reused
// descriptor number gets the path of its latest recorded open.
int Opened(int fd, const std::string& path) {
    if (fd >= 0 && g_armed.load()) {
        std::lock_guard<std::mutex> lock(g_logMutex);
        std::vector<std::string>& paths = FdPaths();
        if (static_cast<size_t>(fd) >= paths.size()) paths.resize(static_cast<size_t>(fd) + 1);
        paths[static_cast<size_t>(fd)] = path;
    }
    return fd;
}

// True when writing size bytes to fd at its offset would pass the file-size limit: the kernel would end
// the process with SIGXFSZ. The limit holds for regular files only; an appending descriptor writes at
// the file's end.
bool PassesFileSizeLimit(int fd, size_t size) {
    const std::uint64_t limit = FileSizeLimit();
    // Without a limit no further system call is spent on the write.
    if (limit == UINT64_MAX) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    const off_t offset = flags >= 0 && (flags & O_APPEND) != 0 ? st.st_size : ::lseek(fd, 0, SEEK_CUR);
    if (offset < 0) return false;
    const std::uint64_t at = static_cast<std::uint64_t>(offset);
    // Subtracting instead of adding avoids overflow. With limit 1000 and offset 900, 100 bytes fit
    // and 101 do not; a write that would fit only in part is refused whole.
    return at > limit || size > limit - at;
}

}  // namespace

// UINT64_MAX stands both for no limit and for a limit that cannot be read.
std::uint64_t FileSizeLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

namespace sys {

int Open(const char* path, int flags, mode_t mode) {
    return Injected("open", path) ? -1 : Opened(::open(path, flags, mode), path);
}
// The log gets only the name relative to dir, not the full path.
int OpenAt(int dir, const char* name, int flags, mode_t mode) {
    return Injected("open", name) ? -1 : Opened(::openat(dir, name, flags, mode), name);
}
ssize_t Write(int fd, const void* data, size_t size) {
    if (Injected("write", fd)) return -1;
    if (PassesFileSizeLimit(fd, size)) {
        errno = EFBIG;
        return -1;
    }
    return ::write(fd, data, size);
}
ssize_t Read(int fd, void* data, size_t size) { return Injected("read", fd) ? -1 : ::read(fd, data, size); }
int Fstat(int fd, struct stat* st) { return Injected("fstat", fd) ? -1 : ::fstat(fd, st); }
int Fsync(int fd) { return Injected("fsync", fd) ? -1 : ::fsync(fd); }
// An injected failure still closes the descriptor, so a test leaks none and the caller must not
// close it again in either case. The injected errno is saved because the real close may change it.
int Close(int fd) {
    if (Injected("close", fd)) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    return ::close(fd);
}
int Rename(const char* from, const char* to) {
    return Injected("rename", std::string(from) + " " + to) ? -1 : ::rename(from, to);
}
int RenameNoReplace(const char* from, const char* to) {
    if (Injected("rename", std::string(from) + " " + to)) return -1;
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
    // Only these two errors mean that the flag is not supported; others, EEXIST among them, are
    // the answer itself.
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link fails as well when the name exists.
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    // The result of removing the old name is ignored: the file already has its new name, so the
    // move counts as done.
    return 0;
}
int Unlink(const char* path) { return Injected("unlink", path) ? -1 : ::unlink(path); }
int UnlinkAt(int dir, const char* name, int flags) {
    return Injected("unlink", name) ? -1 : ::unlinkat(dir, name, flags);
}
// Logged as "unlink" like the other removals, so a log entry does not tell a folder from a file.
int Rmdir(const char* path) { return Injected("unlink", path) ? -1 : ::rmdir(path); }
int Mkdir(const char* path, mode_t mode) { return Injected("mkdir", path) ? -1 : ::mkdir(path, mode); }
int MkdirAt(int dir, const char* name, mode_t mode) {
    return Injected("mkdir", name) ? -1 : ::mkdirat(dir, name, mode);
}
// Makes no system call: it gives a step named by the caller a place in the count, where it can be
// made to fail.
int Counted(const char* what) { return Injected("call", what) ? -1 : 0; }

}  // namespace sys

// Returns 0 or the errno value. A short write continues with the rest, and EINTR repeats the same
// piece; each turn is a separate counted call for the fault seam.
int WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = sys::Write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// ---- Names ----

namespace {

// Bytes of the target's name kept in a temporary's name, which leaves room for the tail within the
// usual 255-byte limit. Targets alike in their first 120 bytes share a prefix.
constexpr size_t kMaxTargetInName = 120;

// The start time of process pid (clock ticks since boot), 0 when it cannot be read (no such process).
unsigned long long StartTimeOf(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!in || !std::getline(in, line)) return 0;
    // The command name in parentheses may hold blanks: the fields after it are counted from its end.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return 0;
    const char* p = line.c_str() + close + 1;
    // p starts at the blank before field 3, and each turn moves it to the blank before the next
    // field. After the turns for 3 to 21 it stands before field 22, the start time.
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p + 1, ' ');
        if (p == nullptr) return 0;
    }
    return std::strtoull(p + 1, nullptr, 10);
}

// Read once and kept, as a running process keeps its start time; 0 tells ProcFsAvailable that
// /proc cannot be used.
unsigned long long OwnStartTime() {
    static const unsigned long long start = StartTimeOf(::getpid());
    return start;
}

bool ProcFsAvailable() { return OwnStartTime() != 0; }

// The temporaries and scratch folders this process is using now (their names): one of this process
// that is not among them was left by a failed removal and is abandoned as well.
std::mutex g_liveMutex;
std::set<std::string>& LiveNames() {
    static std::set<std::string> names;
    return names;
}
// Stores only the last path component, because a sweep compares it with names from readdir.
// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is taken.
void SetLive(const std::string& path, bool live) {
    const std::string name = path.substr(path.rfind('/') + 1);
    std::lock_guard<std::mutex> lock(g_liveMutex);
    if (live) {
        LiveNames().insert(name);
    } else {
        LiveNames().erase(name);
    }
}
bool IsLive(const std::string& name) {
    std::lock_guard<std::mutex> lock(g_liveMutex);
    return LiveNames().count(name) != 0;
}

// True when the process that made a temporary still runs (and, for this process, still uses it).
bool OwnerRuns(long pid, unsigned long long start, const std::string& name) {
    if (pid <= 0) return false;
    // For its own temporaries the process knows more than that it runs: a name no longer in the
    // live set counts as abandoned.
    if (pid == ::getpid() && start == OwnStartTime()) return IsLive(name);
    // The start time tells a reused process number from the owner. If a name says 500 and 1000 but
    // process 500 now started at 9000, the owner is gone.
    if (ProcFsAvailable()) return StartTimeOf(pid) == start;
    // Without /proc only the number can be checked. Signal 0 delivers nothing, and EPERM means
    // that the process exists but belongs to another user.
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Target "a.xml" with purpose "save" gives ".a.xml~vorn-save-", while an empty target gives
// "vorn-save-". Sweep looks for this same prefix, so a change here hides older leftovers from it.
std::string Prefix(const std::string& targetName, const char* purpose) {
    if (targetName.empty()) return std::string("vorn-") + purpose + "-";
    return "." + targetName.substr(0, kMaxTargetInName) + "~vorn-" + purpose + "-";
}

// Process 500 started at 1000 gets, for "a.xml" and "save", ".a.xml~vorn-save-500-1000-0.tmp"
// first and "-1.tmp" at the end next. The atomic counter keeps names of parallel threads apart.
// ParseTail must accept whatever form is built here.
std::string NewName(const std::string& targetName, const char* purpose) {
    static std::atomic<unsigned> seq{0};
    return Prefix(targetName, purpose) + std::to_string(::getpid()) + "-" + std::to_string(OwnStartTime()) + "-" +
           std::to_string(seq.fetch_add(1)) + ".tmp";
}

// Parses "PID-START-SEQ.tmp".
bool ParseTail(const char* p, long& pid, unsigned long long& start) {
    auto number = [&p](unsigned long long& v) {
        // strtoull alone would also accept leading blanks and a sign, which NewName does not
        // write.
        if (*p < '0' || *p > '9') return false;
        char* end = nullptr;
        v = std::strtoull(p, &end, 10);
        p = end;
        return true;
    };
    unsigned long long a = 0, b = 0, c = 0;
    // The order matters: each number moves p to the character after it, which is then checked as a
    // dash and skipped. The sequence number must be present, but its value is dropped.
    if (!number(a) || *p++ != '-' || !number(b) || *p++ != '-' || !number(c)) return false;
    if (std::strcmp(p, ".tmp") != 0) return false;
    pid = static_cast<long>(a);
    start = b;
    return true;
}

// Removes the abandoned entries of folder whose names start with prefix.
int Sweep(const std::string& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return 0;
    // Names are gathered first and removed after closedir, since changing a folder while reading
    // it leaves open which entries readdir still returns.
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        long pid = 0;
        unsigned long long start = 0;
        // A name that does not parse to its very end is left alone, even when the prefix fits.
        if (!ParseTail(e->d_name + prefix.size(), pid, start) || OwnerRuns(pid, start, e->d_name)) continue;
        names.push_back(e->d_name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        struct stat st;
        // Only entries of the effective user are removed; in a shared folder such as /tmp others
        // may have the same prefix. lstat judges a link itself, not what it points to.
        if (::lstat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) continue;
        if (RemoveTree(path) == 0) ++removed;
    }
    return removed;
}

// Empties a folder and takes over dirFd, which is closed on every path. It goes on after a failure
// to remove as much as it can, and returns the first error or 0.
int RemoveUnder(int dirFd) {
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        // A failed fdopendir does not take the descriptor, so it must be closed here; errno is
        // saved first.
        const int e = errno;
        ::close(dirFd);
        return e;
    }
    std::vector<std::string> names;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    }
    int result = 0;
    for (const std::string& name : names) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // ENOENT means that the entry is already gone, which is the wanted result.
            if (errno != ENOENT && result == 0) result = errno;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the entry has become a link since fstatat, so the
            // removal does not leave this tree.
            const int sub = ::openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            // The recursive call closes sub; the emptied folder can then be removed by name.
            int e = sub < 0 ? errno : RemoveUnder(sub);
            if (e == 0 && sys::UnlinkAt(dirFd, name.c_str(), AT_REMOVEDIR) != 0) e = errno;
            if (e != 0 && result == 0) result = e;
        } else if (sys::UnlinkAt(dirFd, name.c_str(), 0) != 0 && result == 0) {
            result = errno;
        }
    }
    ::closedir(dir);
    return result;
}

}  // namespace

std::string SystemTempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // A relative TMPDIR is ignored, since its meaning would change with the working folder.
    if (tmp != nullptr && tmp[0] == '/') {
        // Trailing slashes are cut, so "/var/tmp//" becomes "/var/tmp", while "/" alone stays.
        std::string folder(tmp);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    return "/tmp";
}

// The name lies in the target's own folder, so that a later rename stays on one file system.
// FolderOf gives "/" for a target at the root, hence the check before adding a slash.
std::string TempNameFor(const std::string& target, const char* purpose) {
    std::string folder = FolderOf(target);
    if (folder.back() != '/') folder.push_back('/');
    return folder + NewName(BaseName(target), purpose);
}

bool IsVornTempName(const std::string& name, bool* abandoned) {
    size_t at = std::string::npos;
    if (name.compare(0, 5, "vorn-") == 0) {
        at = 5;
    } else if (name.size() > 1 && name[0] == '.') {
        // The last mark counts, because the target's own name may contain "~vorn-" as well. The 6
        // skips the mark, as the 5 above skips "vorn-".
        const size_t mark = name.rfind("~vorn-");
        if (mark != std::string::npos) at = mark + 6;
    }
    if (at == std::string::npos) return false;
    // Only lowercase letters are accepted as a purpose: at least one, followed by a dash. A
    // purpose with digits or capitals would still be swept by its prefix but not recognised here.
    size_t dash = at;
    while (dash < name.size() && name[dash] >= 'a' && name[dash] <= 'z') ++dash;
    if (dash == at || dash >= name.size() || name[dash] != '-') return false;
    long pid = 0;
    unsigned long long start = 0;
    if (!ParseTail(name.c_str() + dash + 1, pid, start)) return false;
    if (abandoned != nullptr) *abandoned = !OwnerRuns(pid, start, name);
    return true;
}

int SweepAbandonedFor(const std::string& target, const char* purpose) {
    return Sweep(FolderOf(target), Prefix(BaseName(target), purpose));
}

int SweepAbandonedScratch(const char* purpose, const std::string& folder) {
    return Sweep(folder.empty() ? SystemTempFolder() : folder, Prefix(std::string(), purpose));
}

int MakeScratchFolder(const char* purpose, std::string& path) {
    const std::string folder = SystemTempFolder();
    SweepAbandonedScratch(purpose, folder);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string candidate = folder + "/" + NewName(std::string(), purpose);
        // Marked live before the folder exists, so that a sweep in another thread does not take it
        // for abandoned. A failed mkdir takes the mark back.
        SetLive(candidate, true);
        if (sys::Mkdir(candidate.c_str(), 0700) == 0) {
            path = candidate;
            return 0;
        }
        const int e = errno;
        SetLive(candidate, false);
        // Only a taken name is worth another try, with the next sequence number; path is set on
        // success alone.
        if (e != EEXIST) return e;
    }
    return EEXIST;
}

int RemoveTree(const std::string& path) {
    struct stat st;
    // A missing path counts as removed, here and in the later steps, so removing twice gives no
    // error.
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    // Anything but a real folder is unlinked, so a link to a folder loses only the link.
    if (!S_ISDIR(st.st_mode)) return sys::Unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    // RemoveUnder closes fd even when it fails.
    const int e = RemoveUnder(fd);
    if (e != 0) return e;
    if (sys::Rmdir(path.c_str()) != 0 && errno != ENOENT) return errno;
    SetLive(path, false);
    return 0;
}

// ---- Atomic replacement ----

namespace {

// The final target of a chain of symbolic links (a dangling link: the name it points to). Relative link
// text is taken from the link's own folder.
int ResolveLinks(const std::string& path, std::string& out) {
    std::string current = path;
    // The bound ends a cycle of links with ELOOP. A path that lstat cannot read also ends the
    // chain with 0; the caller's stat then finds the reason.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            out = current;
            return 0;
        }
        // The extra byte reveals a text that grew after lstat: a completely filled buffer may be
        // cut short and is refused. Some file systems report size 0 for links, hence PATH_MAX.
        std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlink(current.c_str(), buf.data(), buf.size());
        if (n < 0) return errno;
        if (static_cast<size_t>(n) >= buf.size()) return ENAMETOOLONG;
        std::string text(buf.data(), static_cast<size_t>(n));
        if (text.empty()) return ENOENT;
        // If "/d/cur" holds "v2/f", the next path is "/d/v2/f".
        current = text[0] == '/' ? text : FolderOf(current) + "/" + text;
    }
    return ELOOP;
}

// Makes the rename itself durable, since the name is stored in the folder. Failures are ignored:
// the file is already in place by then.
void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

// Returns 0 or an errno value. The content goes to a temporary beside the target, which takes the
// name only after writing, flushing and closing have all succeeded. The writer gets the descriptor
// and returns 0 or an error; it must leave the descriptor open, as it is flushed and closed here.
int ReplaceFile(const std::string& target, const char* purpose, const ContentWriter& write, mode_t mode,
                Existing existing) {
    if (target.empty()) return ENOENT;
    std::string path;
    // Works on the file behind the links: renaming over a link would replace the link and leave
    // its target unchanged.
    if (int e = ResolveLinks(target, path)) return e;

    struct stat st;
    const bool exists = ::stat(path.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return errno;
    if (exists) {
        if (existing == Existing::Keep) return EEXIST;
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (!S_ISREG(st.st_mode)) return EACCES;
        // Renaming needs rights on the folder only, so a read-only file would be replaced without
        // this check. The mode is tested apart from faccessat because root passes the latter
        // regardless.
        if ((st.st_mode & 0222) == 0) return EACCES;
        if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) return errno;
    }

    SweepAbandonedFor(path, purpose);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TempNameFor(path, purpose);
        SetLive(temp, true);
        // O_EXCL makes sure that the file is new; a taken name gives EEXIST and the loop tries the
        // next one.
        fd = sys::Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int e = errno;
            SetLive(temp, false);
            if (e != EEXIST) return e;
        }
    }
    if (fd < 0) return EEXIST;

    int error = 0;
    if (exists) {
        // The replaced file's owner and group where the caller may give them, then its permission bits.
        if ((st.st_uid != ::geteuid() || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Only root may: for any other caller the new file is the caller's, as any new file is.
        }
        // Comes after fchown, because a change of owner may clear the set-user-ID and set-group-ID
        // bits.
        if (::fchmod(fd, st.st_mode & 07777) != 0) error = errno;
    } else if ((mode & 0777) != 0666) {
        // The umask can be read only by setting it, so it is set and put back at once. Mode 0777
        // with umask 022 gives 0755; mode 0666 needs none of this, as open has applied the umask
        // already.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, mode & ~mask & 07777) != 0) error = errno;
    }
    if (error == 0) error = write(fd);
    // Flushed before the rename, so that after a crash the target's name does not stand for
    // content that never reached the disk.
    if (error == 0 && sys::Fsync(fd) != 0) error = errno;
    // Closed even after an error, but an earlier error is the one kept.
    if (sys::Close(fd) != 0 && error == 0) error = errno;
    if (error == 0) {
        // With Keep, the target may have appeared since the check above; the rename then fails
        // instead of replacing it.
        const int r = existing == Existing::Keep ? sys::RenameNoReplace(temp.c_str(), path.c_str())
                                                 : sys::Rename(temp.c_str(), path.c_str());
        if (r != 0) error = errno;
    }
    // Unmarked before the removal below, so that a temporary which cannot be removed counts as
    // abandoned at the next sweep.
    SetLive(temp, false);
    if (error != 0) {
        // Removed at once; when even that fails, the next save of the target sweeps it.
        sys::Unlink(temp.c_str());
        return error;
    }
    SyncFolder(FolderOf(path));
    return 0;
}

}  // namespace vornplatform

// ---- Test controls ----

void ArmFileFault(unsigned nth, int error, bool sticky) {
    using namespace vornplatform;
    // Disarmed while the log, counters and settings are reset; calls that begin meanwhile pass
    // uncounted.
    g_armed.store(false);
    {
        std::lock_guard<std::mutex> lock(g_logMutex);
        CallLog().clear();
        FdPaths().clear();
    }
    g_count.store(0);
    g_injected.store(0);
    g_nth.store(nth);
    g_error.store(error);
    g_sticky.store(sticky);
    g_armed.store(true, std::memory_order_release);
}

// Returns the number of calls counted. The count, the log and the number of injected faults stay
// readable until the next arming.
unsigned DisarmFileFault() {
    vornplatform::g_armed.store(false);
    return vornplatform::g_count.load();
}

unsigned FileCallCount() { return vornplatform::g_count.load(); }
unsigned FileFaultsInjected() { return vornplatform::g_injected.load(); }

// Returns a copy made under the lock, so later calls do not change the caller's list.
std::vector<std::string> FileCallLog() {
    std::lock_guard<std::mutex> lock(vornplatform::g_logMutex);
    return vornplatform::CallLog();
}
