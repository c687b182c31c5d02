#include "ParaTable.h"

#include <memory>

#include "../xmldoc/XmlDoc.h"
#include "ParaTexts.h"

CParaGroup::CParaGroup() = default;

CParaGroup::~CParaGroup() {
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) delete static_cast<CParaRecord*>(m_arrRecords[i]);
    m_arrRecords.SetSize(0);
}

// The caller has set the name. Records are read up to the first child that is not an element; a record
// that fails to read is not kept, the ones before it are.
void CParaGroup::ReadXml(IXMLDOMElementPtr element) {
    ForEachChildElement(element, [this](const IXMLDOMElementPtr& child) {
        auto record = std::make_unique<CParaRecord>();
        record->ReadXml(child);
        m_arrRecords.Add(record.get());
        record.release();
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
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) {
        CParaRecord* record = static_cast<CParaRecord*>(m_arrRecords[i]);
        if (record->m_strName.IsEmpty()) continue;
        IXMLDOMElementPtr child = doc->createElement(_bstr_t(static_cast<const char*>(record->m_strName)));
        record->WriteXml(child);
        element->appendChild(child);
    }
}
