// The "工程楼层" section of the project document: the two ground levels as attributes, one child
// element per floor.
#include <climits>
#include <memory>

#include "../xmldoc/NumberText.h"
#include "../xmldoc/XmlDoc.h"
#include "../xmldoc/XmlTexts.h"
#include "FloorItem.h"
#include "FloorTable.h"
#include "FloorTexts.h"

// The floors are replaced; a level keeps its value when its attribute is absent. Every element child is
// a floor whatever its tag; the first child that is not an element ends the reading. Floors stay in
// document order.
void CFloorTable::ReadXml(IXMLDOMElementPtr section) {
    RemoveAll();
    ForEachAttribute(section, [this](const CString& name, const CString& value) {
        if (name == kAttrOutLevel) {
            m_dOutLevel = ReadDouble(value);
        } else if (name == kAttrNaturalLevel) {
            m_dNaturalLevel = ReadDouble(value);
        }
    });
    IXMLDOMElement* parent = RawPtr(section);
    DomRef<IVornFastElement> fast;
    if (QueryFastElement(parent, fast)) {
        // The private interface gives each floor's attributes as code page 936 text: no attribute node
        // or BSTR is made.
        VisitChildElements(fast.p, parent, UINT_MAX, [this](const VornElementView& floor) {
            auto item = std::make_unique<CFloorItem>();
            item->ReadView(floor);
            Add(item.get());
            item.release();
        });
        return;
    }
    ForEachChildElement(section, [this](const IXMLDOMElementPtr& child) {
        auto item = std::make_unique<CFloorItem>();
        item->ReadXml(child);
        Add(item.get());
        item.release();
    });
}

// The floor elements are made by a scratch document and moved into the section. Without a parser the
// user is told and the section stays empty; the save goes on.
void CFloorTable::WriteXml(IXMLDOMElementPtr section) {
    IXMLDOMDocumentPtr scratch = CreateDomDocument();
    if (scratch == nullptr) {
        AfxMessageBox(kNoParserMessage, MB_OK);
        return;
    }
    CString level;
    level.Format("%g", m_dOutLevel);
    SetTextAttribute(section, kAttrOutLevel, level);
    level.Format("%g", m_dNaturalLevel);
    SetTextAttribute(section, kAttrNaturalLevel, level);

    const _bstr_t tag(static_cast<const char*>(kFloorElement));
    const int n = m_arrFloors.GetSize();
    for (int i = 0; i < n; ++i) {
        IXMLDOMElementPtr element = scratch->createElement(tag);
        static_cast<CFloorItem*>(m_arrFloors[i])->WriteXml(element);
        section->appendChild(element);
    }
}
