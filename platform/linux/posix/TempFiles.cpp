// Temporary names, sweeping of abandoned temporaries, scratch folders and the atomic file replacement,
// over POSIX calls that pass through the fault seam.
#include <platform_test.h>
#include <vorntemp.h>

#include "common/FileSeam.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace vornplatform {

using seam::Injected;
using seam::Opened;

namespace {

// True when writing size bytes to fd at its offset would pass the file-size limit: the kernel would end
// the process with SIGXFSZ. The limit holds for regular files only; an appending descriptor writes at
// the file's end.
bool PassesFileSizeLimit(int fd, size_t size) {
    const std::uint64_t limit = FileSizeLimit();
    if (limit == UINT64_MAX) return false;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    const int flags = ::fcntl(fd, F_GETFL);
    const off_t offset = flags >= 0 && (flags & O_APPEND) != 0 ? st.st_size : ::lseek(fd, 0, SEEK_CUR);
    if (offset < 0) return false;
    const std::uint64_t at = static_cast<std::uint64_t>(offset);
    return at > limit || size > limit - at;
}

}  // namespace

std::uint64_t FileSizeLimit() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return static_cast<std::uint64_t>(limit.rlim_cur);
}

namespace sys {

int Open(const char* path, int flags, mode_t mode) {
    return Injected("open", path) ? -1 : Opened(::open(path, flags, mode), path);
}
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
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link fails as well when the name exists.
    if (::link(from, to) != 0) return -1;
    ::unlink(from);
    return 0;
}
int Unlink(const char* path) { return Injected("unlink", path) ? -1 : ::unlink(path); }
int UnlinkAt(int dir, const char* name, int flags) {
    return Injected("unlink", name) ? -1 : ::unlinkat(dir, name, flags);
}
int Rmdir(const char* path) { return Injected("unlink", path) ? -1 : ::rmdir(path); }
int Mkdir(const char* path, mode_t mode) { return Injected("mkdir", path) ? -1 : ::mkdir(path, mode); }
int MkdirAt(int dir, const char* name, mode_t mode) {
    return Injected("mkdir", name) ? -1 : ::mkdirat(dir, name, mode);
}
int Counted(const char* what) { return Injected("call", what) ? -1 : 0; }

}  // namespace sys

// ---- Names ----

namespace {

// The start time of a process (clock ticks since boot) from its stat file; false when it cannot be read.
bool StartTimeOf(const std::string& statFile, unsigned long long& start) {
    std::ifstream in(statFile);
    std::string line;
    if (!in || !std::getline(in, line)) return false;
    // The command name in parentheses may hold blanks: the fields after it are counted from its end.
    const size_t close = line.rfind(')');
    if (close == std::string::npos) return false;
    const char* p = line.c_str() + close + 1;
    for (int field = 3; field < 22; ++field) {
        p = std::strchr(p + 1, ' ');
        if (p == nullptr) return false;
    }
    start = std::strtoull(p + 1, nullptr, 10);
    return true;
}

// What this process's names carry, read again when getpid() changes (a forked child is another process).
struct Identity {
    pid_t pid = 0;
    unsigned long long start = 0;
    char host[9] = {};
};
std::mutex g_identityMutex;
Identity g_identity;

std::string FirstLine(const char* file) {
    std::ifstream in(file);
    std::string line;
    if (in) std::getline(in, line);
    return line;
}

// 8 hex digits of a hash of the boot id (new at every boot of every machine) and the pid namespace.
void ReadHost(char* out) {
    std::string key = FirstLine("/proc/sys/kernel/random/boot_id");
    if (key.empty()) {
        char name[256] = {};
        if (::gethostname(name, sizeof name - 1) == 0) key = name;
    }
    struct stat ns;
    if (::stat("/proc/self/ns/pid", &ns) == 0) {
        key += "/" + std::to_string(static_cast<unsigned long long>(ns.st_dev)) + ":" +
               std::to_string(static_cast<unsigned long long>(ns.st_ino));
    }
    std::uint64_t h = 14695981039346656037ull;  // FNV-1a
    for (const char c : key) {
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    std::snprintf(out, 9, "%08x", static_cast<unsigned>((h >> 32) ^ h));
}

const Identity& Own() {
    std::lock_guard<std::mutex> lock(g_identityMutex);
    const pid_t pid = ::getpid();
    if (g_identity.pid != pid) {
        Identity id;
        id.pid = pid;
        // /proc/self, not /proc/PID: in another pid namespace the pid names another process there.
        if (!StartTimeOf("/proc/self/stat", id.start)) id.start = 0;
        ReadHost(id.host);
        g_identity = id;
    }
    return g_identity;
}

// The descriptors that hold this process's scratch folders (by name).
std::mutex g_heldMutex;
std::map<std::string, int>& HeldFolders() {
    static std::map<std::string, int> held;
    return held;
}

// Takes the lock a writer holds on its temporary; false when the file system has none.
bool Lock(int fd) {
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Seconds since st was last written (a folder: since an entry of it was made or removed); negative when
// that lies in the future.
long long AgeOf(const struct stat& st) {
    return static_cast<long long>(::time(nullptr)) - static_cast<long long>(st.st_mtime);
}

}  // namespace

namespace names {

long CurrentProcess() { return static_cast<long>(::getpid()); }

unsigned long long OwnStartTime() { return Own().start; }

std::string HostTag() { return Own().host; }

bool OwnerRuns(long pid, unsigned long long start, const std::string& name) {
    if (pid <= 0 || pid > INT_MAX) return false;
    if (pid == ::getpid() && start == OwnStartTime()) return IsLive(name);
    // kill sees every process of this namespace, also those /proc hides (hidepid) or another user's.
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) return false;
    unsigned long long running = 0;
    if (!StartTimeOf("/proc/" + std::to_string(pid) + "/stat", running)) return true;  // cannot be inspected
    return running == start;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// An entry goes only when it is the caller's, of the kind asked for, past the grace period, its process
// gone (where this host can tell) and no process holds its lock; it is removed while the sweep holds
// that lock itself, and only when the name still is the entry judged.
int Sweep(const std::string& folder, const std::string& prefix, Kind kind) {
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return 0;
    DIR* dir = ::fdopendir(::fcntl(dirFd, F_DUPFD_CLOEXEC, 0));
    if (dir == nullptr) {
        ::close(dirFd);
        return 0;
    }
    std::vector<std::string> found;
    while (const dirent* e = ::readdir(dir)) {
        if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) != 0) continue;
        long pid = 0;
        unsigned long long start = 0;
        std::string host;
        if (!names::ParseTail(e->d_name + prefix.size(), pid, start, host)) continue;
        if (SameHost(host) && names::OwnerRuns(pid, start, e->d_name)) continue;
        found.push_back(e->d_name);
    }
    ::closedir(dir);
    int removed = 0;
    for (const std::string& name : found) {
        struct stat st;
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid()) continue;
        if (kind == Kind::File ? !S_ISREG(st.st_mode) : !S_ISDIR(st.st_mode)) continue;
        const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (kind == Kind::Folder ? O_DIRECTORY : 0);
        const int fd = ::openat(dirFd, name.c_str(), flags);
        if (fd < 0) continue;
        struct stat held;
        bool take = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &held) == 0 && held.st_dev == st.st_dev &&
                    held.st_ino == st.st_ino && AgeOf(held) >= kGraceSeconds;
        struct stat now;
        take = take && ::fstatat(dirFd, name.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
               now.st_ino == held.st_ino;
        if (take) {
            // A file is unlinked as a file: should a folder have taken its name, unlinkat refuses it.
            const int e = kind == Kind::File ? (sys::UnlinkAt(dirFd, name.c_str(), 0) == 0 ? 0 : errno)
                                             : RemoveTree(Join(folder, name));
            if (e == 0) ++removed;
        }
        ::close(fd);
    }
    ::close(dirFd);
    return removed;
}

std::string FallbackTempFolder() { return "/tmp"; }

void HoldFolder(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    if (!Lock(fd)) {
        ::close(fd);
        return;
    }
    std::lock_guard<std::mutex> lock(g_heldMutex);
    int& slot = HeldFolders()[BaseName(path)];
    if (slot > 0) ::close(slot);
    slot = fd;
}

void ReleaseFolder(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    const auto it = HeldFolders().find(BaseName(path));
    if (it == HeldFolders().end()) return;
    ::close(it->second);
    HeldFolders().erase(it);
}

}  // namespace names

namespace {

using names::FolderOf;
using names::SetLive;

// Empties the folder open at top and everything below it, one level open at a time: the descent opens
// the first subfolder it meets, and a folder found empty is left through ".." (checked to be the folder
// it came from) and removed from there. So any depth takes at most three descriptors. Stops at the first
// failure, with its errno; top stays open.
int RemoveUnder(int top) {
    struct Level {
        std::string name;  // the folder's name in its parent
        dev_t dev;         // the parent's identity
        ino_t ino;
    };
    std::vector<Level> path;
    int fd = top;
    int result = 0;
    for (;;) {
        const int listFd = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = listFd < 0 ? nullptr : ::fdopendir(listFd);
        if (dir == nullptr) {
            result = errno;
            if (listFd >= 0) ::close(listFd);
            break;
        }
        std::string sub;
        int error = 0;
        while (const dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
            struct stat st;
            if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                if (errno == ENOENT) continue;
                error = errno;
                break;
            }
            if (S_ISDIR(st.st_mode)) {
                sub = e->d_name;
                break;
            }
            if (sys::UnlinkAt(fd, e->d_name, 0) != 0 && errno != ENOENT) {
                error = errno;
                break;
            }
        }
        ::closedir(dir);
        if (error != 0) {
            result = error;
            break;
        }
        if (!sub.empty()) {
            const int next = ::openat(fd, sub.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat here;
            if (next < 0 || ::fstat(fd, &here) != 0) {
                result = errno;
                if (next >= 0) ::close(next);
                break;
            }
            path.push_back({sub, here.st_dev, here.st_ino});
            if (fd != top) ::close(fd);
            fd = next;
            continue;
        }
        if (path.empty()) break;  // top is empty
        // Back up to the parent, which must be the folder the descent came from.
        const Level level = path.back();
        path.pop_back();
        const int parent = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat st;
        if (parent < 0 || ::fstat(parent, &st) != 0 || st.st_dev != level.dev || st.st_ino != level.ino) {
            result = parent < 0 ? errno : EXDEV;  // the folder was moved away meanwhile
            if (parent >= 0) ::close(parent);
            break;
        }
        ::close(fd);
        fd = path.empty() ? top : parent;
        if (fd == top) ::close(parent);
        if (sys::UnlinkAt(fd, level.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
            result = errno;
            break;
        }
    }
    if (fd != top) ::close(fd);
    return result;
}

}  // namespace

std::string SystemTempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] == '/') {
        std::string folder(tmp);
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }
    return "/tmp";
}

int RemoveTree(const std::string& path) {
    // The caller gives the path up: should the removal fail, the next sweep may take it.
    SetLive(path, false);
    names::ReleaseFolder(path);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? 0 : errno;
    if (!S_ISDIR(st.st_mode)) return sys::Unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    const int e = RemoveUnder(fd);
    ::close(fd);
    if (e != 0) return e;
    if (sys::Rmdir(path.c_str()) != 0 && errno != ENOENT) return errno;
    SetLive(path, false);
    return 0;
}

// ---- Atomic replacement ----

namespace {

// Where a replacement writes: the folder that holds the final name, opened once (O_PATH: neither read
// nor write permission is needed to hold it), and what is at the name now, not followed.
struct Place {
    int dir = -1;
    std::string path;           // the final name's path, for the seam, the sweep and the temporary's name
    std::string name;           // the final name in dir
    bool exists = false;        // something is at name
    bool foreignLink = false;   // another user's link at a derived name: replaced, never followed
    struct stat st {};          // what is at name
    struct stat folder {};      // dir itself
    Place() = default;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() {
        if (dir >= 0) ::close(dir);
    }
};

// Follows target's chain of links as far as named allows, one folder at a time: each link is judged in
// the folder that holds it, by its owner. Relative link text is taken from the link's own folder.
int Locate(const std::string& target, Named named, Place& at) {
    std::string current = target;
    for (int depth = 0; depth < 40; ++depth) {
        if (at.dir >= 0) ::close(at.dir);
        at.path = current;
        at.name = names::BaseName(current);
        if (at.name.empty() || at.name == "." || at.name == "..") return EISDIR;
        at.dir = ::open(FolderOf(current).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (at.dir < 0) return errno;
        if (::fstat(at.dir, &at.folder) != 0) return errno;
        at.exists = ::fstatat(at.dir, at.name.c_str(), &at.st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!at.exists) return errno == ENOENT ? 0 : errno;
        if (!S_ISLNK(at.st.st_mode)) return 0;
        if (at.st.st_uid != ::geteuid()) {
            if (named == Named::Derived) {
                at.foreignLink = true;
                return 0;
            }
            if (at.st.st_uid != at.folder.st_uid) return EACCES;
        }
        std::vector<char> buf(static_cast<size_t>(at.st.st_size > 0 ? at.st.st_size : PATH_MAX) + 1);
        const ssize_t n = ::readlinkat(at.dir, at.name.c_str(), buf.data(), buf.size());
        if (n < 0) return errno;
        if (static_cast<size_t>(n) >= buf.size()) return ENAMETOOLONG;
        const std::string text(buf.data(), static_cast<size_t>(n));
        if (text.empty()) return ENOENT;
        current = text[0] == '/' ? text : FolderOf(current) + "/" + text;
    }
    return ELOOP;
}

// The calls of a replacement, relative to its folder; the seam sees whole paths.
int OpenIn(const Place& at, const std::string& path, int flags, mode_t mode = 0) {
    if (Injected("open", path)) return -1;
    return Opened(::openat(at.dir, names::BaseName(path).c_str(), flags, mode), path);
}

int RenameIn(const Place& at, const std::string& temp, bool noReplace) {
    if (Injected("rename", temp + " " + at.path)) return -1;
    const std::string from = names::BaseName(temp);
    if (!noReplace) return ::renameat(at.dir, from.c_str(), at.dir, at.name.c_str());
    if (::renameat2(at.dir, from.c_str(), at.dir, at.name.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    // A file system without the flag: a hard link fails as well when the name exists.
    if (::linkat(at.dir, from.c_str(), at.dir, at.name.c_str(), 0) != 0) return -1;
    ::unlinkat(at.dir, from.c_str(), 0);
    return 0;
}

int UnlinkIn(const Place& at, const std::string& path) {
    return Injected("unlink", path) ? -1 : ::unlinkat(at.dir, names::BaseName(path).c_str(), 0);
}

// The folders whose flush an open group put off, each once (by device and inode), with a descriptor to
// flush it through.
struct FlushGroup {
    int depth = 0;
    struct Folder {
        dev_t dev;
        ino_t ino;
        int fd;
    };
    std::vector<Folder> folders;
};
thread_local FlushGroup t_flushGroup;
std::atomic<unsigned> g_folderFlushes{0};

void FlushFolder(int fd) {
    ::fsync(fd);
    g_folderFlushes.fetch_add(1, std::memory_order_relaxed);
}

void SyncFolder(const Place& at) {
    FlushGroup& group = t_flushGroup;
    if (group.depth > 0) {
        for (const FlushGroup::Folder& f : group.folders) {
            if (f.dev == at.folder.st_dev && f.ino == at.folder.st_ino) return;
        }
    }
    const int fd = ::openat(at.dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    if (group.depth > 0) {
        try {
            group.folders.push_back({at.folder.st_dev, at.folder.st_ino, fd});
            return;
        } catch (const std::bad_alloc&) {
            // Flushed now instead.
        }
    }
    FlushFolder(fd);
    ::close(fd);
}

// The save in place, for a file whose folder refuses a new file: the whole content is made in a private
// scratch file first, so a failing write callback leaves the file untouched; then it is written over the
// file from its start, the file cut to its length and flushed. The file keeps its owner and bits.
int WriteInPlace(const Place& at, const ContentWriter& write) {
    const std::string label = "in-place scratch of " + at.path;
    if (Injected("open", label)) return errno;
    const int scratch = Opened(::memfd_create("vorn-in-place", MFD_CLOEXEC), label);
    if (scratch < 0) return errno;
    int error = write(scratch);
    const off_t size = error == 0 ? ::lseek(scratch, 0, SEEK_END) : 0;
    if (error == 0 && size < 0) error = errno;
    int fd = -1;
    if (error == 0) {
        // Never through a link, and never waiting on a FIFO that took the name since the look.
        fd = OpenIn(at, at.path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) error = errno == ELOOP ? EACCES : errno;
    }
    struct stat now;
    if (error == 0 && (::fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || (now.st_mode & 0222) == 0)) error = EACCES;
    if (error == 0 && ::fcntl(fd, F_SETFL, 0) != 0) error = errno;
    char buf[1 << 16];
    for (off_t done = 0; error == 0 && done < size;) {
        const ssize_t n = ::pread(scratch, buf, sizeof buf, done);
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            break;
        }
        error = WriteAll(fd, buf, static_cast<size_t>(n));
        done += n;
    }
    if (error == 0 && (Injected("truncate", fd) || ::ftruncate(fd, size) != 0)) error = errno;
    if (error == 0 && sys::Fsync(fd) != 0) error = errno;
    if (fd >= 0 && sys::Close(fd) != 0 && error == 0) error = errno;
    ::close(scratch);
    return error;
}

}  // namespace

void BeginFolderFlushGroup() { ++t_flushGroup.depth; }

void EndFolderFlushGroup() {
    FlushGroup& group = t_flushGroup;
    if (group.depth == 0 || --group.depth > 0) return;
    for (const FlushGroup::Folder& f : group.folders) {
        FlushFolder(f.fd);
        ::close(f.fd);
    }
    group.folders.clear();
}

int CheckLinks(const std::string& path, Named named) {
    Place at;
    const int e = Locate(path, named, at);
    if (e != 0) return e == EISDIR ? 0 : e;
    return at.foreignLink ? EACCES : 0;
}

int ReplaceFile(const std::string& target, const char* purpose, const ContentWriter& write, mode_t mode,
                Existing existing, Named named) {
    if (target.empty()) return ENOENT;
    Place at;
    if (int e = Locate(target, named, at)) return e;
    const std::string& path = at.path;
    const struct stat& st = at.st;

    // A file that is replaced keeps its bits; another user's link at a derived name is replaced as a new file.
    const bool replacesFile = at.exists && !at.foreignLink;
    if (at.exists) {
        if (existing == Existing::Keep) return EEXIST;
        if (replacesFile) {
            if (S_ISDIR(st.st_mode)) return EISDIR;
            if (!S_ISREG(st.st_mode)) return EACCES;
            if ((st.st_mode & 0222) == 0) return EACCES;
            if (::faccessat(at.dir, at.name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0) return errno;
        }
    }
    // A sticky folder refuses the rename over another user's file unless the caller owns the folder (or
    // is privileged).
    const uid_t self = ::geteuid();
    if (replacesFile && (at.folder.st_mode & S_ISVTX) != 0 && st.st_uid != self && at.folder.st_uid != self &&
        self != 0) {
        return WriteInPlace(at, write);
    }

    SweepAbandonedFor(path, purpose);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TempNameFor(path, purpose);
        SetLive(temp, true);
        fd = OpenIn(at, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            const int e = errno;
            SetLive(temp, false);
            // The folder refuses a new file: the file is written in place.
            if ((e == EACCES || e == EPERM) && replacesFile) return WriteInPlace(at, write);
            if (e != EEXIST) return e;
        }
    }
    if (fd < 0) return EEXIST;
    // The lock is held from here past the rename (a second descriptor keeps it when fd is closed): no sweep
    // takes a temporary whose lock is held.
    Lock(fd);
    const int held = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);

    int error = 0;
    if (replacesFile) {
        // The replaced file's owner and group where the caller may give them, then its permission bits.
        if ((st.st_uid != self || st.st_gid != ::getegid()) && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Only root may: for any other caller the new file is the caller's, as any new file is.
        }
        if (::fchmod(fd, st.st_mode & 07777) != 0) error = errno;
    } else if ((mode & 0777) != 0666) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        if (::fchmod(fd, mode & ~mask & 07777) != 0) error = errno;
    }
    if (error == 0) error = write(fd);
    if (error == 0 && sys::Fsync(fd) != 0) error = errno;
    if (sys::Close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && RenameIn(at, temp, existing == Existing::Keep) != 0) error = errno;
    SetLive(temp, false);
    if (error != 0) {
        // Removed at once; when even that fails, a later save of the target sweeps it.
        UnlinkIn(at, temp);
        if (held >= 0) ::close(held);
        return error;
    }
    if (held >= 0) ::close(held);
    SyncFolder(at);
    return 0;
}

}  // namespace vornplatform

unsigned FolderFlushCount() { return vornplatform::g_folderFlushes.load(std::memory_order_relaxed); }
