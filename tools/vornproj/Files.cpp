#include "Files.h"

#include <vorntemp.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <streambuf>

namespace vornproj {

namespace {

std::string SystemText(int e) { return std::strerror(e); }

// Writes all of bytes to fd; false with errno on failure. A write past the file-size limit fails with
// EFBIG (the platform's write), never with SIGXFSZ.
bool WriteAll(int fd, const char* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = vornplatform::sys::Write(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const std::string& bytes) { return WriteAll(fd, bytes.data(), bytes.size()); }

bool WriteToStdout(const std::string& bytes, std::string& error) {
    std::cout.flush();
    std::fflush(stdout);
    if (!WriteAll(STDOUT_FILENO, bytes)) {
        error = SystemText(errno);
        return false;
    }
    return true;
}

// The final target of a link chain, or path itself when it is no link; "" when it cannot be resolved.
std::string FinalTarget(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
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

namespace {

std::string TooLarge(size_t maxBytes) {
    return "larger than " + std::to_string(maxBytes / (1024 * 1024)) + " MiB; not read";
}

// Reads fd to its end, at most maxBytes. A descriptor left non-blocking by another program is waited on.
bool ReadToEnd(int fd, size_t maxBytes, std::string& bytes, std::string& error) {
    bytes.clear();
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                struct pollfd wait = {fd, POLLIN, 0};
                if (::poll(&wait, 1, -1) >= 0 || errno == EINTR) continue;
            }
            error = SystemText(errno);
            return false;
        }
        if (n == 0) return true;
        if (bytes.size() + static_cast<size_t>(n) > maxBytes) {
            error = TooLarge(maxBytes);
            bytes.clear();
            return false;
        }
        bytes.append(chunk, static_cast<size_t>(n));
    }
}

}  // namespace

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
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
        error = "it is not a regular file";
        ::close(fd);
        return false;
    }
    if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        error = TooLarge(maxBytes);
        ::close(fd);
        return false;
    }
    // Read to the end: a file that grew since the look is refused once it passes the bound.
    bytes.reserve(static_cast<size_t>(st.st_size) + 1);
    const bool ok = ReadToEnd(fd, maxBytes, bytes, error);
    ::close(fd);
    return ok;
}

bool ReadInputStream(const std::string& path, size_t maxBytes, std::string& bytes, std::string& error) {
    if (path == "-") return ReadToEnd(STDIN_FILENO, maxBytes, bytes, error);
    struct stat st, in;
    if (::stat(path.c_str(), &st) != 0) {
        error = SystemText(errno);
        return false;
    }
    // Standard input's own file (/dev/stdin, /proc/self/fd/0) is read where it stands, whatever it is:
    // a socket or a pipe cannot be opened again.
    const bool isStdin = ::fstat(STDIN_FILENO, &in) == 0 && in.st_dev == st.st_dev && in.st_ino == st.st_ino;
    if (isStdin && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return ReadToEnd(STDIN_FILENO, maxBytes, bytes, error);
    if (!S_ISFIFO(st.st_mode)) return ReadInputFile(path, maxBytes, bytes, error);
    // A named pipe waits for its writer, as any reader does.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = SystemText(errno);
        return false;
    }
    bool ok = ReadToEnd(fd, maxBytes, bytes, error);
    ::close(fd);
    return ok;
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

// ---- a project's own files ------------------------------------------------------------------------------

std::vector<std::string> ProjectFiles(const std::string& document) {
    const size_t pos = document.find(".xml");
    if (pos == std::string::npos) return {document};
    const std::string base = document.substr(0, pos);
    return {document, base + ".alqy", base + "back1.xml", base + "back1.alqy"};
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa, sb;
    const bool hasA = ::stat(a.c_str(), &sa) == 0, hasB = ::stat(b.c_str(), &sb) == 0;
    if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    if (hasA != hasB) return false;
    namespace fs = std::filesystem;
    std::error_code ea, eb;
    fs::path ra = fs::weakly_canonical(fs::absolute(a, ea), ea), rb = fs::weakly_canonical(fs::absolute(b, eb), eb);
    if (ea || eb) return fs::absolute(a, ea).lexically_normal() == fs::absolute(b, eb).lexically_normal();
    return ra == rb;
}

std::string OutputOnProjectFile(const std::string& output, const std::string& document, const std::string& what) {
    static const char* const kRoles[] = {"FILE itself", "FILE's companion archive", "FILE's backup",
                                         "the backup of FILE's archive"};
    // The library names the files after the path as given; the project a link names has its own beside it.
    std::vector<std::string> documents = {document};
    const std::string real = FinalTarget(document);
    if (!real.empty() && real != document) documents.push_back(real);
    for (const std::string& d : documents) {
        const std::vector<std::string> files = ProjectFiles(d);
        for (size_t i = 0; i < files.size(); ++i) {
            if (!SameFile(output, files[i])) continue;
            return what + " is " + kRoles[i] + (i == 0 ? std::string() : " (" + files[i] + ")");
        }
    }
    return "";
}

// ---- standard output ----------------------------------------------------------------------------------

namespace {

// std::cout's buffer: written to file descriptor 1 through the platform's write (so a file-size limit
// fails the write instead of raising SIGXFSZ), keeping the reason of the first failure; after one,
// nothing more is written. Unbuffered on a terminal, so that output and messages on standard error stay
// in order there.
class StandardOutputBuffer : public std::streambuf {
public:
    StandardOutputBuffer() : m_buffered(::isatty(STDOUT_FILENO) == 0) {
        if (m_buffered) setp(m_data, m_data + sizeof m_data);
    }
    int error() const { return m_error; }

protected:
    int_type overflow(int_type c) override {
        if (!Drain()) return traits_type::eof();
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const char ch = traits_type::to_char_type(c);
        if (m_buffered) {
            *pptr() = ch;
            pbump(1);
            return c;
        }
        return Put(&ch, 1) ? c : traits_type::eof();
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (m_buffered && n <= epptr() - pptr()) {
            std::memcpy(pptr(), s, static_cast<size_t>(n));
            pbump(static_cast<int>(n));
            return n;
        }
        return Drain() && Put(s, static_cast<size_t>(n)) ? n : 0;
    }
    int sync() override { return Drain() ? 0 : -1; }

private:
    bool Put(const char* s, size_t n) {
        if (m_error != 0) return false;
        if (WriteAll(STDOUT_FILENO, s, n)) return true;
        m_error = errno;
        return false;
    }
    bool Drain() {
        const size_t n = static_cast<size_t>(pptr() - pbase());
        if (m_buffered) setp(m_data, m_data + sizeof m_data);
        return n == 0 ? m_error == 0 : Put(m_data, n);
    }

    bool m_buffered;
    int m_error = 0;
    char m_data[65536];
};

// Never destroyed: std::cout is flushed through it at exit.
StandardOutputBuffer* g_standardOutput = nullptr;

}  // namespace

void InstallStandardOutput() {
    if (g_standardOutput != nullptr) return;
    g_standardOutput = new StandardOutputBuffer;
    std::cout.rdbuf(g_standardOutput);
}

bool CloseStandardOutput(std::string& error) {
    std::cout.flush();
    int e = g_standardOutput != nullptr ? g_standardOutput->error() : 0;
    bool failed = e != 0 || !std::cout;
    // What went through C's stdout, then the descriptor itself: a file system may report a failed write
    // only when the file is closed.
    if (std::fflush(stdout) != 0 && !failed) {
        failed = true;
        e = errno;
    }
    if (std::ferror(stdout) != 0) failed = true;
    // EBADF: standard output was closed from the start and nothing was written to it.
    if (::close(STDOUT_FILENO) != 0 && !failed && errno != EBADF) {
        failed = true;
        e = errno;
    }
    if (!failed) return true;
    error = e != 0 ? SystemText(e) : "write error";
    return false;
}

}  // namespace vornproj
