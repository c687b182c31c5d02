/*
 * Keeps one project object for the whole program and passes its calls on to the settings,
 * parameter and floor members it owns. Replacing settings, parameters or floors first marks the
 * project modified, then changes the member. New settings and floors are afterwards handed to
 * CSave_flag as flat string arrays, so that step has to follow the change.
 */
#include "EngProject.h"

#include <new>

#include "../extern/Tovrel.h"
#include "../settings/SettingTexts.h"
#include "../xmldoc/XmlTexts.h"

namespace {
CEngProject* g_pEngProject = nullptr;
}

// Creates the project on first use. A failed allocation gives null and leaves the pointer null, so
// callers check the result and a later call tries again.
CEngProject* GetEngProject() {
    if (g_pEngProject == nullptr) g_pEngProject = new (std::nothrow) CEngProject;
    return g_pEngProject;
}

// Pointers obtained earlier from GetEngProject dangle after this; resetting to null lets the next
// GetEngProject build a fresh project.
void DiscardEngProject() {
    delete g_pEngProject;
    g_pEngProject = nullptr;
}

CEngProject::CEngProject() : m_bModified(false), m_strEdition(kQuotaEdition), m_bSaveRefused(false) {}

CEngProject::~CEngProject() = default;

CString CEngProject::GetEngName() { return m_strProjName; }

// Changes the name alone: the floors keep the drawing file names that InitProj built from the
// earlier one.
void CEngProject::SetEngName(CString name) {
    m_bModified = true;
    m_strProjName = name;
}

// ---- settings -----------------------------------------------------------------------------------------

void CEngProject::GetSettingData(CStringArray& out) { m_ProjSettings.GetData(out); }

void CEngProject::SetSettingData(CStringArray* pairs) {
    m_bModified = true;
    m_ProjSettings.SetData(pairs);
    PushNamedSettings();
}

void CEngProject::SetProjData(CString name, CString value) {
    m_bModified = true;
    m_ProjSettingData.SetValue(name, value);
}

CString CEngProject::GetProjData(CString name) { return m_ProjSettingData.GetValue(name); }

// Only values are passed on, so a value is identified by its position: the order of kSettingTexts
// is the order the receiver sees.
void CEngProject::PushNamedSettings() {
    CStringArray values;
    for (const FixedText& name : kSettingTexts) values.Add(m_ProjSettingData.GetValue(CString(name)));
    CSave_flag::Set_ProjData(&values);
    values.RemoveAll();
}

// ---- component default data ---------------------------------------------------------------------------

void CEngProject::GetParaData(CStringArray& out) { m_ParaTable.GetData(out); }

// Values of existing records change, none are added; the project counts as modified even when no
// triplet matches.
void CEngProject::SetParaData(CStringArray* triplets) {
    m_bModified = true;
    m_ParaTable.SetData(triplets);
}

// ---- floors -------------------------------------------------------------------------------------------

void CEngProject::InitProj(CString name) {
    m_bModified = true;
    m_strProjName = name;
    // Builds each floor's drawing name from the new project name: project "P" and floor "2.5" give
    // "P_2.5.dwg".
    m_FloorTable.InitFileNames(name);
}

void CEngProject::GetFloorData(CStringArray& out) { m_FloorTable.GetData(out); }

void CEngProject::SetFloorData(CStringArray* floors) {
    m_bModified = true;
    m_FloorTable.SetData(floors);
    // Comes after SetData, which also sorts the floors, so they are handed on in table order.
    PushFloorData();
}

void CEngProject::GetAllFloor(CStringArray& out) { m_FloorTable.GetAllFloor(out); }
CString CEngProject::GetFloorFileName(CString floorName) { return m_FloorTable.GetFloorFileName(floorName); }
CString CEngProject::GetFloorName(CString fileName) { return m_FloorTable.GetFloorName(fileName); }
void CEngProject::GetFloorCont(CString floorName, CStringArray& out) { m_FloorTable.GetFloorCont(floorName, out); }
void CEngProject::GetFloorCont2(CString floorId, CStringArray& out) { m_FloorTable.GetFloorCont2(floorId, out); }
void CEngProject::SetFloorChange(CString floorId, int mark) { m_FloorTable.SetFloorChange(floorId, mark); }

void CEngProject::SetOutLevel(double level) {
    m_bModified = true;
    m_FloorTable.SetOutLevel(level);
}

void CEngProject::SetNatualLevel(double level) {
    m_bModified = true;
    m_FloorTable.SetNatualLevel(level);
}

double CEngProject::GetOutLevel() { return m_FloorTable.GetOutLevel(); }
double CEngProject::GetNatualLevel() { return m_FloorTable.GetNatualLevel(); }

bool CEngProject::PushFloorData() {
    CStringArray all, handed;
    m_FloorTable.GetData(all);
    for (int i = 0; i < all.GetSize(); ++i) handed.Add(all[i]);
    // Floors travel as groups of eleven strings: 22 strings pass as two floors, 23 are refused and
    // nothing is handed on. An empty table passes too and hands on an empty array.
    if (handed.GetSize() % 11 != 0) return false;
    CSave_flag::Set_FloorData(&handed);
    all.RemoveAll();
    handed.RemoveAll();
    return true;
}
