// The archive library: packing and unpacking the companion archive.
#pragma once

#include <afx.h>

#ifdef _WIN32
#ifdef KESTUN_BUILD
#define KESTUN_API __declspec(dllexport)
#else
#define KESTUN_API __declspec(dllimport)
#endif
#else
#define KESTUN_API __attribute__((visibility("default")))
#endif

class KESTUN_API CVornAzZip {
public:
    // Replaces the archive at archive by one holding the files of folder (atomically).
    static bool VornAzZip(CString& folder, CString& archive);
    // Extracts every member of archive into folder, creating it when missing. A member with an absolute
    // path or a ".." component is refused: nothing is ever written outside folder.
    static bool VornAzUnZip(CString& archive, CString& folder);
};
