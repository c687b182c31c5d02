// Temporary names, sweeping of abandoned temporaries, scratch folders and the atomic file replacement
// over the real Win32 calls and the C runtime's descriptors, through the same fault seam as on Linux.
// Paths are UTF-8 and cross to the system as UTF-16. A process is known by its id and its creation time
// (GetProcessTimes), so a reused id is never taken for the process that made a temporary.
#include <vorntemp.h>

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "common/FileSeam.h"

namespace fs = std::filesystem;

namespace vornplatform {

namespace {

using seam::Injected;
using seam::Opened;

std::wstring Wide(const char* utf8) { return fs::u8path(utf8).wstring(); }
std::wstring Wide(const std::string& utf8) { return fs::u8path(utf8).wstring(); }

// The errno of a Win32 error, as the POSIX calls of the Linux variant report it.
int ErrnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        default:
            return EIO;
    }
}

// -1 with errno from the last error when ok is false, else 0.
int Result(BOOL ok) {
    if (ok) return 0;
    errno = ErrnoOf(GetLastError());
    return -1;
}

}  // namespace

namespace sys {

// Descriptors are binary and never inherited; a mode without the owner's write bit makes the new
// file read-only.
int Open(const char* path, int flags, mode_t mode) {
    if (Injected("open", path)) return -1;
    const int pmode = (mode & 0200) != 0 ? (_S_IREAD | _S_IWRITE) : _S_IREAD;
    return Opened(_wopen(Wide(path).c_str(), flags | _O_BINARY | _O_NOINHERIT, pmode), path);
}
ssize_t Write(int fd, const void* data, size_t size) {
    if (Injected("write", fd)) return -1;
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    return _write(fd, data, chunk);
}
ssize_t Read(int fd, void* data, size_t size) {
    if (Injected("read", fd)) return -1;
    const unsigned chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned>(size);
    return _read(fd, data, chunk);
}
int Fstat(int fd, struct stat* st) { return Injected("fstat", fd) ? -1 : ::fstat(fd, st); }
int Fsync(int fd) {
    if (Injected("fsync", fd)) return -1;
    const intptr_t handle = _get_osfhandle(fd);
    if (handle == -1) {
        errno = EBADF;
        return -1;
    }
    return Result(FlushFileBuffers(reinterpret_cast<HANDLE>(handle)));
}
int Close(int fd) {
    if (Injected("close", fd)) {
        const int e = errno;
        _close(fd);
        errno = e;
        return -1;
    }
    return _close(fd);
}
int Rename(const char* from, const char* to) {
    if (Injected("rename", std::string(from) + " " + to)) return -1;
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    return Result(MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), flags));
}
int RenameNoReplace(const char* from, const char* to) {
    if (Injected("rename", std::string(from) + " " + to)) return -1;
    return Result(MoveFileExW(Wide(from).c_str(), Wide(to).c_str(), MOVEFILE_WRITE_THROUGH));
}
int Unlink(const char* path) { return Injected("unlink", path) ? -1 : Result(DeleteFileW(Wide(path).c_str())); }
int Rmdir(const char* path) { return Injected("unlink", path) ? -1 : Result(RemoveDirectoryW(Wide(path).c_str())); }
int Mkdir(const char* path, mode_t) {
    return Injected("mkdir", path) ? -1 : Result(CreateDirectoryW(Wide(path).c_str(), nullptr));
}
int Counted(const char* what) { return Injected("call", what) ? -1 : 0; }

}  // namespace sys

std::uint64_t FileSizeLimit() { return UINT64_MAX; }

// ---- Names ----

namespace {

// The creation time of the process open at h (100 ns units since 1601), 0 when it cannot be read.
unsigned long long CreationTime(HANDLE h) {
    FILETIME created, exited, kernel, user;
    if (!GetProcessTimes(h, &created, &exited, &kernel, &user)) return 0;
    return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

namespace names {

long CurrentProcess() { return static_cast<long>(GetCurrentProcessId()); }

unsigned long long OwnStartTime() {
    static const unsigned long long start = CreationTime(GetCurrentProcess());
    return start;
}

// 8 hex digits of a hash of the computer's name: the machines sharing a folder tell their names apart.
std::string HostTag() {
    static const std::string tag = [] {
        wchar_t name[256] = {};
        DWORD size = 255;
        if (!GetComputerNameExW(ComputerNamePhysicalDnsFullyQualified, name, &size)) {
            size = 255;
            if (!GetComputerNameW(name, &size)) size = 0;
        }
        std::uint64_t h = 14695981039346656037ull;  // FNV-1a
        for (DWORD i = 0; i < size; ++i) {
            h ^= static_cast<std::uint64_t>(name[i]);
            h *= 1099511628211ull;
        }
        char text[9];
        std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>((h >> 32) ^ h));
        return std::string(text);
    }();
    return tag;
}

bool OwnerRuns(long pid, unsigned long long start, const std::string& name) {
    if (pid <= 0) return false;
    if (pid == CurrentProcess() && start == OwnStartTime()) return IsLive(name);
    HANDLE h = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (h == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;  // gone, else it cannot be inspected
    DWORD code = 0;
    const bool runs = GetExitCodeProcess(h, &code) && code == STILL_ACTIVE && CreationTime(h) == start;
    CloseHandle(h);
    return runs;
}

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

std::string Join(const std::string& folder, const std::string& name) {
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) return folder + name;
    return folder + "\\" + name;
}

// The entries of folder matching pattern ("." and ".." left out).
std::vector<WIN32_FIND_DATAW> Find(const std::string& folder, const std::string& pattern) {
    std::vector<WIN32_FIND_DATAW> found;
    WIN32_FIND_DATAW data;
    HANDLE h = FindFirstFileW(Wide(Join(folder, pattern)).c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return found;
    do {
        if (std::wcscmp(data.cFileName, L".") != 0 && std::wcscmp(data.cFileName, L"..") != 0) found.push_back(data);
    } while (FindNextFileW(h, &data));
    FindClose(h);
    return found;
}

// The names in folder matching pattern.
std::vector<std::string> List(const std::string& folder, const std::string& pattern) {
    std::vector<std::string> names;
    for (const WIN32_FIND_DATAW& data : Find(folder, pattern)) names.push_back(fs::path(data.cFileName).u8string());
    return names;
}

namespace {

// Seconds since the entry was last written.
long long AgeOf(const FILETIME& written) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const auto ticks = [](const FILETIME& t) {
        return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) | t.dwLowDateTime);
    };
    return (ticks(now) - ticks(written)) / 10000000;
}

}  // namespace

// Removes the abandoned entries of folder whose names start with prefix. Windows keeps no owner
// beside the file that would tell users apart here: the folders swept are the user's own (the
// target's folder, the user's temporary folder). What stands for the lock is the share mode: a writer
// holds its temporary open without FILE_SHARE_DELETE, and a scratch folder's maker holds a handle of it
// the same way, so the sweep's own opening for deletion fails with a sharing violation while they do.
int Sweep(const std::string& folder, const std::string& prefix, Kind kind) {
    int removed = 0;
    for (const WIN32_FIND_DATAW& data : Find(folder, prefix + "*")) {
        const std::string name = fs::path(data.cFileName).u8string();
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        long pid = 0;
        unsigned long long start = 0;
        std::string host;
        if (!names::ParseTail(name.c_str() + prefix.size(), pid, start, host)) continue;
        if (SameHost(host) && names::OwnerRuns(pid, start, name)) continue;
        const DWORD a = data.dwFileAttributes;
        if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) continue;
        if (((a & FILE_ATTRIBUTE_DIRECTORY) != 0) != (kind == Kind::Folder)) continue;
        if (AgeOf(data.ftLastWriteTime) < kGraceSeconds) continue;
        const std::string path = Join(folder, name);
        if (kind == Kind::File) {
            // Deleted when the handle closes; nobody else may have it open meanwhile.
            if ((a & FILE_ATTRIBUTE_READONLY) != 0) SetFileAttributesW(Wide(path).c_str(), a & ~FILE_ATTRIBUTE_READONLY);
            const HANDLE h = CreateFileW(Wide(path).c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                if ((a & FILE_ATTRIBUTE_READONLY) != 0) SetFileAttributesW(Wide(path).c_str(), a);
                continue;
            }
            CloseHandle(h);
            if (GetFileAttributesW(Wide(path).c_str()) == INVALID_FILE_ATTRIBUTES) ++removed;
        } else {
            const HANDLE h = CreateFileW(Wide(path).c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
            if (h == INVALID_HANDLE_VALUE) continue;  // held by its maker
            CloseHandle(h);
            if (RemoveTree(path) == 0) ++removed;
        }
    }
    return removed;
}

// The temporary folder's short form (8.3 names are plain ASCII), else the Windows folder's "Temp".
std::string FallbackTempFolder() {
    const std::wstring temp = Wide(SystemTempFolder());
    wchar_t buffer[MAX_PATH + 1];
    DWORD n = GetShortPathNameW(temp.c_str(), buffer, MAX_PATH + 1);
    if (n > 0 && n <= MAX_PATH) {
        const std::string shortPath = fs::path(std::wstring(buffer, n)).u8string();
        if (NameableInCodePage(shortPath)) return shortPath;
    }
    n = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
    if (n == 0 || n > MAX_PATH) return "C:\\Windows\\Temp";
    return Join(fs::path(std::wstring(buffer, n)).u8string(), "Temp");
}

namespace {

std::mutex g_heldMutex;
std::map<std::string, HANDLE>& HeldFolders() {
    static std::map<std::string, HANDLE> held;
    return held;
}

}  // namespace

void HoldFolder(const std::string& path) {
    const HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    std::lock_guard<std::mutex> lock(g_heldMutex);
    HANDLE& slot = HeldFolders()[BaseName(path)];
    if (slot != nullptr) CloseHandle(slot);
    slot = h;
}

void ReleaseFolder(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_heldMutex);
    const auto it = HeldFolders().find(BaseName(path));
    if (it == HeldFolders().end()) return;
    CloseHandle(it->second);
    HeldFolders().erase(it);
}

}  // namespace names

using names::Join;
using names::List;
using names::SetLive;

std::string SystemTempFolder() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    if (n == 0 || n > MAX_PATH) return "C:\\Windows\\Temp";
    std::string folder = fs::path(std::wstring(buffer, n)).u8string();
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    return folder;
}

// A link (a reparse point) is removed itself, never followed.
int RemoveTree(const std::string& path) {
    // The caller gives the path up: should the removal fail, the next sweep may take it. Its own handle
    // of a scratch folder would refuse the removal.
    SetLive(path, false);
    names::ReleaseFolder(path);
    const DWORD a = GetFileAttributesW(Wide(path).c_str());
    if (a == INVALID_FILE_ATTRIBUTES) {
        const int e = ErrnoOf(GetLastError());
        return e == ENOENT ? 0 : e;
    }
    if ((a & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        // A read-only file goes too, as unlink removes one on Linux.
        if ((a & FILE_ATTRIBUTE_READONLY) != 0) SetFileAttributesW(Wide(path).c_str(), a & ~FILE_ATTRIBUTE_READONLY);
        return sys::Unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
    }
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        int result = 0;
        for (const std::string& name : List(path, "*")) {
            const int e = RemoveTree(Join(path, name));
            if (e != 0 && result == 0) result = e;
        }
        if (result != 0) return result;
    }
    if (sys::Rmdir(path.c_str()) != 0 && errno != ENOENT) return errno;
    SetLive(path, false);
    return 0;
}

// ---- Atomic replacement ----

// Named makes no difference here: a link (a reparse point) at the target is replaced, never followed,
// whoever named it.
int ReplaceFile(const std::string& target, const char* purpose, const ContentWriter& write, mode_t mode,
                Existing existing, Named /*named*/) {
    if (target.empty()) return ENOENT;
    const DWORD a = GetFileAttributesW(Wide(target).c_str());
    const bool exists = a != INVALID_FILE_ATTRIBUTES;
    if (!exists) {
        const int e = ErrnoOf(GetLastError());
        if (e != ENOENT) return e;
    } else {
        if (existing == Existing::Keep) return EEXIST;
        if ((a & FILE_ATTRIBUTE_DIRECTORY) != 0) return EISDIR;
        // A read-only file is refused for every caller, as the original platform refuses it.
        if ((a & FILE_ATTRIBUTE_READONLY) != 0) return EACCES;
    }

    SweepAbandonedFor(target, purpose);
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = TempNameFor(target, purpose);
        SetLive(temp, true);
        // The new file is made read-only only when it is a new target asked for without write permission.
        fd = sys::Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL, exists ? 0666 : mode);
        if (fd < 0) {
            const int e = errno;
            SetLive(temp, false);
            if (e != EEXIST) return e;
        }
    }
    if (fd < 0) return EEXIST;

    int error = write(fd);
    if (error == 0 && sys::Fsync(fd) != 0) error = errno;
    if (sys::Close(fd) != 0 && error == 0) error = errno;
    if (error == 0) {
        const int r = existing == Existing::Keep ? sys::RenameNoReplace(temp.c_str(), target.c_str())
                                                 : sys::Rename(temp.c_str(), target.c_str());
        if (r != 0) error = errno;
    }
    SetLive(temp, false);
    if (error != 0) {
        // Removed at once; when even that fails, the next save of the target sweeps it. A read-only
        // temporary must lose the attribute first.
        SetFileAttributesW(Wide(temp).c_str(), FILE_ATTRIBUTE_NORMAL);
        sys::Unlink(temp.c_str());
        return error;
    }
    return 0;
}

// MoveFileExW writes each rename through: there is no folder flush to group.
void BeginFolderFlushGroup() {}
void EndFolderFlushGroup() {}

}  // namespace vornplatform
