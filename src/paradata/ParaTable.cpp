#include "ParaTable.h"

#include <cstring>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../xmldoc/NumberText.h"
#include "../xmldoc/XmlDoc.h"
#include "ParaTexts.h"

CParaTable::CParaTable() = default;

CParaTable::~CParaTable() { RemoveAll(); }

void CParaTable::RemoveAll() {
    for (int i = 0; i < m_arrGroups.GetSize(); ++i) delete static_cast<CParaGroup*>(m_arrGroups[i]);
    m_arrGroups.SetSize(0);
    m_names.reset();
}

// Groups are read up to the first child that is not an element. A group that fails to read is not
// kept; the groups before it stay in the table.
void CParaTable::ReadXml(IXMLDOMElementPtr section) {
    RemoveAll();
    m_names = std::make_shared<ParaNames>();
    struct CompactAtEnd {
        ParaNames& names;
        ~CompactAtEnd() { names.Compact(); }
    } compact{*m_names};
    ParaReadKeys keys;  // the names of every group come from the one document
    ForEachChildElement(section, [this, &keys](const IXMLDOMElementPtr& child) {
        auto group = std::make_unique<CParaGroup>();
        group->m_strName = ToMultiByte(child->GetnodeName());
        group->ShareNames(m_names);
        group->ReadXml(child, &keys);
        m_arrGroups.Add(group.get());
        group.release();
    });
}

// The group elements are made by a scratch document of the table's own and moved under section.
// Without a parser the section is reported and left empty. Through the DOM's private interface a group
// element is made in section's own document instead, filled while it is still outside the tree and
// then appended: nothing can tell that from the move, and its records need not move between documents.
// Its name passes createElement's check and fails with its error; an empty name, whose error text
// depends on how its BSTR is made, takes the standard call.
void CParaTable::WriteXml(IXMLDOMElementPtr section) {
    IXMLDOMDocumentPtr doc = CreateDomDocument();
    if (doc == nullptr) {
        AfxMessageBox(kNoDomDocumentMessage, MB_OK);
        return;
    }
    DomRef<IVornFastElement> fast;
    QueryFastElement(RawPtr(section), fast);
    ParaWriteKeys keys;  // of section's document
    for (int i = 0; i < m_arrGroups.GetSize(); ++i) {
        CParaGroup* group = static_cast<CParaGroup*>(m_arrGroups[i]);
        const char* name = group->m_strName;
        IXMLDOMElementPtr child;
        const bool inSectionsDocument = fast.p != nullptr && *name != '\0';
        if (inSectionsDocument) {
            const void* tagKey = nullptr;
            CheckDom(fast.p->InternName(name, static_cast<unsigned>(strlen(name)), false, &tagKey),
                     doc.GetInterfacePtr(), IID_IXMLDOMDocument);
            IXMLDOMElement* made = nullptr;
            CheckDom(fast.p->CreateElement(tagKey, &made), doc.GetInterfacePtr(), IID_IXMLDOMDocument);
            child.Attach(made);
        } else {
            child = doc->createElement(_bstr_t(name));
        }
        group->WriteXml(child, inSectionsDocument ? &keys : nullptr);
        section->appendChild(child);
    }
}

// Group name, record name, "%g" value: one triplet per record.
void CParaTable::GetData(CStringArray& out) {
    CString value;
    for (int g = 0; g < m_arrGroups.GetSize(); ++g) {
        const CParaGroup* group = static_cast<const CParaGroup*>(m_arrGroups[g]);
        for (int r = 0; r < group->GetRecordCount(); ++r) {
            value.Format("%g", group->RecordValue(r));
            out.Add(group->m_strName);
            out.Add(CString(group->RecordName(r)));
            out.Add(value);
        }
    }
}

namespace {

size_t HashName(std::string_view name) { return std::hash<std::string_view>()(name); }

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
            records += static_cast<const CParaGroup*>(groups[g])->GetRecordCount();
        size_t capacity = 16;
        while (capacity < 2 * records) capacity *= 2;
        m_slots.assign(capacity, Slot{0, nullptr, 0});
        m_mask = capacity - 1;

        std::unordered_map<std::string_view, const CParaGroup*> firstGroups;
        firstGroups.reserve(groups.GetSize());
        for (int g = 0; g < groups.GetSize(); ++g) {
            CParaGroup* group = static_cast<CParaGroup*>(groups[g]);
            if (!firstGroups.try_emplace(group->m_strName.str(), group).second) continue;
            const size_t groupHash = HashName(group->m_strName.str());
            for (int r = 0; r < group->GetRecordCount(); ++r) {
                const std::string_view record = group->RecordName(r);
                const size_t hash = HashPair(groupHash, HashName(record));
                Slot& slot = Probe(hash, group->m_strName.str(), record);
                if (slot.group == nullptr) slot = Slot{hash, group, r};  // a later namesake stays out
            }
        }
    }

    // The group holding the record, and the record's index in it; a null group when there is none.
    std::pair<CParaGroup*, int> Find(const CString& group, const CString& record) {
        const Slot& slot = Probe(HashPair(HashName(group.str()), HashName(record.str())), group.str(), record.str());
        return {slot.group, slot.record};
    }

private:
    struct Slot {
        size_t hash;
        CParaGroup* group;  // null in a free slot
        int record;
    };

    // The slot holding (group, record), or the free slot where it belongs. The table is never more
    // than half full, so a free slot is always reached.
    Slot& Probe(size_t hash, std::string_view group, std::string_view record) {
        for (size_t i = hash & m_mask;; i = (i + 1) & m_mask) {
            Slot& slot = m_slots[i];
            if (slot.group == nullptr) return slot;
            if (slot.hash == hash && slot.group->m_strName.str() == group && slot.group->RecordName(slot.record) == record)
                return slot;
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
        const auto [group, record] = index.Find(in->GetAt(r), in->GetAt(r + 1));
        if (group != nullptr) group->SetRecordValue(record, ReadDouble(in->GetAt(r + 2)));
    }
}
