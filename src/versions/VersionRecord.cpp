#include "VersionList.h"
#include "VersionSection.h"
#include "../xmldoc/XmlDoc.h"

CVersionRecord::CVersionRecord() = default;

CVersionRecord::~CVersionRecord() = default;

void CVersionRecord::ReadXml(IXMLDOMElementPtr element) {
    ForEachAttribute(element, [this](const CString& name, const CString& value) {
        // Both version attributes fill the same field; the later one in attribute order wins.
        if (name == kVersionAttr || name == kSaveAsVersionAttr) {
            m_strVersionAttr = name;
            m_strVersion = value;
        } else if (name == kLastOpenTimeAttr) {
            m_strLastOpenTime = value;
        } else if (name == kCadVersionAttr) {
            m_strCadVersion = value;
        }
    });
}

void CVersionRecord::WriteXml(IXMLDOMElementPtr element) {
    // A record read from an element without either version attribute has no attribute name; it is
    // written under "Version" so the file stays readable and the record keeps its place in the history.
    CString versionAttr = m_strVersionAttr.IsEmpty() ? CString(kVersionAttr) : m_strVersionAttr;
    SetTextAttribute(element, versionAttr, m_strVersion);
    SetTextAttribute(element, kLastOpenTimeAttr, m_strLastOpenTime);
    SetTextAttribute(element, kCadVersionAttr, m_strCadVersion);
}
