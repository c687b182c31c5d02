#include "FloorItem.h"

#include <charconv>
#include <cstring>

#include "../xmldoc/NumberText.h"
#include "../xmldoc/XmlDoc.h"
#include "FloorTexts.h"

namespace {

// Exactly "%g" goes through FormatG and a stack buffer; a negative length from it, or another
// format such as "%f", falls through to CString::Format.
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

// CFloorTable::ReadXml builds a new item for each child element, so these defaults are what a
// floor keeps when its attribute is absent, for example a count of 1.
CFloorItem::CFloorItem()
    : m_dHeight(0.0), m_nCount(1), m_dLevel(0.0), m_strConcrete("C20"), m_strMortar("M7.5"), m_nChange(0) {}

CFloorItem::~CFloorItem() = default;

namespace {

// The eleven attribute names, in the order of the fields below.
const char* const kFloorAttrs[] = {kAttrFloorId, kAttrFloorName, kAttrHeight,   kAttrProperty,
                                   kAttrCount,   kAttrLevel,     kAttrConcrete, kAttrMortar,
                                   kAttrFileName, kAttrRemark,   kAttrChange};
constexpr int kFloorAttrCount = sizeof kFloorAttrs / sizeof kFloorAttrs[0];

}  // namespace

// Attributes in any order; names other than the eleven are passed over, and a field whose attribute is
// absent keeps its value.
void CFloorItem::ReadXml(IXMLDOMElementPtr element) {
    // A name's position here is the case number in the switch below, so both must change together.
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

// The names come as code page 936 text, which tells the eleven apart as their wide forms do (no two of
// them share a code page 936 form); the values as the text ToMultiByte gives of their BSTRs.
void CFloorItem::ReadView(const VornElementView& element) {
    for (unsigned a = 0; a < element.attrCount; ++a) {
        const VornTextView& name = element.attrs[2 * a];
        const VornTextView& value = element.attrs[2 * a + 1];
        int index = -1;
        for (int i = 0; i < kFloorAttrCount; ++i) {
            if (std::strlen(kFloorAttrs[i]) == name.length && std::memcmp(kFloorAttrs[i], name.text, name.length) == 0) {
                index = i;
                break;
            }
        }
        const auto* units = reinterpret_cast<const unsigned char*>(value.text);
        switch (index) {
            case 0: m_strID = CString(value.text, static_cast<int>(value.length)); break;
            case 1: m_strName = CString(value.text, static_cast<int>(value.length)); break;
            case 2: m_dHeight = ReadDoubleUnits(units, value.length); break;
            case 3: m_strProperty = CString(value.text, static_cast<int>(value.length)); break;
            case 4: m_nCount = ReadInt(CString(value.text, static_cast<int>(value.length))); break;
            case 5: m_dLevel = ReadDoubleUnits(units, value.length); break;
            case 6: m_strConcrete = CString(value.text, static_cast<int>(value.length)); break;
            case 7: m_strMortar = CString(value.text, static_cast<int>(value.length)); break;
            case 8: m_strFileName = CString(value.text, static_cast<int>(value.length)); break;
            case 9: m_strRemark = CString(value.text, static_cast<int>(value.length)); break;
            case 10: m_nChange = ReadInt(CString(value.text, static_cast<int>(value.length))); break;
            default: break;
        }
    }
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

// Adding at the current size keeps what out already holds, so floors can be collected one after
// another: starting from an empty array, the third floor begins at index 22.
void CFloorItem::GetData(CStringArray& out) {
    out.SetAtGrow(out.GetSize(), m_strID);
    out.SetAtGrow(out.GetSize(), m_strName);
    out.SetAtGrow(out.GetSize(), FormatDouble("%g", m_dHeight));
    out.SetAtGrow(out.GetSize(), m_strProperty);
    out.SetAtGrow(out.GetSize(), FormatInt(m_nCount));
    // Coarser than the document form: 1234567.5 becomes "1.23457e+06" here but "1234567.500000" in
    // WriteXml, so passing GetData's strings to SetData can change the level.
    out.SetAtGrow(out.GetSize(), FormatDouble("%g", m_dLevel));
    out.SetAtGrow(out.GetSize(), m_strConcrete);
    out.SetAtGrow(out.GetSize(), m_strMortar);
    out.SetAtGrow(out.GetSize(), m_strFileName);
    out.SetAtGrow(out.GetSize(), m_strRemark);
    out.SetAtGrow(out.GetSize(), FormatInt(m_nChange));
}

void CFloorItem::SetData(CStringArray& in) {
    // Checked before the first assignment, so a short array cannot leave the floor half updated;
    // strings after index 10 are ignored.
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
