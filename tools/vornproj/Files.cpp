#include "Files.h"

#include <vorntemp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace vornproj {

namespace {

std::string SystemText(int e) { return std::strerror(e); }

// Writes all of bytes to fd; false with errno on failure. A write past the file-size limit fails with
// EFBIG (the platform's write), never with SIGXFSZ.
bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = vornplatform::sys::Write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteToStdout(const std::string& bytes, std::string& error) {
    std::fflush(stdout);
    if (!WriteAll(STDOUT_FILENO, bytes)) {
        error = SystemText(errno);
        return false;
    }
    return true;
}

// Writes a new file beside target and renames it over target, through the platform's atomic writer:
// its temporaries are named as the library's are, so the next write to the same target removes one
// that an interrupted run left behind.
bool ReplaceAtomically(const std::string& target, const std::string& bytes, std::string& error) {
    int e = vornplatform::ReplaceFile(target, "vornproj", [&bytes](int fd) {
        return vornplatform::WriteAll(fd, bytes.data(), bytes.size());
    });
    if (e != 0) error = SystemText(e);
    return e == 0;
}

}  // namespace

std::string KindOfPath(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        struct stat link;
        return ::lstat(path.c_str(), &link) == 0 ? "a link that names nothing" : "nothing";
    }
    if (S_ISREG(st.st_mode)) return "a regular file";
    if (S_ISDIR(st.st_mode)) return "a folder";
    if (S_ISFIFO(st.st_mode)) return "a named pipe (FIFO)";
    if (S_ISCHR(st.st_mode)) return "a character device";
    if (S_ISBLK(st.st_mode)) return "a block device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "not a regular file";
}

bool ReadInputFile(const std::string& path, size_t maxBytes, std::string& bytes, std::string& error) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        error = SystemText(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "it is " + KindOfPath(path) + ", not a regular file";
        return false;
    }
    // Opened without waiting, in case something else has taken the name since the look.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = SystemText(errno);
        return false;
    }
    auto tooLarge = [&] {
        error = "larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MiB; not read";
        ::close(fd);
        return false;
    };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        error = "it is not a regular file";
        ::close(fd);
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) return tooLarge();
    bytes.clear();
    // One byte more than allowed tells a file that grew since the look.
    bytes.resize(maxBytes + 1);
    size_t used = 0;
    while (used < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + used, bytes.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = SystemText(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) break;
        used += static_cast<size_t>(n);
    }
    if (used > maxBytes) return tooLarge();
    ::close(fd);
    bytes.resize(used);
    return true;
}

bool WriteOutputFile(const std::string& path, const std::string& bytes, std::string& error) {
    if (path == "-") return WriteToStdout(bytes, error);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        struct stat link;
        if (errno == ENOENT && ::lstat(path.c_str(), &link) == 0) {
            error = "it is a link that names nothing";
            return false;
        }
        if (errno != ENOENT) {
            error = SystemText(errno);
            return false;
        }
        return ReplaceAtomically(path, bytes, error);  // a new name
    }
    if (S_ISDIR(st.st_mode)) {
        error = "it is a folder";
        return false;
    }
    struct stat out;
    if (::fstat(STDOUT_FILENO, &out) == 0 && out.st_dev == st.st_dev && out.st_ino == st.st_ino) {
        return WriteToStdout(bytes, error);
    }
    // OUT is a name the user gave: a link there is written through only when it is the user's own or
    // its folder's owner's (the atomic writer's rule, asked here for what is streamed as well).
    struct stat link;
    if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
        if (int e = vornplatform::CheckLinks(path)) {
            error = SystemText(e);
            return false;
        }
    }
    if (!S_ISREG(st.st_mode)) {
        // Streamed into what is there; a pipe waits for its reader, as any writer does.
        int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            error = SystemText(errno);
            return false;
        }
        bool ok = WriteAll(fd, bytes);
        int e = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            e = errno;
        }
        if (!ok) error = SystemText(e);
        return ok;
    }
    // A link is followed by the writer itself, which replaces its final target in that one's folder.
    return ReplaceAtomically(path, bytes, error);
}

}  // namespace vornproj
