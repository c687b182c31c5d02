#include "ParaTable.h"

#include <memory>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "../xmldoc/NumberText.h"
#include "../xmldoc/XmlDoc.h"
#include "ParaTexts.h"

CParaTable::CParaTable() = default;

CParaTable::~CParaTable() { RemoveAll(); }

void CParaTable::RemoveAll() {
    for (int i = 0; i < m_arrGroups.GetSize(); ++i) delete static_cast<CParaGroup*>(m_arrGroups[i]);
    m_arrGroups.SetSize(0);
}

// Groups are read up to the first child that is not an element. A group that fails to read is not
// kept; the groups before it stay in the table.
void CParaTable::ReadXml(IXMLDOMElementPtr section) {
    RemoveAll();
    ForEachChildElement(section, [this](const IXMLDOMElementPtr& child) {
        auto group = std::make_unique<CParaGroup>();
        group->m_strName = ToMultiByte(child->GetnodeName());
        group->ReadXml(child);
        m_arrGroups.Add(group.get());
        group.release();
    });
}

// The group elements are made by a scratch document of the table's own and moved under section.
// Without a parser the section is reported and left empty.
void CParaTable::WriteXml(IXMLDOMElementPtr section) {
    IXMLDOMDocumentPtr doc = CreateDomDocument();
    if (doc == nullptr) {
        AfxMessageBox(kNoDomDocumentMessage, MB_OK);
        return;
    }
    for (int i = 0; i < m_arrGroups.GetSize(); ++i) {
        CParaGroup* group = static_cast<CParaGroup*>(m_arrGroups[i]);
        IXMLDOMElementPtr child = doc->createElement(_bstr_t(static_cast<const char*>(group->m_strName)));
        group->WriteXml(child);
        section->appendChild(child);
    }
}

// Group name, record name, "%g" value: one triplet per record.
void CParaTable::GetData(CStringArray& out) {
    CString value;
    for (int g = 0; g < m_arrGroups.GetSize(); ++g) {
        const CParaGroup* group = static_cast<const CParaGroup*>(m_arrGroups[g]);
        for (int r = 0; r < group->m_arrRecords.GetSize(); ++r) {
            const CParaRecord* record = static_cast<const CParaRecord*>(group->m_arrRecords[r]);
            value.Format("%g", record->m_dValue);
            out.Add(group->m_strName);
            out.Add(record->m_strName);
            out.Add(value);
        }
    }
}

namespace {

size_t HashName(const CString& name) { return std::hash<std::string_view>()(name.str()); }

size_t HashPair(size_t group, size_t record) {
    return group ^ (record + 0x9e3779b97f4a7c15ULL + (group << 6) + (group >> 2));
}

// The records a triplet can reach: in the first group of each name, the first record of each name.
// An open-addressing table of (hash, group, record) slots, at most half full: one allocation, and a
// probe compares hashes before it reaches into the names. The slots point into the table, whose names
// SetData does not change.
class FirstMatchIndex {
public:
    explicit FirstMatchIndex(const CObArray& groups) {
        size_t records = 0;
        for (int g = 0; g < groups.GetSize(); ++g)
            records += static_cast<const CParaGroup*>(groups[g])->m_arrRecords.GetSize();
        size_t capacity = 16;
        while (capacity < 2 * records) capacity *= 2;
        m_slots.assign(capacity, Slot{0, nullptr, nullptr});
        m_mask = capacity - 1;

        std::unordered_map<std::string_view, const CParaGroup*> firstGroups;
        firstGroups.reserve(groups.GetSize());
        for (int g = 0; g < groups.GetSize(); ++g) {
            const CParaGroup* group = static_cast<const CParaGroup*>(groups[g]);
            if (!firstGroups.try_emplace(group->m_strName.str(), group).second) continue;
            const size_t groupHash = HashName(group->m_strName);
            for (int r = 0; r < group->m_arrRecords.GetSize(); ++r) {
                CParaRecord* record = static_cast<CParaRecord*>(group->m_arrRecords[r]);
                const size_t hash = HashPair(groupHash, HashName(record->m_strName));
                Slot& slot = Probe(hash, group->m_strName, record->m_strName);
                if (slot.record == nullptr) slot = Slot{hash, group, record};  // a later namesake stays out
            }
        }
    }

    CParaRecord* Find(const CString& group, const CString& record) {
        return Probe(HashPair(HashName(group), HashName(record)), group, record).record;
    }

private:
    struct Slot {
        size_t hash;
        const CParaGroup* group;
        CParaRecord* record;  // null in a free slot
    };

    // The slot holding (group, record), or the free slot where it belongs. The table is never more
    // than half full, so a free slot is always reached.
    Slot& Probe(size_t hash, const CString& group, const CString& record) {
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (slot.record == nullptr) return slot;
            if (slot.hash == hash && slot.group->m_strName == group && slot.record->m_strName == record) return slot;
        }
    }

    std::vector<Slot> m_slots;
    size_t m_mask = 0;
};

}  // namespace

// Triplets update the values of existing records only; an incomplete final triplet is ignored. The
// index makes the whole call linear in triplets plus records.
void CParaTable::SetData(CStringArray* in) {
    if (in->GetSize() < 3) return;
    FirstMatchIndex index(m_arrGroups);
    for (int r = 0; r + 2 < in->GetSize(); r += 3) {
        CParaRecord* record = index.Find(in->GetAt(r), in->GetAt(r + 1));
        if (record != nullptr) record->m_dValue = ReadDouble(in->GetAt(r + 2));
    }
}
