#include <vorntemp.h>
#include <winapi.h>

#include <cerrno>
#include <cstring>

#include "VersionList.h"
#include "VersionTexts.h"
#include "../extern/VornCalSData.h"

namespace {

CString IniPath() { return ComPar.GetSysPath() + "\\vorninfo.ini"; }

// The errno behind the error GetPrivateProfileStringA gives for a file it could not read; 0 for success
// and for a missing file, section or key.
int ProfileReadError(DWORD error) {
    switch (error) {
        case ERROR_ACCESS_DENIED:
            return EACCES;
        case ERROR_READ_FAULT:
            return EIO;
        default:
            return 0;
    }
}

}  // namespace

CString GetProgramVersion() {
    char buffer[200] = {};
    GetPrivateProfileStringA("plenkcal", "UpVersion", "error", buffer, sizeof buffer, IniPath());
    return CString(buffer);
}

bool ReadProgramVersion(CString& up) {
    const CString ini = IniPath();
    // The file is read through the platform's own calls first: its error tells a file that is there
    // from a missing one, which the profile call does not on every platform.
    int error = vornplatform::ProbeRead(NativePath(ini));
    if (error == ENOENT || error == ENOTDIR) error = 0;
    if (error == 0) {
        char buffer[200] = {};
        SetLastError(ERROR_SUCCESS);
        GetPrivateProfileStringA("plenkcal", "UpVersion", "error", buffer, sizeof buffer, ini);
        error = ProfileReadError(GetLastError());
        up = buffer;
    }
    if (error == 0) return true;
    CString message;
    message.Format(kUnreadableIniMessage, static_cast<const char*>(ini), std::strerror(error));
    AfxMessageBox(message, MB_OK);
    return false;
}
