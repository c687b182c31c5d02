// VornProjData: the project-data library. The host reaches the single in-memory project only through the
// static members of these two classes. All text is code page 936 (GBK) in CString.
#pragma once

#include <afx.h>

#ifdef _WIN32
#ifdef VORNPROJDATA_BUILD
#define VORNPROJDATA_API __declspec(dllexport)
#else
#define VORNPROJDATA_API __declspec(dllimport)
#endif
#else
#define VORNPROJDATA_API __attribute__((visibility("default")))
#endif

class VORNPROJDATA_API CFVornEngData {
public:
    // 1 opened; 0 not opened; 2 refused (later program version); 3 refused (later CAD platform).
    static int OpenVornFile(CString path, bool refuseWithoutHistory);
    // False only when the calculation-item component lists no components. An empty path keeps the
    // project's path.
    static bool SaveVornFile(CString path);
    static void SaveAsTempVornFile(CString path);
    // edition 0: own edition, 1: bill-of-quantities edition, other: neither. Empty cadPlatform: "CAD2006".
    static bool x_SaveVornFile(CString path, int edition, CString cadPlatform);
    static void InitProj(CString name);
    static CString GetEngName();
    static void SetEngName(CString name);
    static void GetSettingData(CStringArray& out);
    static void SetSettingData(CStringArray* pairs);
    static void SetProjData(CString name, CString value);
    static CString GetProjData(CString name);
    static void GetParaData(CStringArray& out);
    static void SetParaData(CStringArray* triplets);
    static void GetFloorData(CStringArray& out);
    static void SetFloorData(CStringArray* floors);

    CFVornEngData& operator=(const CFVornEngData& other);
};

class VORNPROJDATA_API CFVornFloorData {
public:
    static void GetAllFloor(CStringArray& out);
    static CString GetFloorFileName(CString floorName);
    static CString GetFloorName(CString fileName);
    static void GetFloorCont(CString floorName, CStringArray& out);
    static void GetFloorCont2(CString floorId, CStringArray& out);
    static void SetFloorChange(CString floorId, int mark);
    static void SetOutLevel(double level);
    static void SetNatualLevel(double level);
    static double GetOutLevel();
    static double GetNatualLevel();

    CFVornFloorData& operator=(const CFVornFloorData& other);
};
