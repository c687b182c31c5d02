// The single in-memory project and its accessor.
#pragma once

#include <afx.h>

#include "../floors/FloorTable.h"
#include "../paradata/ParaTable.h"
#include "../settings/SettingList.h"
#include "../versions/VersionList.h"

class CEngProject : public CObject {
public:
    CEngProject();
    ~CEngProject() override;

    CString GetEngName();
    void SetEngName(CString name);

    // Opening and saving (src/fileops).
    int OpenFile(CString path, bool refuseWithoutHistory);
    bool SaveFile(CString path);
    void SaveAsTempFile(CString path);
    bool x_SaveFile(CString path, int edition, CString cad);

    // Settings.
    void GetSettingData(CStringArray& out);
    void SetSettingData(CStringArray* pairs);
    void SetProjData(CString name, CString value);
    CString GetProjData(CString name);
    void PushNamedSettings();

    // Component default data.
    void GetParaData(CStringArray& out);
    void SetParaData(CStringArray* triplets);

    // Floors.
    void InitProj(CString name);
    void GetFloorData(CStringArray& out);
    void SetFloorData(CStringArray* floors);
    void GetAllFloor(CStringArray& out);
    CString GetFloorFileName(CString floorName);
    CString GetFloorName(CString fileName);
    void GetFloorCont(CString floorName, CStringArray& out);
    void GetFloorCont2(CString floorId, CStringArray& out);
    void SetFloorChange(CString floorId, int mark);
    void SetOutLevel(double level);
    void SetNatualLevel(double level);
    double GetOutLevel();
    double GetNatualLevel();
    bool PushFloorData();

    CString m_strFilePath;
    CString m_strDocVersion;
    CString m_strProjType;
    CString m_strProjName;
    CSettingList m_ProjSettings;
    CSettingList m_ProjSettingData;
    CParaTable m_ParaTable;
    CFloorTable m_FloorTable;
    CVersionList m_VersionList;
    bool m_bModified;
    CString m_strEdition;

    // Set by an open that fails after storing the path, cleared by one that succeeds: the plain and the
    // temporary save refuse to write a partly read project over the user's document.
    bool m_bSaveRefused;
};

// The single project object, created on the first call.
CEngProject* GetEngProject();
// For the suites: drops the project object, so the next call makes a new one as in a fresh process.
void DiscardEngProject();
