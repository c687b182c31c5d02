// Component default data: named groups of parameter records, the "构件默认数据" section.
#pragma once

#include <afx.h>
#include <msxml.h>

class CParaRecord : public CObject {
public:
    CParaRecord();
    ~CParaRecord() override;

    void ReadXml(IXMLDOMElementPtr element);
    void WriteXml(IXMLDOMElementPtr element);

    CString m_strName;
    CString m_strAttrName;
    double m_dValue;
};

class CParaGroup : public CObject {
public:
    CParaGroup();
    ~CParaGroup() override;

    void ReadXml(IXMLDOMElementPtr element);
    void WriteXml(IXMLDOMElementPtr element);

    CString m_strName;
    CObArray m_arrRecords;
};

class CParaTable : public CObject {
public:
    CParaTable();
    ~CParaTable() override;

    void RemoveAll();
    void ReadXml(IXMLDOMElementPtr section);
    void WriteXml(IXMLDOMElementPtr section);
    void GetData(CStringArray& out);
    void SetData(CStringArray* in);

    CObArray m_arrGroups;
};
