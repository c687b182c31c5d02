// A test control of the command line: the platform's file fault seam (platform_test.h) armed from the
// environment, so that a suite can fail one file call of a whole run of the program.
#pragma once

namespace vornproj {

// With VORNPROJ_FILE_FAULT=N:ERRNO (decimal) set, file call N of the platform's seam fails with ERRNO
// (N = 0 fails none and only counts); when the run ends, every call counted is listed on standard error,
// one line each: "vornproj: file call K: CALL FILE". Without the variable it does nothing.
class FileFaultControl {
public:
    FileFaultControl();
    ~FileFaultControl();
    FileFaultControl(const FileFaultControl&) = delete;
    FileFaultControl& operator=(const FileFaultControl&) = delete;

private:
    bool m_armed = false;
};

}  // namespace vornproj
