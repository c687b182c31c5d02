// Component default data: named groups of parameter records, the "构件默认数据" section.
#pragma once

#include <afx.h>
#include <msxml.h>

#include <cstdint>
#include <string>
#include <vector>

// A group and its records. A document holds many records of a few dozen bytes each, so a record is kept
// compactly: the offsets of its name and its attribute's name in the group's text, and its value. The
// names are XML names (no zero byte); a record's attribute name is stored once for a run of records
// that share it.
class CParaGroup : public CObject {
public:
    CParaGroup();
    ~CParaGroup() override;

    void ReadXml(IXMLDOMElementPtr element);
    void WriteXml(IXMLDOMElementPtr element);

    // Adds a record at the end (raises std::bad_alloc when the group's text would pass 4 GB).
    void AddRecord(const char* name, const char* attrName, double value);
    int GetRecordCount() const { return static_cast<int>(m_records.size()); }
    // The record's names, valid until the next AddRecord; REQUIRES: 0 <= i < GetRecordCount().
    const char* RecordName(int i) const { return m_text.data() + m_records[i].name; }
    const char* RecordAttrName(int i) const { return m_text.data() + m_records[i].attrName; }
    double RecordValue(int i) const { return m_records[i].value; }
    void SetRecordValue(int i, double value) { m_records[i].value = value; }

    CString m_strName;

private:
    struct Record {
        uint32_t name;      // offset in m_text
        uint32_t attrName;  // offset in m_text
        double value;
    };
    uint32_t Store(const char* text);
    void Compact();  // gives back what growing left over

    std::vector<Record> m_records;
    std::string m_text;  // the names, each followed by a zero byte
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
