// Translation of the C library's errno into the Win32 error codes GetLastError reports.
#pragma once

#include <winapi.h>

#include <cerrno>

namespace vornplatform {

// Win32 codes reported here that the public headers do not name.
constexpr DWORD kErrorDiskFull = 112;   // ERROR_DISK_FULL
constexpr DWORD kErrorDirectory = 267;  // ERROR_DIRECTORY: the name is not a folder

inline DWORD Win32ErrorFromErrno(int e) {
    switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case EBUSY: return ERROR_ACCESS_DENIED;
    case EEXIST: return ERROR_ALREADY_EXISTS;
    case ENOTEMPTY: return ERROR_DIR_NOT_EMPTY;
    case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
    case EDQUOT: return kErrorDiskFull;
    default: return ERROR_ACCESS_DENIED;
    }
}

// Sets the last error from errno and returns FALSE, for the failing path of a Win32 call.
inline BOOL FailFromErrno(int e) {
    SetLastError(Win32ErrorFromErrno(e));
    return FALSE;
}

}  // namespace vornplatform
