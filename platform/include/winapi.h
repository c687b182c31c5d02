// The Win32 subset the library uses. Paths are code page 936 text; they cross to the file system by
// decoding them to UTF-8 and then mapping "\" to "/" (NativePath).
#pragma once

#include <string>

#include "wintypes.h"

// The local time, or the time set with SetLocalTimeOverride (platform_test.h). On Windows the name is
// redirected to the platform; the other calls below are the real functions of <windows.h> there.
PLATFORM_API void GetLocalTime(SYSTEMTIME* lpSystemTime);

#ifndef _WIN32
PLATFORM_API DWORD GetLastError();
PLATFORM_API void SetLastError(DWORD dwErrCode);

// Copies a file; with bFailIfExists false an existing target is replaced. FALSE on failure.
PLATFORM_API BOOL CopyFileA(LPCSTR lpExistingFileName, LPCSTR lpNewFileName, BOOL bFailIfExists);
PLATFORM_API BOOL DeleteFileA(LPCSTR lpFileName);
// Removes an empty folder; FALSE (ERROR_DIR_NOT_EMPTY) when it holds anything.
PLATFORM_API BOOL RemoveDirectoryA(LPCSTR lpPathName);
PLATFORM_API BOOL CreateDirectoryA(LPCSTR lpPathName, void* lpSecurityAttributes);
// The attributes of a file or folder (FILE_ATTRIBUTE_*), or INVALID_FILE_ATTRIBUTES with the last error
// (ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when nothing is there).
PLATFORM_API DWORD GetFileAttributesA(LPCSTR lpFileName);

// Reads key lpKeyName of section [lpAppName] from an INI file (names compared without regard to ASCII
// case, values trimmed of surrounding blanks and one pair of enclosing quotes). Copies at most nSize-1
// bytes and a terminating zero into lpReturnedString; returns the number of bytes copied, without the
// zero. The default (lpDefault, or "" when null) is used when the file, section or key is missing.
PLATFORM_API DWORD GetPrivateProfileStringA(LPCSTR lpAppName, LPCSTR lpKeyName, LPCSTR lpDefault,
                                            LPSTR lpReturnedString, DWORD nSize, LPCSTR lpFileName);

// Code page 936 (CP_ACP) or UTF-8 (CP_UTF8) <-> UTF-16. Only dwFlags 0. cbMultiByte / cchWideChar -1
// means zero-terminated, the terminator included in the count. A zero output size asks for the size
// needed. Bytes or characters the code page does not map become "?" (no best-fit mapping), and
// usedDefaultChar is set. Returns 0 with GetLastError() set on failure (bad code page, small buffer).
PLATFORM_API int MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, int cbMultiByte,
                                     LPWSTR lpWideCharStr, int cchWideChar);
PLATFORM_API int WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, int cchWideChar,
                                     LPSTR lpMultiByteStr, int cbMultiByte, LPCSTR lpDefaultChar,
                                     BOOL* lpUsedDefaultChar);
#endif  // _WIN32

// ---- platform helpers (not Win32 names) ---------------------------------------------------------------
// Code page 936 text <-> UTF-8, for the edges of the system (tests, command line, file system).
PLATFORM_API std::string Cp936ToUtf8(const std::string& gbk);
PLATFORM_API std::string Utf8ToCp936(const std::string& utf8);
PLATFORM_API std::u16string Cp936ToUtf16(const std::string& gbk);
PLATFORM_API std::string Utf16ToCp936(const std::u16string& wide);
PLATFORM_API std::string Utf16ToUtf8(const std::u16string& wide);
PLATFORM_API std::u16string Utf8ToUtf16(const std::string& utf8);
// A code page 936 path as the file system takes it: UTF-8, "\" mapped to "/".
PLATFORM_API std::string NativePath(const char* path);
