// Lookups of one floor by name, identifier or drawing file, and the change mark. Each walks the table in
// order and takes the first floor that matches; answers are appended to the caller's array.
#include "FloorItem.h"
#include "FloorTable.h"

namespace {

CFloorItem* FloorAt(const CObArray& floors, int index) { return static_cast<CFloorItem*>(floors[index]); }

CFloorItem* FindByName(const CObArray& floors, const CString& name) {
    for (int i = 0; i < floors.GetSize(); ++i) {
        if (FloorAt(floors, i)->m_strName == name) return FloorAt(floors, i);
    }
    return nullptr;
}

CFloorItem* FindById(const CObArray& floors, const CString& id) {
    for (int i = 0; i < floors.GetSize(); ++i) {
        if (FloorAt(floors, i)->m_strID == id) return FloorAt(floors, i);
    }
    return nullptr;
}

}  // namespace

void CFloorTable::GetAllFloor(CStringArray& out) {
    for (int i = 0; i < m_arrFloors.GetSize(); ++i) out.Add(FloorAt(m_arrFloors, i)->m_strName);
}

CString CFloorTable::GetFloorFileName(CString floorName) {
    const CFloorItem* floor = FindByName(m_arrFloors, floorName);
    return floor != nullptr ? floor->m_strFileName : CString();
}

// Compared with ASCII letters folded to lower case, on copies: the stored file names stay as they are.
CString CFloorTable::GetFloorName(CString fileName) {
    fileName.MakeLower();
    for (int i = 0; i < m_arrFloors.GetSize(); ++i) {
        const CFloorItem* floor = FloorAt(m_arrFloors, i);
        CString stored = floor->m_strFileName;
        stored.MakeLower();
        if (stored == fileName) return floor->m_strName;
    }
    return CString();
}

// The eleven strings name first: the string-array form with the identifier moved to index 9.
void CFloorTable::GetFloorCont(CString floorName, CStringArray& out) {
    CFloorItem* floor = FindByName(m_arrFloors, floorName);
    if (floor == nullptr) return;
    CStringArray data;
    floor->GetData(data);
    static const int kOrder[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 10};
    for (int index : kOrder) out.Add(data[index]);
}

void CFloorTable::GetFloorCont2(CString floorId, CStringArray& out) {
    CFloorItem* floor = FindById(m_arrFloors, floorId);
    if (floor != nullptr) floor->GetData(out);
}

void CFloorTable::SetFloorChange(CString floorId, int mark) {
    CFloorItem* floor = FindById(m_arrFloors, floorId);
    if (floor != nullptr) floor->m_nChange = mark;
}
