/*
 * Owns the version records in memory and moves them between the list and a section element.
 * Reading replaces the whole list, while writing only appends to the section. List order must stay
 * oldest first, because AppendHistory chooses a record's tag by its position alone.
 */
#include "VersionList.h"

#include <memory>

#include "VersionSection.h"
#include "../xmldoc/XmlDoc.h"
#include "../xmldoc/XmlTexts.h"

CVersionList::CVersionList() = default;

CVersionList::~CVersionList() { RemoveAll(); }

void CVersionList::RemoveAll() {
    // CObArray does not delete what its pointers refer to, so the records must go before
    // SetSize(0) drops the pointers.
    for (int i = 0; i < m_arrRecords.GetSize(); ++i) delete m_arrRecords.GetAt(i);
    m_arrRecords.SetSize(0);
}

void CVersionList::ReadXml(IXMLDOMElementPtr section) {
    RemoveAll();
    // Every child element is a record, whatever its tag; the first child that is not an element ends
    // the history.
    ForEachChildElement(section, [this](const IXMLDOMElementPtr& child) {
        // Until release() gives the record up, the unique_ptr frees it if reading the element
        // throws.
        auto record = std::make_unique<CVersionRecord>();
        record->ReadXml(child);
        m_arrRecords.Add(record.release());
    });
}

void CVersionList::WriteXml(IXMLDOMElementPtr section) {
    IXMLDOMDocumentPtr doc = CreateRecordDocument();
    // The section then stays without records, and the caller gets no failure result.
    if (doc == nullptr) return;
    AppendHistory(doc, section, m_arrRecords);
}

IXMLDOMDocumentPtr CreateRecordDocument() {
    IXMLDOMDocumentPtr doc = CreateDomDocument();
    if (doc == nullptr) AfxMessageBox(kNoParserMessage, MB_OK);
    return doc;
}

void AppendRecordElement(const IXMLDOMDocumentPtr& doc, const IXMLDOMElementPtr& section, const char* tag,
                         CVersionRecord& record) {
    IXMLDOMElementPtr element = doc->createElement(tag);
    record.WriteXml(element);
    section->appendChild(element);
}

void AppendHistory(const IXMLDOMDocumentPtr& doc, const IXMLDOMElementPtr& section, const CObArray& records) {
    for (int i = 0; i < records.GetSize(); ++i) {
        auto* record = static_cast<CVersionRecord*>(records.GetAt(i));
        AppendRecordElement(doc, section, i == 0 ? kCreateRecordTag : kEditRecordTag, *record);
    }
}
