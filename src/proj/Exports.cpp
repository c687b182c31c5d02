// The exported classes: each member forwards its arguments unchanged to the single project object.
#include <VornProjData.h>

#include "EngProject.h"

// Each forwarding member asks GetEngProject() afresh instead of keeping a pointer, so the first
// call through either class creates the project and none holds on to an object that
// DiscardEngProject() has dropped.
int CFVornEngData::OpenVornFile(CString path, bool refuseWithoutHistory) {
    return GetEngProject()->OpenFile(path, refuseWithoutHistory);
}
// While m_bSaveRefused is set the project refuses this save, and the void result does not tell the
// caller so.
void CFVornEngData::SaveAsTempVornFile(CString path) { GetEngProject()->SaveAsTempFile(path); }
bool CFVornEngData::x_SaveVornFile(CString path, int edition, CString cadPlatform) {
    return GetEngProject()->x_SaveFile(path, edition, cadPlatform);
}
void CFVornEngData::InitProj(CString name) { GetEngProject()->InitProj(name); }
CString CFVornEngData::GetEngName() { return GetEngProject()->GetEngName(); }
void CFVornEngData::SetEngName(CString name) { GetEngProject()->SetEngName(name); }
void CFVornEngData::GetSettingData(CStringArray& out) { GetEngProject()->GetSettingData(out); }
// The array's pointer is handed on as it came, with neither a null test nor a copy made here.
void CFVornEngData::SetSettingData(CStringArray* pairs) { GetEngProject()->SetSettingData(pairs); }
void CFVornEngData::SetProjData(CString name, CString value) { GetEngProject()->SetProjData(name, value); }
CString CFVornEngData::GetProjData(CString name) { return GetEngProject()->GetProjData(name); }
void CFVornEngData::GetParaData(CStringArray& out) { GetEngProject()->GetParaData(out); }
void CFVornEngData::SetParaData(CStringArray* triplets) { GetEngProject()->SetParaData(triplets); }
void CFVornEngData::GetFloorData(CStringArray& out) { GetEngProject()->GetFloorData(out); }
void CFVornEngData::SetFloorData(CStringArray* floors) { GetEngProject()->SetFloorData(floors); }

// Copies nothing: the members of both objects reach the same project, so the two already show the
// same data.
CFVornEngData& CFVornEngData::operator=(const CFVornEngData&) { return *this; }

// Works on the same project object as CFVornEngData, so a change made through one class shows
// through the other without any hand-over.
void CFVornFloorData::GetAllFloor(CStringArray& out) { GetEngProject()->GetAllFloor(out); }
CString CFVornFloorData::GetFloorFileName(CString floorName) { return GetEngProject()->GetFloorFileName(floorName); }
CString CFVornFloorData::GetFloorName(CString fileName) { return GetEngProject()->GetFloorName(fileName); }
// Takes the floor's name, where GetFloorCont2 takes its id; both are CString, so the compiler does
// not catch a mix-up.
void CFVornFloorData::GetFloorCont(CString floorName, CStringArray& out) {
    GetEngProject()->GetFloorCont(floorName, out);
}
void CFVornFloorData::GetFloorCont2(CString floorId, CStringArray& out) {
    GetEngProject()->GetFloorCont2(floorId, out);
}
void CFVornFloorData::SetFloorChange(CString floorId, int mark) { GetEngProject()->SetFloorChange(floorId, mark); }
void CFVornFloorData::SetOutLevel(double level) { GetEngProject()->SetOutLevel(level); }
void CFVornFloorData::SetNatualLevel(double level) { GetEngProject()->SetNatualLevel(level); }
double CFVornFloorData::GetOutLevel() { return GetEngProject()->GetOutLevel(); }
double CFVornFloorData::GetNatualLevel() { return GetEngProject()->GetNatualLevel(); }

CFVornFloorData& CFVornFloorData::operator=(const CFVornFloorData&) { return *this; }
