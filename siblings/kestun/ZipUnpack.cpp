// Unpacking the archive into a folder. Nothing is ever written outside the folder: a member whose name
// is absolute, starts with a drive, holds a ".." component or that is a symbolic link is refused, and
// every file is created below the folder without following any link on the way. The archive is read
// through once before anything is written, so a corrupt or oversized archive writes nothing.
#include <Kestun.h>
#include <winapi.h>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Bounds on what one archive may unpack, so that a crafted archive cannot fill the disk.
constexpr zip_uint64_t kMaxMemberSize = zip_uint64_t{1} << 30;  // a larger member is refused
constexpr zip_uint64_t kMaxTotalSize = zip_uint64_t{4} << 30;   // a larger archive is refused whole
constexpr zip_int64_t kMaxMembers = 100000;                     // as above

struct Entry {
    zip_uint64_t index;
    std::vector<std::string> parts;  // path components below the folder
    bool directory;
    zip_uint64_t size;
};

bool IsUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t extra;
        if (c < 0x80) {
            extra = 0;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        if (i + extra >= s.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += extra + 1;
    }
    return true;
}

// The member's name as UTF-8: stored UTF-8 as it is, anything else read as code page 936, the code page
// of the systems that write these archives without the UTF-8 flag.
std::string MemberName(zip_t* za, zip_uint64_t index) {
    const char* raw = zip_get_name(za, index, ZIP_FL_ENC_RAW);
    if (raw == nullptr) return std::string();
    std::string name(raw);
    return IsUtf8(name) ? name : Cp936ToUtf8(name);
}

// Splits a member name into its components ("/" or "\" separate them). False when the name is refused:
// empty, absolute, with a drive prefix or with a ".." component.
bool SplitName(const std::string& name, std::vector<std::string>& parts, bool& directory) {
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    const unsigned char first = static_cast<unsigned char>(name[0]);
    if (name.size() >= 2 && name[1] == ':' && ((first | 0x20) >= 'a' && (first | 0x20) <= 'z')) return false;
    directory = name.back() == '/' || name.back() == '\\';
    std::string part;
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (part == "..") return false;
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += name[i];
        }
    }
    return directory || !parts.empty();
}

#ifndef S_IFLNK
#define S_IFLNK 0120000  // the Unix file type the archive records
#endif

bool IsSymbolicLink(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// Reads the whole member, handing the data to sink; false when the data is corrupt (libzip checks the
// CRC at the end), differs from its declared size, or sink refuses it.
bool ReadMember(zip_t* za, const Entry& e, const std::function<bool(const char*, size_t)>& sink) {
    zip_file_t* zf = zip_fopen_index(za, e.index, 0);
    if (zf == nullptr) return false;
    std::vector<char> buffer(64 * 1024);
    zip_uint64_t total = 0;
    bool ok = true;
    for (;;) {
        const zip_int64_t n = zip_fread(zf, buffer.data(), buffer.size());
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        total += static_cast<zip_uint64_t>(n);
        if (total > e.size || !sink(buffer.data(), static_cast<size_t>(n))) {
            ok = false;
            break;
        }
    }
    if (zip_fclose(zf) != 0) ok = false;
    return ok && total == e.size;
}

// The members to unpack. False when the archive is corrupt or too large: then nothing is unpacked.
// refused is set when a member is left out.
bool ListEntries(zip_t* za, std::vector<Entry>& entries, bool& refused) {
    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0 || count > kMaxMembers) return false;
    zip_uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const zip_uint64_t index = static_cast<zip_uint64_t>(i);
        zip_stat_t st;
        if (zip_stat_index(za, index, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) return false;
        Entry e{index, {}, false, st.size};
        if (!SplitName(MemberName(za, index), e.parts, e.directory) || IsSymbolicLink(za, index) ||
            st.size > kMaxMemberSize) {
            refused = true;
            continue;
        }
        if (e.directory) {
            if (!e.parts.empty()) entries.push_back(std::move(e));
            continue;
        }
        total += st.size;
        if (total > kMaxTotalSize) return false;
        if (!ReadMember(za, e, [](const char*, size_t) { return true; })) return false;
        entries.push_back(std::move(e));
    }
    return true;
}

#ifdef _WIN32
// True when the file or folder is a link (a reparse point): it is refused rather than followed.
bool IsLink(const fs::path& p) {
    const DWORD a = GetFileAttributesW(p.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

// Writes one member below the folder root, never through a link.
bool Extract(zip_t* za, const Entry& e, const fs::path& root) {
    fs::path dir = root;
    const size_t folders = e.directory ? e.parts.size() : e.parts.size() - 1;
    for (size_t i = 0; i < folders; ++i) {
        dir /= fs::u8path(e.parts[i]);
        if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return false;
        if (IsLink(dir)) return false;
    }
    if (e.directory) return true;
    // A file already there is replaced, not written through.
    const fs::path file = dir / fs::u8path(e.parts.back());
    if (!DeleteFileW(file.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    bool ok = ReadMember(za, e, [h](const char* data, size_t n) {
        DWORD written = 0;
        return WriteFile(h, data, static_cast<DWORD>(n), &written, nullptr) && written == n;
    });
    if (!CloseHandle(h)) ok = false;
    if (!ok) DeleteFileW(file.c_str());
    return ok;
}
#else
// Opens (creating when missing) the subfolder name of the folder open at dir, never through a link.
int OpenSubfolder(int dir, const std::string& name) {
    if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
    return ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Writes one member below the folder open at root.
bool Extract(zip_t* za, const Entry& e, int root) {
    int dir = ::dup(root);
    if (dir < 0) return false;
    const size_t folders = e.directory ? e.parts.size() : e.parts.size() - 1;
    for (size_t i = 0; i < folders; ++i) {
        const int next = OpenSubfolder(dir, e.parts[i]);
        ::close(dir);
        if (next < 0) return false;
        dir = next;
    }
    if (e.directory) {
        ::close(dir);
        return true;
    }
    // A file already there is replaced, not written through: it may be a link to somewhere else.
    const std::string& name = e.parts.back();
    if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
        ::close(dir);
        return false;
    }
    const int fd = ::openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        ::close(dir);
        return false;
    }
    bool ok = ReadMember(za, e, [fd](const char* data, size_t n) { return WriteAll(fd, data, n); });
    if (::close(fd) != 0) ok = false;
    if (!ok) ::unlinkat(dir, name.c_str(), 0);
    ::close(dir);
    return ok;
}

#endif  // _WIN32

}  // namespace

bool CVornAzZip::VornAzUnZip(CString& archive, CString& folder) {
    const std::string archivePath = NativePath(archive);
    const std::string folderPath = NativePath(folder);
    if (archivePath.empty() || folderPath.empty()) return false;

    int err = 0;
    zip_t* za = zip_open(archivePath.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err);
    if (za == nullptr) return false;

    std::vector<Entry> entries;
    bool refused = false;
    if (!ListEntries(za, entries, refused)) {
        zip_discard(za);
        return false;
    }

    std::error_code ec;
    fs::create_directories(fs::u8path(folderPath), ec);
#ifdef _WIN32
    const fs::path root = fs::u8path(folderPath);
    if (!fs::is_directory(root, ec)) {
        zip_discard(za);
        return false;
    }
#else
    const int root = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) {
        zip_discard(za);
        return false;
    }
#endif
    bool ok = !refused;
    for (const Entry& e : entries) {
        if (!Extract(za, e, root)) ok = false;
    }
#ifndef _WIN32
    ::close(root);
#endif
    zip_discard(za);
    return ok;
}
