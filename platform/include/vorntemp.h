// Temporary files and scratch folders, the atomic replacement of a file, and the file-system calls they
// make. Not a Win32 name: the helpers every writer of the platform and the siblings shares, so one place
// holds the naming, the sweeping of abandoned temporaries and the test seam of platform_test.h.
//
// Naming. A temporary beside a target file "NAME" (the document, a backup, the archive) is
//     .NAME~vorn-PURPOSE-PID-START-SEQ-HOST.tmp
// and a scratch folder in the system's temporary folder is
//     vorn-PURPOSE-PID-START-SEQ-HOST.tmp
// PURPOSE is a short lower-case word ("save", "copy", "pack", "rework", ...); PID is the creating
// process, START its start time (Linux: clock ticks since boot, field 22 of /proc/self/stat; Windows: the
// creation time of GetProcessTimes), SEQ a counter of that process, HOST 8 hex digits naming the host and
// its pid namespace (Linux: the boot id and the namespace's inode; Windows: the computer's name). NAME is
// cut to its first 120 bytes. A temporary's process is gone when HOST is this one's and no process PID
// with that start time runs (a reused pid has another start time); one that cannot be inspected runs.
//
// The sweep removes an entry only when it is the caller's (on Linux its uid), of the kind the writers
// make there (a regular file beside a target, a folder in the temporary folder), untouched for the grace
// period (10 minutes), its process gone where HOST says this host can tell, and its lock free: a writer
// locks its temporary from creation to rename, MakeScratchFolder its folder until RemoveTree (Linux:
// flock; Windows: a handle open without FILE_SHARE_DELETE).
//
// On Windows the paths are UTF-8 as well, the descriptors the C runtime's; a target is judged by its
// attributes (a read-only one refused, a link replaced rather than followed), and the mode only makes a
// new file read-only when it lacks the owner's write bit.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "wintypes.h"

#ifdef _WIN32
// Flags the writers pass that the Windows C runtime does not know: its descriptors are never inherited
// by a process started later, and a link is refused by the writer's own checks.
#ifndef O_CLOEXEC
#define O_CLOEXEC 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif
#endif

namespace vornplatform {

// The system's temporary folder: $TMPDIR when set and absolute, else "/tmp" (Windows: GetTempPath).
PLATFORM_API std::string SystemTempFolder();

// A new name for a temporary of target (a file path) in the target's own folder; nothing is created.
PLATFORM_API std::string TempNameFor(const std::string& target, const char* purpose);

// True when name (a bare file name) is a temporary or scratch folder of this naming, any purpose;
// abandoned, when given, tells whether its process is gone.
PLATFORM_API bool IsVornTempName(const std::string& name, bool* abandoned = nullptr);

// Removes the abandoned temporaries (regular files) of target (in its folder) made for purpose. Best
// effort: it returns how many were removed; one that cannot be removed stays for a later sweep.
PLATFORM_API int SweepAbandonedFor(const std::string& target, const char* purpose);

// Removes whole the abandoned scratch folders of purpose in folder (SystemTempFolder() when empty).
PLATFORM_API int SweepAbandonedScratch(const char* purpose, const std::string& folder = std::string());

// Creates a private scratch folder (mode 0700) named as above in SystemTempFolder(), after sweeping the
// abandoned ones of the same purpose, and holds its lock until RemoveTree is given it. Where code page
// 936 cannot name SystemTempFolder()'s path (its path is handed to the siblings in that code page), the
// folder is made in a fallback: "/tmp" (Windows: the temporary folder's short form, else the Windows
// folder's Temp). Returns 0 and the folder's path, or the errno of the failure.
PLATFORM_API int MakeScratchFolder(const char* purpose, std::string& path);

// Removes path whole (a file, or a folder with everything under it at any depth, with a few
// descriptors; symbolic links are removed, never followed). Releases the lock of a scratch folder of
// this process. Returns 0, also when path does not exist, or the errno of the first failure.
PLATFORM_API int RemoveTree(const std::string& path);

// Writes the content of a file to fd; returns 0 or an errno.
using ContentWriter = std::function<int(int fd)>;

// How ReplaceFile treats an existing target.
enum class Existing { Replace, Keep };

// Who named the target, which decides how a symbolic link there is treated (Linux; on Windows a link is
// always replaced, never followed). Given: the caller of the library named it (the path a save is
// handed, a command's output). Derived: the library made the name up beside another (a backup, the
// archive).
enum class Named { Given, Derived };

// Replaces the file target atomically: sweeps target's abandoned temporaries of purpose, writes a
// temporary beside it through write, flushes it to the disk and renames it over the target, then
// flushes the folder. A failure at any step leaves the target as it was and no temporary behind.
// - A symbolic link is judged link by link along its chain, in the folder that holds it. Named::Given:
//   followed when the link belongs to the caller (euid) or to the owner of its folder (the kernel's
//   protected_symlinks rule, in every folder), else the save fails with EACCES and nothing is written.
//   Named::Derived: followed when the link belongs to the caller, else replaced by a regular file (the
//   rename replaces the link, never its target). A followed link's final target is replaced in its own
//   folder, the link kept. Each replacement works relative to one opened folder descriptor, so no folder
//   of the path can be swapped between the checks and the rename.
// - An existing target the caller may not write fails with EACCES and stays untouched: one without any
//   write permission bit (a read-only file, refused for every caller as on the original platform, root
//   too), or one faccessat(W_OK, AT_EACCESS) refuses (its owner's bits, a read-only mount).
// - A folder fails with EISDIR, any other non-regular file (FIFO, device, socket) with EACCES; neither
//   is ever opened or renamed over.
// - The new file gets the replaced file's permission bits (and, where the caller may give them, its
//   owner and group), else mode (less the umask).
// - Existing::Keep fails with EEXIST when the target exists (never replacing it).
// - In place (Linux): an existing regular file the caller may write, in a folder that refuses a new file
//   (no right to create the temporary, or a sticky folder that would refuse the rename of another
//   user's file), is written over instead. The whole content is made first, in a private scratch file
//   (memfd), so a failing write callback never touches the target; then the file is written from offset
//   0, truncated and flushed. Its owner and permission bits stay. The one save that is not atomic: a
//   failure while writing it over can leave the file part new.
// Returns 0 or the errno of the failure.
PLATFORM_API int ReplaceFile(const std::string& target, const char* purpose, const ContentWriter& write,
                             mode_t mode = 0666, Existing existing = Existing::Replace,
                             Named named = Named::Given);

// Folder flushes grouped. While a group is open on the calling thread, a replacement's rename is not
// followed at once by the flush of its folder: each folder renamed into is flushed once, when the
// outermost group ends, however many replacements it took. For a caller that makes several replacements
// and reports none of them done before the group ends (the plain save: the document, the archive and
// the backups, side by side). Each file is still flushed before its rename, so a crash before the folder
// is flushed leaves every name with its old file or its new one, whole. On Windows the renames are
// written through and a group changes nothing.
PLATFORM_API void BeginFolderFlushGroup();
PLATFORM_API void EndFolderFlushGroup();

class FolderFlushGroup {
public:
    FolderFlushGroup() { BeginFolderFlushGroup(); }
    ~FolderFlushGroup() { EndFolderFlushGroup(); }
    FolderFlushGroup(const FolderFlushGroup&) = delete;
    FolderFlushGroup& operator=(const FolderFlushGroup&) = delete;
};

#ifndef _WIN32
// 0 when the symbolic link at path, and each link its chain leads to, may be followed for a name of that
// kind by ReplaceFile's rules; EACCES when one may not (for Derived: one ReplaceFile would replace).
// For a writer that streams into what a name leads to rather than replacing it (a FIFO, a device).
PLATFORM_API int CheckLinks(const std::string& path, Named named = Named::Given);
#endif

// The process's soft file-size limit (RLIMIT_FSIZE) in bytes; UINT64_MAX when there is none (always on
// Windows). A write past it would raise SIGXFSZ, which ends the process: sys::Write fails such a write
// with EFBIG instead.
PLATFORM_API std::uint64_t FileSizeLimit();

// Writes all of data to fd through sys::Write; returns 0 or an errno.
PLATFORM_API int WriteAll(int fd, const void* data, size_t size);

// Opens path (UTF-8) read-only and reads it to its end through sys::Open and sys::Read, keeping
// nothing: whether a file that is there can be read. 0 when it was read whole, else the errno of the
// failing call (ENOENT or ENOTDIR when there is nothing at path). A failing close is no failure.
PLATFORM_API int ProbeRead(const std::string& path);

// The file-system calls of the writers, of the document's load and of Kestun's unpacking, as the POSIX
// calls (-1 and errno on failure). While a test arms the seam (platform_test.h) each counts, and the
// chosen one fails. Close always releases the descriptor.
namespace sys {
PLATFORM_API int Open(const char* path, int flags, mode_t mode = 0);
// Windows has no descriptors of folders: its callers work on whole paths.
#ifndef _WIN32
PLATFORM_API int OpenAt(int dir, const char* name, int flags, mode_t mode = 0);
#endif
// Write fails with EFBIG, writing nothing, when the file offset plus size would pass FileSizeLimit() on a
// regular file (never a signal).
PLATFORM_API ssize_t Write(int fd, const void* data, size_t size);
PLATFORM_API ssize_t Read(int fd, void* data, size_t size);
PLATFORM_API int Fstat(int fd, struct stat* st);
PLATFORM_API int Fsync(int fd);
PLATFORM_API int Close(int fd);
PLATFORM_API int Rename(const char* from, const char* to);
PLATFORM_API int RenameNoReplace(const char* from, const char* to);  // EEXIST when to exists
PLATFORM_API int Unlink(const char* path);
#ifndef _WIN32
PLATFORM_API int UnlinkAt(int dir, const char* name, int flags);  // flags: 0 or AT_REMOVEDIR
#endif
PLATFORM_API int Rmdir(const char* path);
PLATFORM_API int Mkdir(const char* path, mode_t mode);
#ifndef _WIN32
PLATFORM_API int MkdirAt(int dir, const char* name, mode_t mode);
#endif
// A call made by other means (what: "copy FROM TO"), only counted by the seam: 0, or -1
// with errno when the seam fails it.
PLATFORM_API int Counted(const char* what);
}  // namespace sys

}  // namespace vornplatform
