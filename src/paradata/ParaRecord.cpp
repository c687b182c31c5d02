#include "ParaTable.h"

#include "../xmldoc/NumberText.h"
#include "../xmldoc/XmlDoc.h"

CParaRecord::CParaRecord() : m_dValue(0.0) {}

CParaRecord::~CParaRecord() = default;

// The record's tag is its name; its first attribute carries the value. An element without attributes
// has no item 0, and reading through the empty pointer raises _com_error(E_POINTER).
void CParaRecord::ReadXml(IXMLDOMElementPtr element) {
    m_strName = ToMultiByte(element->GetnodeName());
    IXMLDOMNamedNodeMapPtr attrs = element->Getattributes();
    CString value;
    ReadAttribute(attrs->Getitem(0), m_strAttrName, value);
    m_dValue = ReadDouble(value);
}

void CParaRecord::WriteXml(IXMLDOMElementPtr element) {
    CString text;
    text.Format("%g", m_dValue);
    SetTextAttribute(element, m_strAttrName, text);
}
