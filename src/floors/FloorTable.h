// The floor table: the floors in table order and the two ground levels.
#pragma once

#include <afx.h>
#include <msxml.h>

class CFloorItem;

class CFloorTable : public CObject {
public:
    CFloorTable();
    ~CFloorTable() override;

    void RemoveAll();  // floors only; the levels keep their values
    int Add(CFloorItem* item);
    void GetData(CStringArray& out);
    void SetData(CStringArray* in);
    void SortFloors();
    int CompareFloorNames(CString a, CString b);
    int CompareNumbersAt(CString a, CString b, int pos);
    void InitFileNames(CString projName);

    void SetOutLevel(double level);
    void SetNatualLevel(double level);
    double GetOutLevel();
    double GetNatualLevel();

    // The "工程楼层" section.
    void ReadXml(IXMLDOMElementPtr section);
    void WriteXml(IXMLDOMElementPtr section);

    // Queries and changes.
    void GetAllFloor(CStringArray& out);
    CString GetFloorFileName(CString floorName);
    CString GetFloorName(CString fileName);
    void GetFloorCont(CString floorName, CStringArray& out);
    void GetFloorCont2(CString floorId, CStringArray& out);
    void SetFloorChange(CString floorId, int mark);

    double m_dOutLevel;
    double m_dNaturalLevel;
    CObArray m_arrFloors;
};
