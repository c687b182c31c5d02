#include "SettingList.h"

#include <memory>

#include "../xmldoc/XmlDoc.h"

CSettingItem::CSettingItem(CString name, CString value) : m_strName(name), m_strValue(value) {}

CSettingItem::~CSettingItem() = default;

CSettingList::CSettingList() = default;

CSettingList::~CSettingList() { RemoveAll(); }

void CSettingList::RemoveAll() {
    for (int i = 0; i < m_arrItems.GetSize(); ++i) delete static_cast<CSettingItem*>(m_arrItems[i]);
    m_arrItems.SetSize(0);
}

// Emptied first, so a read that fails part way leaves the items read so far.
void CSettingList::ReadXml(IXMLDOMElementPtr section) {
    RemoveAll();
    ForEachAttribute(section, [this](const CString& name, const CString& value) {
        auto item = std::make_unique<CSettingItem>(name, value);
        m_arrItems.Add(item.get());
        item.release();
    });
}

// One attribute per named item. setAttribute replaces an existing attribute in place, so a repeated
// name keeps the first one's position and the last one's value.
void CSettingList::WriteXml(IXMLDOMElementPtr section) {
    for (int i = 0; i < m_arrItems.GetSize(); ++i) {
        const CSettingItem* item = static_cast<const CSettingItem*>(m_arrItems[i]);
        if (item->m_strName.IsEmpty()) continue;
        SetTextAttribute(section, item->m_strName, item->m_strValue);
    }
}

void CSettingList::GetData(CStringArray& out) {
    for (int i = 0; i < m_arrItems.GetSize(); ++i) {
        const CSettingItem* item = static_cast<const CSettingItem*>(m_arrItems[i]);
        out.Add(item->m_strName);
        out.Add(item->m_strValue);
    }
}

// Name/value pairs; a final name without a value is ignored.
void CSettingList::SetData(CStringArray* in) {
    RemoveAll();
    for (int i = 0; i + 1 < in->GetSize(); i += 2) {
        auto item = std::make_unique<CSettingItem>(in->GetAt(i), in->GetAt(i + 1));
        m_arrItems.Add(item.get());
        item.release();
    }
}

void CSettingList::SetValue(CString name, CString value) {
    for (int i = 0; i < m_arrItems.GetSize(); ++i) {
        CSettingItem* item = static_cast<CSettingItem*>(m_arrItems[i]);
        if (item->m_strName == name) item->m_strValue = value;
    }
}

CString CSettingList::GetValue(CString name) {
    for (int i = 0; i < m_arrItems.GetSize(); ++i) {
        const CSettingItem* item = static_cast<const CSettingItem*>(m_arrItems[i]);
        if (item->m_strName == name) return item->m_strValue;
    }
    return CString();
}
