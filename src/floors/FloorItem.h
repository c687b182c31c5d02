// One floor of the building: its document form (one "楼层" element) and its eleven-string form.
#pragma once

#include <afx.h>
#include <msxml.h>

struct VornElementView;

class CFloorItem : public CObject {
public:
    CFloorItem();
    ~CFloorItem() override;

    void ReadXml(IXMLDOMElementPtr element);
    // The same from the element as the DOM's private interface gives it, with all of its attributes.
    void ReadView(const VornElementView& element);
    void WriteXml(IXMLDOMElementPtr element);
    // Appends the eleven strings of the string-array form.
    void GetData(CStringArray& out);
    // Takes in[0..10]; fewer than eleven strings leave the record unchanged.
    void SetData(CStringArray& in);

    CString m_strID;
    CString m_strName;
    double m_dHeight;
    CString m_strProperty;
    int m_nCount;
    double m_dLevel;
    CString m_strConcrete;
    CString m_strMortar;
    CString m_strFileName;
    CString m_strRemark;
    int m_nChange;
};
