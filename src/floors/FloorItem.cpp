#include "FloorItem.h"

#include <charconv>

#include "../xmldoc/NumberText.h"
#include "../xmldoc/XmlDoc.h"
#include "FloorTexts.h"

namespace {

CString FormatDouble(const char* format, double value) {
    if (format[0] == '%' && format[1] == 'g' && format[2] == '\0') {
        char text[kFormatGSize];
        const int length = FormatG(value, text);
        if (length >= 0) return CString(text, length);
    }
    CString text;
    text.Format(format, value);
    return text;
}

// "%d": the sign and the digits, as std::to_chars writes them.
CString FormatInt(int value) {
    char text[16];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    return CString(text, static_cast<int>(r.ptr - text));
}

}  // namespace

CFloorItem::CFloorItem()
    : m_dHeight(0.0), m_nCount(1), m_dLevel(0.0), m_strConcrete("C20"), m_strMortar("M7.5"), m_nChange(0) {}

CFloorItem::~CFloorItem() = default;

// Attributes in any order; names other than the eleven are passed over, and a field whose attribute is
// absent keeps its value.
void CFloorItem::ReadXml(IXMLDOMElementPtr element) {
    static const AttributeNames names{kAttrFloorId, kAttrFloorName, kAttrHeight,   kAttrProperty,
                                      kAttrCount,   kAttrLevel,     kAttrConcrete, kAttrMortar,
                                      kAttrFileName, kAttrRemark,   kAttrChange};
    ForEachNamedAttribute(element, names, [this](int index, BSTR value) {
        switch (index) {
            case 0: m_strID = ToMultiByte(value); break;
            case 1: m_strName = ToMultiByte(value); break;
            case 2: m_dHeight = ReadDoubleUnits(value, SysStringLen(value)); break;
            case 3: m_strProperty = ToMultiByte(value); break;
            case 4: m_nCount = ReadInt(ToMultiByte(value)); break;
            case 5: m_dLevel = ReadDoubleUnits(value, SysStringLen(value)); break;
            case 6: m_strConcrete = ToMultiByte(value); break;
            case 7: m_strMortar = ToMultiByte(value); break;
            case 8: m_strFileName = ToMultiByte(value); break;
            case 9: m_strRemark = ToMultiByte(value); break;
            case 10: m_nChange = ReadInt(ToMultiByte(value)); break;
            default: break;
        }
    });
}

// All eleven attributes, empty ones included, in this fixed order. The elevation keeps six decimals in
// the document ("%f"); the array form uses "%g".
void CFloorItem::WriteXml(IXMLDOMElementPtr element) {
    TextAttributeSetter set(element);
    set.Set(kAttrFloorId, m_strID);
    set.Set(kAttrFloorName, m_strName);
    set.Set(kAttrHeight, FormatDouble("%g", m_dHeight));
    set.Set(kAttrProperty, m_strProperty);
    set.Set(kAttrCount, FormatInt(m_nCount));
    set.Set(kAttrLevel, FormatDouble("%f", m_dLevel));
    set.Set(kAttrConcrete, m_strConcrete);
    set.Set(kAttrMortar, m_strMortar);
    set.Set(kAttrFileName, m_strFileName);
    set.Set(kAttrRemark, m_strRemark);
    set.Set(kAttrChange, FormatInt(m_nChange));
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
