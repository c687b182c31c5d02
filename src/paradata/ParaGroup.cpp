#include "ParaTable.h"

#include <cstring>
#include <limits>
#include <new>

#include "../xmldoc/NumberText.h"
#include "../xmldoc/XmlDoc.h"
#include "ParaTexts.h"

CParaGroup::CParaGroup() = default;

CParaGroup::~CParaGroup() = default;

uint32_t CParaGroup::Store(const char* text) {
    const size_t offset = m_text.size();
    const size_t length = std::strlen(text);
    if (offset + length + 1 > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    m_text.append(text, length + 1);
    return static_cast<uint32_t>(offset);
}

void CParaGroup::AddRecord(const char* name, const char* attrName, double value) {
    // Offsets, not pointers, across the stores: storing may move the text.
    const uint32_t nameAt = Store(name);
    uint32_t attrAt;
    if (!m_records.empty() && std::strcmp(RecordAttrName(GetRecordCount() - 1), attrName) == 0) {
        attrAt = m_records.back().attrName;
    } else {
        attrAt = Store(attrName);
    }
    m_records.push_back(Record{nameAt, attrAt, value});
}

void CParaGroup::Compact() {
    m_records.shrink_to_fit();
    m_text.shrink_to_fit();
}

// The caller has set the name. Records are read up to the first child that is not an element; a record
// that fails to read is not kept, the ones before it are. A record's tag is its name; its first
// attribute carries the value. An element without attributes has no item 0, and reading through the
// empty pointer raises _com_error(E_POINTER).
void CParaGroup::ReadXml(IXMLDOMElementPtr element) {
    struct CompactAtEnd {
        CParaGroup* group;
        ~CompactAtEnd() { group->Compact(); }
    } compact{this};
    CString name, attrName, value;
    ForEachChildElement(element, [&](const IXMLDOMElementPtr& child) {
        name = ToMultiByte(child->GetnodeName());
        IXMLDOMNamedNodeMapPtr attrs = child->Getattributes();
        ReadAttribute(attrs->Getitem(0), attrName, value);
        AddRecord(name, attrName, ReadDouble(value));
    });
}

// The record elements are made by a scratch document of the group's own and moved under element.
// Without a parser the group is reported and left empty; records without a name are not written.
void CParaGroup::WriteXml(IXMLDOMElementPtr element) {
    IXMLDOMDocumentPtr doc = CreateDomDocument();
    if (doc == nullptr) {
        AfxMessageBox(kNoDomDocumentMessage, MB_OK);
        return;
    }
    CString text;
    for (int i = 0; i < GetRecordCount(); ++i) {
        if (*RecordName(i) == '\0') continue;
        IXMLDOMElementPtr child = doc->createElement(_bstr_t(RecordName(i)));
        text.Format("%g", RecordValue(i));
        SetTextAttribute(child, RecordAttrName(i), text);
        element->appendChild(child);
    }
}
