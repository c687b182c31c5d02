// Unpacking the archive into a folder, and reading one member straight into memory. Nothing is ever
// written outside the folder: a member whose name is absolute, starts with a drive, holds a ".." component
// or that is a symbolic link is refused (and so is one nested deeper than kMaxDepth folders), and every file is created below the folder without following any
// link on the way. Before anything is written the archive is checked against the caps below on the sizes
// it declares (the data read is held to them) and read through once, so a corrupt archive or a zip bomb
// writes nothing. A write that fails (a full disk, the process's file-size limit) stops the unpacking
// and removes what it had written.
#include <Kestun.h>
#include <afx.h>
#include <vorntemp.h>
#include <winapi.h>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "KestunMember.h"
#include "KestunTexts.h"

namespace fs = std::filesystem;

namespace {

constexpr zip_uint64_t kMiB = zip_uint64_t{1} << 20;
// Caps of one unpacking (docs/platform.md, "The sibling stand-ins"). The companion archive of a large
// project unpacks to a few tens of MB at a ratio near 10; these leave room for far more.
constexpr zip_uint64_t kMaxMemberSize = 256 * kMiB;  // a larger member is refused, the others unpacked
constexpr zip_uint64_t kMaxTotalSize = 1024 * kMiB;  // more in all: the archive is refused whole
constexpr zip_uint64_t kMaxExpansion = 100;          // unpacked more than this many times the archive's
constexpr zip_uint64_t kExpansionFloor = 16 * kMiB;  // size, once past this much: refused whole
constexpr zip_uint64_t kMaxMembers = 100000;         // more members: refused whole
constexpr size_t kMaxDepth = 64;                     // a member in more folders than this is refused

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

// The members to unpack, with the sizes they declare. False when the archive is corrupt; refused counts
// the members left out for their names, types or sizes, tooDeep those nested too deep.
bool ListEntries(zip_t* za, zip_uint64_t count, std::vector<Entry>& entries, zip_uint64_t& refused,
                 zip_uint64_t& tooDeep) {
    for (zip_uint64_t index = 0; index < count; ++index) {
        zip_stat_t st;
        if (zip_stat_index(za, index, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0) return false;
        Entry e{index, {}, false, st.size};
        if (!SplitName(MemberName(za, index), e.parts, e.directory) || IsSymbolicLink(za, index) ||
            st.size > kMaxMemberSize) {
            ++refused;
            continue;
        }
        if (e.directory && e.parts.empty()) continue;  // the folder itself
        if (e.parts.size() - (e.directory ? 0 : 1) > kMaxDepth) {
            ++tooDeep;
            continue;
        }
        entries.push_back(std::move(e));
    }
    return true;
}

// Shows text, a message of KestunTexts.h, with the archive's path and the figures it names.
template <typename... Figures>
void Report(const FixedText& text, const CString& archive, Figures... figures) {
    CString message;
    message.Format(text, static_cast<const char*>(archive), figures...);
    AfxMessageBox(message, MB_OK | MB_ICONEXCLAMATION);
}

unsigned long long Megabytes(zip_uint64_t bytes) { return (bytes + kMiB - 1) / kMiB; }

// False, after saying why, when the members to unpack exceed the caps.
bool WithinCaps(const std::vector<Entry>& entries, zip_uint64_t archiveSize, const CString& archive) {
    zip_uint64_t total = 0;
    for (const Entry& e : entries) {
        if (!e.directory) total += e.size;  // each at most kMaxMemberSize: no overflow
    }
    if (total > kMaxTotalSize) {
        Report(kUnzipTooLarge, archive, Megabytes(total), Megabytes(kMaxTotalSize));
        return false;
    }
    if (total > kExpansionFloor && total / kMaxExpansion > archiveSize) {
        const zip_uint64_t ratio = total / (archiveSize == 0 ? 1 : archiveSize);
        Report(kUnzipRatioTooHigh, archive, static_cast<unsigned long long>(ratio),
               static_cast<unsigned long long>(kMaxExpansion));
        return false;
    }
    return true;
}

// The process's file-size limit: a member larger than it is never begun (its write would fail with
// EFBIG), so such an archive writes nothing.
bool FitsFileSizeLimit(const std::vector<Entry>& entries) {
    const std::uint64_t limit = vornplatform::FileSizeLimit();
    for (const Entry& e : entries) {
        if (!e.directory && e.size > limit) return false;
    }
    return true;
}

std::string Join(const std::vector<std::string>& parts, size_t count) {
    std::string rel;
    for (size_t i = 0; i < count; ++i) rel += (i == 0 ? "" : "/") + parts[i];
    return rel;
}

// How one member's extraction ended.
enum class Outcome {
    Written,
    InTheWay,  // something already in the folder stands where the member goes (a link, a file for a folder)
    Failed,    // a write or create failed: errno tells why
};

// Something in the folder that the member may not go through or replace, as opposed to a failing disk.
bool InTheWayError(int e) { return e == ELOOP || e == ENOTDIR || e == EEXIST || e == EISDIR || e == EMLINK; }

Outcome FromErrno() { return InTheWayError(errno) ? Outcome::InTheWay : Outcome::Failed; }

// Writes the member's data to the file open at fd and closes it.
Outcome WriteMember(zip_t* za, const Entry& e, int fd) {
    int error = 0;
    bool ok = ReadMember(za, e, [fd, &error](const char* data, size_t n) {
        error = vornplatform::WriteAll(fd, data, n);
        return error == 0;
    });
    if (vornplatform::sys::Close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok) return Outcome::Written;
    // Data that reads differently now than in the check before is a failing disk too.
    errno = error != 0 ? error : EIO;
    return Outcome::Failed;
}

#ifdef _WIN32
// Windows has no descriptors of folders: the folder is held by its path, and every step below it checks
// that what it goes through is a real folder, not a link (a reparse point).
using Root = fs::path;

// What one unpacking created below the folder, removed again when a write fails.
class Created {
public:
    explicit Created(const Root& root) : m_root(root) {}
    void File(const std::string& rel) { m_files.push_back(rel); }
    void Folder(const std::string& rel) { m_folders.push_back(rel); }
    void RemoveAll() {
        for (const std::string& f : m_files) DeleteFileW((m_root / fs::u8path(f)).c_str());
        for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) {
            RemoveDirectoryW((m_root / fs::u8path(*it)).c_str());
        }
    }

private:
    Root m_root;
    std::vector<std::string> m_files, m_folders;
};

// ELOOP for a link, ENOTDIR for a file, 0 for a real folder, ENOENT when nothing is there.
int FolderState(const fs::path& p) {
    const DWORD a = GetFileAttributesW(p.c_str());
    if (a == INVALID_FILE_ATTRIBUTES) return ENOENT;
    if ((a & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return ELOOP;
    return (a & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

// Writes one member below the folder root.
Outcome Extract(zip_t* za, const Entry& e, const Root& root, Created& created) {
    fs::path dir = root;
    const size_t folders = e.directory ? e.parts.size() : e.parts.size() - 1;
    for (size_t i = 0; i < folders; ++i) {
        dir /= fs::u8path(e.parts[i]);
        const bool made = vornplatform::sys::Mkdir(dir.u8string().c_str(), 0777) == 0;
        if (!made && errno != EEXIST) return FromErrno();
        if (made) created.Folder(Join(e.parts, i + 1));
        if (const int state = FolderState(dir)) {
            errno = state;
            return FromErrno();
        }
    }
    if (e.directory) return Outcome::Written;
    // A file already there is replaced, not written through: it may be a link to somewhere else.
    const fs::path file = dir / fs::u8path(e.parts.back());
    if (FolderState(file) == 0) {
        errno = EISDIR;
        return Outcome::InTheWay;
    }
    if (vornplatform::sys::Unlink(file.u8string().c_str()) != 0 && errno != ENOENT) return FromErrno();
    const int fd = vornplatform::sys::Open(file.u8string().c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return FromErrno();
    created.File(Join(e.parts, e.parts.size()));
    return WriteMember(za, e, fd);
}

// Creates folder path and the folders missing above it, as on Linux.
bool MakeFolders(const fs::path& path, bool& made) {
    made = false;
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;  // checked as a folder later
    if (vornplatform::sys::Mkdir(path.u8string().c_str(), 0777) == 0) {
        made = true;
        return true;
    }
    if (errno == EEXIST) return true;
    const fs::path parent = path.parent_path();
    if (errno != ENOENT || parent.empty() || parent == path) return false;
    bool parentMade = false;
    if (!MakeFolders(parent, parentMade)) return false;
    made = vornplatform::sys::Mkdir(path.u8string().c_str(), 0777) == 0;
    return made || errno == EEXIST;
}

// The folder, created when missing (made tells whether this call made it); false with errno.
bool OpenRoot(const std::string& folderPath, Root& root, bool& made) {
    root = fs::u8path(folderPath);
    if (!MakeFolders(root, made)) return false;
    if (const int state = FolderState(root)) {
        errno = state;
        return false;
    }
    return true;
}
void CloseRoot(const Root&) {}
void RemoveRoot(const std::string& folderPath) { RemoveDirectoryW(fs::u8path(folderPath).c_str()); }
#else
using Root = int;

// What one unpacking created below the folder, removed again when a write fails.
class Created {
public:
    explicit Created(int root) : m_root(root) {}
    void File(const std::string& rel) { m_files.push_back(rel); }
    void Folder(const std::string& rel) { m_folders.push_back(rel); }
    void RemoveAll() {
        for (const std::string& f : m_files) ::unlinkat(m_root, f.c_str(), 0);
        for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it) ::unlinkat(m_root, it->c_str(), AT_REMOVEDIR);
    }

private:
    int m_root;
    std::vector<std::string> m_files, m_folders;
};

// Opens (creating when missing) the subfolder name of the folder open at dir, never through a link.
int OpenSubfolder(int dir, const std::string& name, bool& made) {
    made = vornplatform::sys::MkdirAt(dir, name.c_str(), 0777) == 0;
    if (!made && errno != EEXIST) return -1;
    return vornplatform::sys::OpenAt(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Creates folder path and the folders missing above it. True when path is there (made tells whether
// this call made it); false with errno when it cannot be made.
bool MakeFolders(const std::string& path, bool& made) {
    made = false;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) return true;  // not a folder: opening it as one fails
    if (vornplatform::sys::Mkdir(path.c_str(), 0777) == 0) {
        made = true;
        return true;
    }
    if (errno == EEXIST) return true;
    const size_t slash = path.rfind('/');
    if (errno != ENOENT || slash == std::string::npos || slash == 0) return false;
    bool parentMade = false;
    if (!MakeFolders(path.substr(0, slash), parentMade)) return false;
    made = vornplatform::sys::Mkdir(path.c_str(), 0777) == 0;
    return made || errno == EEXIST;
}

// Writes one member below the folder open at root.
Outcome Extract(zip_t* za, const Entry& e, int root, Created& created) {
    int dir = ::dup(root);
    if (dir < 0) return Outcome::Failed;
    const size_t folders = e.directory ? e.parts.size() : e.parts.size() - 1;
    for (size_t i = 0; i < folders; ++i) {
        bool made = false;
        const int next = OpenSubfolder(dir, e.parts[i], made);
        const int saved = errno;
        ::close(dir);
        if (made) created.Folder(Join(e.parts, i + 1));
        errno = saved;
        if (next < 0) return FromErrno();
        dir = next;
    }
    if (e.directory) {
        ::close(dir);
        return Outcome::Written;
    }
    // A file already there is replaced, not written through: it may be a link to somewhere else.
    const std::string& name = e.parts.back();
    if (vornplatform::sys::UnlinkAt(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
        const Outcome outcome = FromErrno();
        ::close(dir);
        return outcome;
    }
    const int fd =
        vornplatform::sys::OpenAt(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        const Outcome outcome = FromErrno();
        ::close(dir);
        return outcome;
    }
    created.File(Join(e.parts, e.parts.size()));
    ::close(dir);
    return WriteMember(za, e, fd);
}

// The folder, created when missing (made tells whether this call made it); false with errno.
bool OpenRoot(const std::string& folderPath, Root& root, bool& made) {
    if (!MakeFolders(folderPath, made)) return false;
    root = vornplatform::sys::Open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return root >= 0;
}
void CloseRoot(Root root) { ::close(root); }
void RemoveRoot(const std::string& folderPath) { ::rmdir(folderPath.c_str()); }
#endif

struct ArchiveCloser {
    void operator()(zip_t* za) const { zip_discard(za); }
};
using ArchiveHandle = std::unique_ptr<zip_t, ArchiveCloser>;

// The archive opened for reading, checked for consistency; null when it cannot be.
ArchiveHandle OpenArchive(const std::string& path) {
    int err = 0;
    return ArchiveHandle(zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &err));
}

zip_uint64_t FileSize(const std::string& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(fs::u8path(path), ec);
    return ec ? 0 : static_cast<zip_uint64_t>(size);
}

}  // namespace

bool CVornAzZip::VornAzUnZip(CString& archive, CString& folder) {
    const std::string archivePath = NativePath(archive);
    const std::string folderPath = NativePath(folder);
    if (archivePath.empty() || folderPath.empty()) return false;

    const ArchiveHandle handle = OpenArchive(archivePath);
    zip_t* za = handle.get();
    if (za == nullptr) return false;

    const zip_int64_t count = zip_get_num_entries(za, 0);
    if (count < 0) return false;
    if (static_cast<zip_uint64_t>(count) > kMaxMembers) {
        Report(kUnzipTooManyMembers, archive, static_cast<unsigned long long>(count),
               static_cast<unsigned long long>(kMaxMembers));
        return false;
    }
    std::vector<Entry> entries;
    zip_uint64_t refused = 0, tooDeep = 0;
    if (!ListEntries(za, static_cast<zip_uint64_t>(count), entries, refused, tooDeep)) return false;
    if (!WithinCaps(entries, FileSize(archivePath), archive)) return false;
    for (const Entry& e : entries) {
        if (!e.directory && !ReadMember(za, e, [](const char*, size_t) { return true; })) return false;
    }
    if (!FitsFileSizeLimit(entries)) {
        Report(kUnzipWriteFailed, archive, std::strerror(EFBIG));
        return false;
    }

    bool madeRoot = false;
    Root root;
    if (!OpenRoot(folderPath, root, madeRoot)) {
        const int error = errno;
        if (madeRoot) RemoveRoot(folderPath);
        Report(kUnzipWriteFailed, archive, std::strerror(error));
        return false;
    }
    Created created(root);
    bool ok = refused == 0 && tooDeep == 0;
    for (const Entry& e : entries) {
        const Outcome outcome = Extract(za, e, root, created);
        if (outcome == Outcome::InTheWay) {
            ok = false;
        } else if (outcome == Outcome::Failed) {
            const int error = errno;
            created.RemoveAll();
            CloseRoot(root);
            if (madeRoot) RemoveRoot(folderPath);
            Report(kUnzipWriteFailed, archive, std::strerror(error));
            return false;
        }
    }
    CloseRoot(root);
    if (refused > 0) Report(kUnzipMembersRefused, archive, static_cast<unsigned long long>(refused));
    if (tooDeep > 0) {
        Report(kUnzipMembersTooDeep, archive, static_cast<unsigned long long>(tooDeep),
               static_cast<unsigned long long>(kMaxDepth));
    }
    return ok;
}

kestun::MemberRead kestun::ReadArchiveMember(const CString& archive, const char* name, size_t maxSize,
                                             std::string& data) {
    const std::string archivePath = NativePath(archive);
    if (archivePath.empty()) return MemberRead::Missing;
    const ArchiveHandle handle = OpenArchive(archivePath);
    zip_t* za = handle.get();
    if (za == nullptr) return MemberRead::Missing;

    const zip_int64_t index = zip_name_locate(za, name, 0);
    zip_stat_t st;
    if (index < 0 || zip_stat_index(za, static_cast<zip_uint64_t>(index), 0, &st) != 0 ||
        (st.valid & ZIP_STAT_SIZE) == 0) {
        return MemberRead::Missing;
    }
    if (st.size > maxSize) return MemberRead::TooLarge;
    const Entry e{static_cast<zip_uint64_t>(index), {}, false, st.size};
    std::string text;
    text.reserve(static_cast<size_t>(st.size));
    if (!ReadMember(za, e, [&text](const char* bytes, size_t n) {
            text.append(bytes, n);
            return true;
        })) {
        return MemberRead::Missing;
    }
    data.swap(text);
    return MemberRead::Read;
}
