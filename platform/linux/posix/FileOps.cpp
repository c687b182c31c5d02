// CopyFileA, DeleteFileA, CreateDirectoryA, RemoveDirectoryA and GetFileAttributesA over POSIX calls.
#include <vorntemp.h>
#include <winapi.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "linux/posix/Win32Error.h"

using vornplatform::FailFromErrno;

namespace {

class Fd {
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

int CopyContent(int from, int to) {
    char buf[1 << 16];
    for (;;) {
        ssize_t n = read(from, buf, sizeof buf);
        if (n == 0) return 0;
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (int e = vornplatform::WriteAll(to, buf, static_cast<size_t>(n))) return e;
    }
}

}  // namespace

// The copy goes through the platform's atomic replacement (a temporary beside the target, renamed over
// it when complete), so the target is never seen half-written; the rules for read-only, linked and
// non-regular targets are those of ReplaceFile. The destination is a name the library derives (the
// backups): a link there is followed only when it is the caller's own. Permissions and the modification
// time are those of the source, as Windows keeps them (a copy saved in place keeps the file's own).
BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
    if (lpExistingFileName == nullptr || lpNewFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string from = NativePath(lpExistingFileName);
    const std::string to = NativePath(lpNewFileName);
    if (vornplatform::sys::Counted(("copy " + from + " " + to).c_str()) != 0) return FailFromErrno(errno);

    Fd source(vornplatform::sys::Open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) return FailFromErrno(errno);
    struct stat st;
    if (fstat(source.get(), &st) != 0) return FailFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return FailFromErrno(EACCES);

    const int e = vornplatform::ReplaceFile(
        to, "copy",
        [&](int fd) {
            if (int c = CopyContent(source.get(), fd)) return c;
            if (fchmod(fd, st.st_mode & 07777) != 0) return errno;
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            futimens(fd, times);  // best effort, as a copy's time stamps are
            return 0;
        },
        st.st_mode & 07777, bFailIfExists ? vornplatform::Existing::Keep : vornplatform::Existing::Replace,
        vornplatform::Named::Derived);
    if (e == EEXIST && bFailIfExists) {
        SetLastError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    if (e == ENOENT) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    return e == 0 ? TRUE : FailFromErrno(e);
}

BOOL DeleteFileA(LPCSTR lpFileName) {
    if (lpFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string path = NativePath(lpFileName);
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return FailFromErrno(EACCES);
    if (vornplatform::sys::Unlink(path.c_str()) != 0) return FailFromErrno(errno);
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
    if (lpPathName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (vornplatform::sys::Rmdir(NativePath(lpPathName).c_str()) != 0) {
        int e = errno;
        if (e == EEXIST || e == ENOTEMPTY) {
            SetLastError(ERROR_DIR_NOT_EMPTY);
        } else if (e == ENOTDIR) {
            SetLastError(vornplatform::kErrorDirectory);
        } else {
            SetLastError(vornplatform::Win32ErrorFromErrno(e));
        }
        return FALSE;
    }
    return TRUE;
}

BOOL CreateDirectoryA(LPCSTR lpPathName, void* /*lpSecurityAttributes*/) {
    if (lpPathName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (vornplatform::sys::Mkdir(NativePath(lpPathName).c_str(), 0777) != 0) {
        int e = errno;
        SetLastError(e == ENOENT ? DWORD(ERROR_PATH_NOT_FOUND) : vornplatform::Win32ErrorFromErrno(e));
        return FALSE;
    }
    return TRUE;
}

// Read-only is a file or folder without any write permission bit, as ReplaceFile judges it.
DWORD GetFileAttributesA(LPCSTR lpFileName) {
    if (lpFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_FILE_ATTRIBUTES;
    }
    struct stat st;
    if (stat(NativePath(lpFileName).c_str(), &st) != 0) {
        const int e = errno;
        SetLastError(e == ENOTDIR ? DWORD(ERROR_PATH_NOT_FOUND) : vornplatform::Win32ErrorFromErrno(e));
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if ((st.st_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}
