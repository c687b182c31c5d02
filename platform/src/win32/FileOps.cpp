// CopyFileA, DeleteFileA, CreateDirectoryA and RemoveDirectoryA over POSIX calls.
#include <winapi.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "win32/Win32Error.h"

using vornplatform::FailFromErrno;

namespace {

// Closes a descriptor and removes a temporary file unless released.
class TempFile {
public:
    // Takes over both the open descriptor and the name; copying is deleted so that neither is
    // closed or removed twice.
    explicit TempFile(std::string path, int fd) : m_path(std::move(path)), m_fd(fd) {}
    ~TempFile() {
        if (m_fd >= 0) close(m_fd);
        if (!m_path.empty()) unlink(m_path.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    int fd() const { return m_fd; }
    const std::string& path() const { return m_path; }
    // Lets the caller see the error of close, which may report a failed write. The field becomes
    // -1 even on failure, so the destructor does not close the number again.
    int CloseFd() {
        int r = close(m_fd);
        m_fd = -1;
        return r;
    }
    // An empty path tells the destructor that there is nothing to remove; a descriptor still open
    // is closed all the same.
    void Release() { m_path.clear(); }

private:
    std::string m_path;
    int m_fd;
};

// Owns a descriptor; a negative one, from a failed open, is held but not closed.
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

// Copies until read reports the end. On false, errno holds the cause, which the caller must read
// before another call changes it.
bool CopyContent(int from, int to) {
    char buf[1 << 16];
    for (;;) {
        ssize_t n = read(from, buf, sizeof buf);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than asked: with 100 read and 60 taken, the next turn writes
        // the 40 left from buf + 60.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(to, buf + done, static_cast<size_t>(n - done));
            if (w < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            done += w;
        }
    }
}

// "a.txt" gives ".", "/a.txt" gives "/" and "/d/a.txt" gives "/d".
std::string FolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// The copy is written to a temporary file beside the target and then renamed over it (or linked to it
// when an existing target must not be replaced), so the target is never seen half-written. Permissions
// and the modification time are those of the source, as Windows keeps them.
BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists) {
    if (lpExistingFileName == nullptr || lpNewFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string from = NativePath(lpExistingFileName);
    const std::string to = NativePath(lpNewFileName);

    Fd source(open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (source.get() < 0) return FailFromErrno(errno);
    struct stat st;
    if (fstat(source.get(), &st) != 0) return FailFromErrno(errno);
    // A folder can be opened read-only, so it is refused here, before a temporary file is made.
    if (S_ISDIR(st.st_mode)) return FailFromErrno(EACCES);

    struct stat target;
    // An early answer that spares the copying; link decides again below, since the target may
    // appear meanwhile.
    if (stat(to.c_str(), &target) == 0) {
        if (bFailIfExists) {
            SetLastError(ERROR_FILE_EXISTS);
            return FALSE;
        }
        if (S_ISDIR(target.st_mode)) return FailFromErrno(EACCES);
    }

    // mkostemp replaces the six X in place, so tmpl holds the real name afterwards. Using the
    // target's own folder keeps both names on one file system, which rename and link need.
    std::string tmpl = FolderOf(to) + "/.vorncopy-XXXXXX";
    int fd = mkostemp(tmpl.data(), O_CLOEXEC);
    if (fd < 0) {
        int e = errno;
        SetLastError(e == ENOENT ? DWORD(ERROR_PATH_NOT_FOUND) : vornplatform::Win32ErrorFromErrno(e));
        return FALSE;
    }
    TempFile temp(tmpl, fd);
    if (!CopyContent(source.get(), temp.fd())) return FailFromErrno(errno);
    // mkostemp creates the file for its owner only, so the source's mode is set explicitly; fchmod
    // is not subject to the umask.
    if (fchmod(temp.fd(), st.st_mode & 07777) != 0) return FailFromErrno(errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    futimens(temp.fd(), times);  // best effort, as a copy's time stamps are
    // Flushed and closed before the target name is given, so that a late write error still leaves
    // the target as it was.
    if (fsync(temp.fd()) != 0 || temp.CloseFd() != 0) return FailFromErrno(errno);

    if (bFailIfExists) {
        // link fails with EEXIST when the name is taken, so check and creation are one step;
        // rename would replace the target.
        if (link(temp.path().c_str(), to.c_str()) != 0) {
            int e = errno;
            if (e == EEXIST) {
                SetLastError(ERROR_FILE_EXISTS);
                return FALSE;
            }
            return FailFromErrno(e);
        }
        return TRUE;  // the temporary name is removed by temp
    }
    if (rename(temp.path().c_str(), to.c_str()) != 0) return FailFromErrno(errno);
    // After the rename the temporary name is gone, so the destructor must not unlink it.
    temp.Release();
    return TRUE;
}

BOOL DeleteFileA(LPCSTR lpFileName) {
    if (lpFileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string path = NativePath(lpFileName);
    struct stat st;
    // lstat does not follow links, so a link to a folder goes on to unlink, which removes the link
    // itself.
    if (lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return FailFromErrno(EACCES);
    if (unlink(path.c_str()) != 0) return FailFromErrno(errno);
    return TRUE;
}

BOOL RemoveDirectoryA(LPCSTR lpPathName) {
    if (lpPathName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (rmdir(NativePath(lpPathName).c_str()) != 0) {
        int e = errno;
        // POSIX lets rmdir report a folder with entries by either error.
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
    if (mkdir(NativePath(lpPathName).c_str(), 0777) != 0) {
        // ENOENT from mkdir means that a parent folder is missing, hence the path error.
        int e = errno;
        SetLastError(e == ENOENT ? DWORD(ERROR_PATH_NOT_FOUND) : vornplatform::Win32ErrorFromErrno(e));
        return FALSE;
    }
    return TRUE;
}
