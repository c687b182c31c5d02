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
    // path, a ".." component or that is a link is refused: nothing is ever written outside folder. False
    // when a member was refused (the others are extracted), or when nothing was: an unreadable archive,
    // one beyond the size caps (refused whole before anything is written), or a write that failed (what
    // this call had written is removed). Members refused for their names or sizes, the caps and failed
    // writes are reported in a message box.
    static bool VornAzUnZip(CString& archive, CString& folder);
};
