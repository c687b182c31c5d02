#include "FloorItem.h"

#include "../xmldoc/NumberText.h"
#include "../xmldoc/XmlDoc.h"
#include "FloorTexts.h"

namespace {

CString FormatDouble(const char* format, double value) {
    CString text;
    text.Format(format, value);
    return text;
}

CString FormatInt(int value) {
    CString text;
    text.Format("%d", value);
    return text;
}

}  // namespace

CFloorItem::CFloorItem()
    : m_dHeight(0.0), m_nCount(1), m_dLevel(0.0), m_strConcrete("C20"), m_strMortar("M7.5"), m_nChange(0) {}

CFloorItem::~CFloorItem() = default;

// Attributes in any order; names other than the eleven are passed over, and a field whose attribute is
// absent keeps its value.
void CFloorItem::ReadXml(IXMLDOMElementPtr element) {
    ForEachAttribute(element, [this](const CString& name, const CString& value) {
        if (name == kAttrFloorId) {
            m_strID = value;
        } else if (name == kAttrFloorName) {
            m_strName = value;
        } else if (name == kAttrHeight) {
            m_dHeight = ReadDouble(value);
        } else if (name == kAttrProperty) {
            m_strProperty = value;
        } else if (name == kAttrCount) {
            m_nCount = ReadInt(value);
        } else if (name == kAttrLevel) {
            m_dLevel = ReadDouble(value);
        } else if (name == kAttrConcrete) {
            m_strConcrete = value;
        } else if (name == kAttrMortar) {
            m_strMortar = value;
        } else if (name == kAttrFileName) {
            m_strFileName = value;
        } else if (name == kAttrRemark) {
            m_strRemark = value;
        } else if (name == kAttrChange) {
            m_nChange = ReadInt(value);
        }
    });
}

// All eleven attributes, empty ones included, in this fixed order. The elevation keeps six decimals in
// the document ("%f"); the array form uses "%g".
void CFloorItem::WriteXml(IXMLDOMElementPtr element) {
    SetTextAttribute(element, kAttrFloorId, m_strID);
    SetTextAttribute(element, kAttrFloorName, m_strName);
    SetTextAttribute(element, kAttrHeight, FormatDouble("%g", m_dHeight));
    SetTextAttribute(element, kAttrProperty, m_strProperty);
    SetTextAttribute(element, kAttrCount, FormatInt(m_nCount));
    SetTextAttribute(element, kAttrLevel, FormatDouble("%f", m_dLevel));
    SetTextAttribute(element, kAttrConcrete, m_strConcrete);
    SetTextAttribute(element, kAttrMortar, m_strMortar);
    SetTextAttribute(element, kAttrFileName, m_strFileName);
    SetTextAttribute(element, kAttrRemark, m_strRemark);
    SetTextAttribute(element, kAttrChange, FormatInt(m_nChange));
}

void CFloorItem::GetData(CStringArray& out) {
    out.SetAtGrow(out.GetSize(), m_strID);
    out.SetAtGrow(out.GetSize(), m_strName);
    out.SetAtGrow(out.GetSize(), FormatDouble("%g", m_dHeight));
    out.SetAtGrow(out.GetSize(), m_strProperty);
    out.SetAtGrow(out.GetSize(), FormatInt(m_nCount));
    out.SetAtGrow(out.GetSize(), FormatDouble("%g", m_dLevel));
    out.SetAtGrow(out.GetSize(), m_strConcrete);
    out.SetAtGrow(out.GetSize(), m_strMortar);
    out.SetAtGrow(out.GetSize(), m_strFileName);
    out.SetAtGrow(out.GetSize(), m_strRemark);
    out.SetAtGrow(out.GetSize(), FormatInt(m_nChange));
}

void CFloorItem::SetData(CStringArray& in) {
    if (in.GetSize() < 11) return;
    m_strID = in[0];
    m_strName = in[1];
    m_dHeight = ReadDouble(in[2]);
    m_strProperty = in[3];
    m_nCount = ReadInt(in[4]);
    m_dLevel = ReadDouble(in[5]);
    m_strConcrete = in[6];
    m_strMortar = in[7];
    m_strFileName = in[8];
    m_strRemark = in[9];
    m_nChange = ReadInt(in[10]);
}
