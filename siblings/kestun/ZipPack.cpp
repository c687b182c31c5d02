// Packing a folder into the archive: every file under it, written to a new file beside the archive that
// is renamed over it only when complete, so a failure leaves the old archive as it was.
#include <Kestun.h>
#include <winapi.h>

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Member {
    std::string name;    // relative to the folder, "/" separators, UTF-8
    std::string source;  // native path of the file; empty for a folder
};

// The folder's files and subfolders, sorted by name. Symbolic links and special files are left out:
// following a link could pack files from outside the folder. False when the walk fails.
bool CollectMembers(const fs::path& folder, const fs::path& archive, std::vector<Member>& out) {
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec) return false;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return false;
        const fs::file_status st = it->symlink_status(ec);
        if (ec) return false;
        const std::string rel = it->path().lexically_relative(folder).generic_u8string();  // UTF-8 names
        if (fs::is_directory(st)) {
            out.push_back(Member{rel + "/", std::string()});
        } else if (fs::is_regular_file(st)) {
            // An archive kept inside its own folder is not packed into itself.
            std::error_code same;
            if (fs::equivalent(it->path(), archive, same)) continue;
            out.push_back(Member{rel, it->path().u8string()});
        }
    }
    if (ec) return false;
    std::sort(out.begin(), out.end(), [](const Member& a, const Member& b) { return a.name < b.name; });
    return true;
}

// An archive without members: the end-of-central-directory record alone (libzip writes no file for an
// archive without members).
bool WriteEmptyArchive(const std::string& path) {
    static const unsigned char kEmpty[22] = {0x50, 0x4b, 0x05, 0x06};
#ifdef _WIN32
    FILE* f = _wfopen(fs::u8path(path).c_str(), L"wb");
#else
    FILE* f = std::fopen(path.c_str(), "wb");
#endif
    if (f == nullptr) return false;
    const bool written = std::fwrite(kEmpty, 1, sizeof kEmpty, f) == sizeof kEmpty;
    return std::fclose(f) == 0 && written;
}

bool WriteArchive(const std::string& path, const std::vector<Member>& members) {
    if (members.empty()) return WriteEmptyArchive(path);
    int err = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_TRUNCATE, &err);
    if (za == nullptr) return false;
    for (const Member& m : members) {
        if (m.source.empty()) {
            if (zip_dir_add(za, m.name.c_str(), ZIP_FL_ENC_UTF_8) < 0) {
                zip_discard(za);
                return false;
            }
            continue;
        }
        zip_source_t* src = zip_source_file(za, m.source.c_str(), 0, -1);
        if (src == nullptr) {
            zip_discard(za);
            return false;
        }
        if (zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            zip_discard(za);
            return false;
        }
    }
    // The file data is read here; a file that cannot be read fails the whole archive.
    if (zip_close(za) != 0) {
        zip_discard(za);
        return false;
    }
    return true;
}

// Flushes the file to the disk, so that the rename never exposes an archive whose data is not there.
bool SyncFile(const std::string& path) {
#ifdef _WIN32
    HANDLE h = CreateFileW(fs::u8path(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const bool ok = FlushFileBuffers(h) != 0;
    return CloseHandle(h) != 0 && ok;
#else
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    return ::close(fd) == 0 && ok;
#endif
}

}  // namespace

bool CVornAzZip::VornAzZip(CString& folder, CString& archive) {
    const fs::path folderPath(fs::u8path(NativePath(folder)));
    const std::string archivePath = NativePath(archive);
    std::error_code ec;
    if (folderPath.empty() || archivePath.empty() || !fs::is_directory(folderPath, ec)) return false;

    std::vector<Member> members;
    if (!CollectMembers(folderPath, fs::u8path(archivePath), members)) return false;

#ifdef _WIN32
    // A fresh file beside the archive (CREATE_NEW refuses a name in use), moved over the archive when
    // complete.
    std::string temp;
    for (unsigned i = 0; i < 1000 && temp.empty(); ++i) {
        const std::string name = archivePath + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(i);
        HANDLE h = CreateFileW(fs::u8path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
            temp = name;
        }
    }
    if (temp.empty()) return false;
    const bool ok = WriteArchive(temp, members) && SyncFile(temp) &&
                    MoveFileExW(fs::u8path(temp).c_str(), fs::u8path(archivePath).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
    if (!ok) DeleteFileW(fs::u8path(temp).c_str());
    return ok;
#else
    std::string temp = archivePath + ".XXXXXX";
    int fd = ::mkstemp(temp.data());
    if (fd < 0) return false;
    ::close(fd);

    bool ok = WriteArchive(temp, members) && SyncFile(temp);
    if (ok) {
        // The new archive keeps the permissions of the one it replaces.
        struct stat old {};
        const mode_t mode = ::stat(archivePath.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644;
        ok = ::chmod(temp.c_str(), mode) == 0 && std::rename(temp.c_str(), archivePath.c_str()) == 0;
    }
    if (!ok) ::unlink(temp.c_str());
    return ok;
#endif
}
