// Setting lists: ordered name/value pairs, each pair one attribute of the list's section element.
#pragma once

#include <afx.h>
#include <msxml.h>

class CSettingItem : public CObject {
public:
    CSettingItem(CString name, CString value);
    ~CSettingItem() override;

    CString m_strName;
    CString m_strValue;
};

class CSettingList : public CObject {
public:
    CSettingList();
    ~CSettingList() override;

    void RemoveAll();
    void ReadXml(IXMLDOMElementPtr section);
    void WriteXml(IXMLDOMElementPtr section);
    void GetData(CStringArray& out);
    void SetData(CStringArray* in);
    void SetValue(CString name, CString value);
    CString GetValue(CString name);

    CObArray m_arrItems;
};
