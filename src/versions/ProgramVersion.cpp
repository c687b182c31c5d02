#include <winapi.h>

#include "VersionList.h"
#include "../extern/VornCalSData.h"

CString GetProgramVersion() {
    CString ini = ComPar.GetSysPath() + "\\vorninfo.ini";
    char buffer[200] = {};
    GetPrivateProfileStringA("plenkcal", "UpVersion", "error", buffer, sizeof buffer, ini);
    return CString(buffer);
}
