// Component default data: named groups of parameter records, the "构件默认数据" section.
#pragma once

#include <afx.h>
#include <msxml.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The names of the records of a table, each distinct name kept once: most groups of a document hold
// records of the same few dozen names. Names are XML names (no zero byte).
class ParaNames {
public:
    // The offset of name in the text, storing it if it is new (raises std::bad_alloc past 4 GB).
    uint32_t Intern(const char* name);
    const char* Text(uint32_t offset) const { return m_text.data() + offset; }
    void Compact();  // gives back what growing left over

private:
    static uint32_t Hash(const char* s, size_t& length);  // also measures s
    void Grow();

    std::string m_text;            // the names, each followed by a zero byte
    std::vector<uint32_t> m_slots;  // offset + 1 of a name, 0 when free; at most half full
    size_t m_count = 0;
};

// The offsets in a table's names of the names the DOM's private interface has given during one read,
// by the key it gives with each (vornfastdom.h: equal keys, equal texts within one document): the
// groups of a table repeat the same record names, which are then neither copied nor looked up again.
class ParaReadKeys {
public:
    // The offset remembered for key; false when there is none.
    bool Find(const void* key, uint32_t& offset) const {
        if (m_slots.empty()) return false;
        const size_t mask = m_slots.size() - 1;
        for (size_t i = Slot(key) & mask; m_slots[i].key != nullptr; i = (i + 1) & mask) {
            if (m_slots[i].key == key) {
                offset = m_slots[i].offset;
                return true;
            }
        }
        return false;
    }
    // REQUIRES: key is not null and not remembered yet. Raises std::bad_alloc.
    void Add(const void* key, uint32_t offset);

private:
    struct Entry {
        const void* key;
        uint32_t offset;
    };
    static size_t Slot(const void* key) {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(key) >> 3) * 0x9E3779B97F4A7C15ULL >> 32);
    }

    std::vector<Entry> m_slots;  // at most half full
    size_t m_count = 0;
};

// The private interface's keys of record names already interned in one document, by the names they
// were taken for (offsets of one ParaNames): the groups of a table written into one document ask for
// the same few dozen names again and again.
class ParaWriteKeys {
public:
    // The key of the name at offset of names; null when none is kept.
    const void* Find(const ParaNames* names, uint32_t offset) const;
    // Keeps key for that name (nothing when memory runs out); keys of other ParaNames are forgotten.
    void Add(const ParaNames* names, uint32_t offset, const void* key) noexcept;

private:
    struct Slot {
        uint32_t offsetPlusOne;  // 0: free
        const void* key;
    };
    static size_t SlotOf(uint32_t offset, size_t mask) { return (offset * 0x9E3779B1u) & mask; }

    const ParaNames* m_names = nullptr;
    std::vector<Slot> m_slots;  // size zero or a power of two, at most half full
    size_t m_count = 0;
};

// A group and its records. A document holds many records of a few dozen bytes each, so a record is kept
// compactly: the offsets of its name and its attribute's name in the names it shares with the other
// groups of its table, and its value.
class CParaGroup : public CObject {
public:
    CParaGroup();
    ~CParaGroup() override;

    // keys, when given, remembers the names read through the DOM's private interface for the groups
    // read after this one with the same names (ShareNames) from the same document.
    void ReadXml(IXMLDOMElementPtr element, ParaReadKeys* keys = nullptr);
    void WriteXml(IXMLDOMElementPtr element);
    // The same; through the DOM's private interface the keys of record names come from keys when it
    // holds them and are added to it (keys: of element's document only).
    void WriteXml(IXMLDOMElementPtr element, ParaWriteKeys* keys);

    // The names this group's records use from now on; REQUIRES: the group has no records yet.
    void ShareNames(std::shared_ptr<ParaNames> names) { m_names = std::move(names); }
    // Adds a record at the end (raises std::bad_alloc when the names would pass 4 GB).
    void AddRecord(const char* name, const char* attrName, double value);
    int GetRecordCount() const { return static_cast<int>(m_records.size()); }
    // The record's names, valid until the next AddRecord of a group sharing the names;
    // REQUIRES: 0 <= i < GetRecordCount().
    const char* RecordName(int i) const { return m_names->Text(m_records[i].name); }
    const char* RecordAttrName(int i) const { return m_names->Text(m_records[i].attrName); }
    double RecordValue(int i) const { return m_records[i].value; }
    void SetRecordValue(int i, double value) { m_records[i].value = value; }

    CString m_strName;

private:
    struct Record {
        uint32_t name;      // offsets in m_names
        uint32_t attrName;
        double value;
    };

    std::vector<Record> m_records;
    std::shared_ptr<ParaNames> m_names;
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

private:
    std::shared_ptr<ParaNames> m_names;  // of the groups read, shared by them
};
