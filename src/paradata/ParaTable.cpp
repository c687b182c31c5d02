#include "ParaTable.h"

#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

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

// The records a triplet can reach: in the first group of each name, the first record of each name.
// Keys view the names held by the table, which SetData does not change.
class FirstMatchIndex {
public:
    explicit FirstMatchIndex(const CObArray& groups) {
        std::unordered_map<std::string_view, const CParaGroup*> firstGroups;
        firstGroups.reserve(groups.GetSize());
        for (int g = 0; g < groups.GetSize(); ++g) {
            const CParaGroup* group = static_cast<const CParaGroup*>(groups[g]);
            if (!firstGroups.try_emplace(group->m_strName.str(), group).second) continue;
            for (int r = 0; r < group->m_arrRecords.GetSize(); ++r) {
                CParaRecord* record = static_cast<CParaRecord*>(group->m_arrRecords[r]);
                m_records.try_emplace(Key{group->m_strName.str(), record->m_strName.str()}, record);
            }
        }
    }

    CParaRecord* Find(const CString& group, const CString& record) const {
        auto found = m_records.find(Key{group.str(), record.str()});
        return found == m_records.end() ? nullptr : found->second;
    }

private:
    using Key = std::pair<std::string_view, std::string_view>;
    struct KeyHash {
        size_t operator()(const Key& key) const {
            size_t h = std::hash<std::string_view>()(key.first);
            return h ^ (std::hash<std::string_view>()(key.second) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
        }
    };
    std::unordered_map<Key, CParaRecord*, KeyHash> m_records;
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
