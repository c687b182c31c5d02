// Packing a folder, or members held in memory, into the archive: built in memory and written through the
// platform's atomic replacement (a temporary beside the archive, renamed over it only when complete), so a
// failure leaves the old archive as it was and no temporary behind.
#include <Kestun.h>
#include <KestunMember.h>
#include <vorntemp.h>
#include <winapi.h>

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Member {
    std::string name;                   // relative to the folder, "/" separators, UTF-8
    std::string source;                 // native path of the file; empty for a folder or a member in memory
    const std::string* data = nullptr;  // a member's bytes in memory
};

// What a file's source records of a file written with mode 0600 (as the scratch files of a companion
// archive were): the Unix mode in the upper half of the external attributes.
constexpr zip_uint32_t kMemberAttributes = (0100000u | 0600u) << 16;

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
        const std::string rel = it->path().lexically_relative(folder).generic_string();
        if (fs::is_directory(st)) {
            out.push_back(Member{rel + "/", std::string()});
        } else if (fs::is_regular_file(st)) {
            // An archive kept inside its own folder is not packed into itself.
            std::error_code same;
            if (fs::equivalent(it->path(), archive, same)) continue;
            out.push_back(Member{rel, it->path().string()});
        }
    }
    if (ec) return false;
    std::sort(out.begin(), out.end(), [](const Member& a, const Member& b) { return a.name < b.name; });
    return true;
}

// The archive's bytes, built in a memory buffer. An archive without members is the end-of-central-
// directory record alone (libzip writes nothing for one).
bool BuildArchive(const std::vector<Member>& members, std::string& bytes) {
    if (members.empty()) {
        static const char kEmpty[22] = {0x50, 0x4b, 0x05, 0x06};
        bytes.assign(kEmpty, sizeof kEmpty);
        return true;
    }
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_error_fini(&error);
    if (buffer == nullptr) return false;
    zip_error_init(&error);
    zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (za == nullptr) {
        zip_source_free(buffer);
        return false;
    }
    zip_source_keep(buffer);  // it outlives the archive object, which writes into it on close
    bool ok = true;
    for (const Member& m : members) {
        if (m.data != nullptr) {
            // The buffer is not copied: it outlives zip_close, which reads it.
            zip_source_t* src = zip_source_buffer(za, m.data->data(), m.data->size(), 0);
            const zip_int64_t index =
                src == nullptr ? -1 : zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            ok = index >= 0;
            if (src != nullptr && !ok) zip_source_free(src);
#ifndef _WIN32
            ok = ok && zip_file_set_external_attributes(za, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                                        kMemberAttributes) == 0;
#endif
        } else if (m.source.empty()) {
            ok = zip_dir_add(za, m.name.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
        } else {
            zip_source_t* src = zip_source_file(za, m.source.c_str(), 0, -1);
            ok = src != nullptr;
            if (ok && zip_file_add(za, m.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
                zip_source_free(src);
                ok = false;
            }
        }
        if (!ok) break;
    }
    // The file data is read here; a file that cannot be read fails the whole archive.
    if (!ok || zip_close(za) != 0) {
        zip_discard(za);
        zip_source_free(buffer);
        return false;
    }
    ok = zip_source_open(buffer) == 0;
    if (ok) {
        char block[1 << 16];
        for (;;) {
            const zip_int64_t n = zip_source_read(buffer, block, sizeof block);
            if (n < 0) ok = false;
            if (n <= 0) break;
            bytes.append(block, static_cast<size_t>(n));
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return ok;
}

// Writes the archive's bytes over archive, whose name is derived from the document's: a link there is
// followed only when it is the caller's own.
bool WriteArchive(const std::string& archivePath, const std::string& bytes) {
    return vornplatform::ReplaceFile(archivePath, "pack", [&bytes](int fd) {
               return vornplatform::WriteAll(fd, bytes.data(), bytes.size());
           }, 0644, vornplatform::Existing::Replace, vornplatform::Named::Derived) == 0;
}

}  // namespace

bool kestun::PackMembers(const CString& archive, const std::vector<ArchiveMember>& members) {
    const std::string archivePath = NativePath(archive);
    if (archivePath.empty()) return false;
    try {
        std::vector<Member> list;
        for (const ArchiveMember& m : members) list.push_back(Member{m.name, std::string(), &m.data});
        std::sort(list.begin(), list.end(), [](const Member& a, const Member& b) { return a.name < b.name; });
        std::string bytes;
        if (!BuildArchive(list, bytes)) return false;
        return WriteArchive(archivePath, bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool CVornAzZip::VornAzZip(CString& folder, CString& archive) {
    const fs::path folderPath(fs::u8path(NativePath(folder)));
    const std::string archivePath = NativePath(archive);
    std::error_code ec;
    if (folderPath.empty() || archivePath.empty() || !fs::is_directory(folderPath, ec)) return false;

    // The archive is built in memory: one too large for it fails the packing, the old archive kept.
    try {
        std::vector<Member> members;
        if (!CollectMembers(folderPath, fs::u8path(archivePath), members)) return false;
        std::string bytes;
        if (!BuildArchive(members, bytes)) return false;
        return WriteArchive(archivePath, bytes);
    } catch (const std::bad_alloc&) {
        return false;
    }
}
