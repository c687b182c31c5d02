#include "ParaTable.h"

#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>

#include "../xmldoc/NumberText.h"
#include "../xmldoc/XmlDoc.h"
#include "ParaTexts.h"

uint32_t ParaNames::Hash(const char* s, size_t& length) {
    uint32_t h = 2166136261u;  // FNV-1a
    const char* p = s;
    for (; *p != '\0'; ++p) h = (h ^ static_cast<unsigned char>(*p)) * 16777619u;
    length = static_cast<size_t>(p - s);
    return h;
}

void ParaNames::Grow() {
    std::vector<uint32_t> slots(m_slots.empty() ? 64 : 2 * m_slots.size(), 0);
    const size_t mask = slots.size() - 1;
    for (uint32_t stored : m_slots) {
        if (stored == 0) continue;
        size_t length;
        size_t i = Hash(Text(stored - 1), length) & mask;
        while (slots[i] != 0) i = (i + 1) & mask;
        slots[i] = stored;
    }
    m_slots.swap(slots);
}

uint32_t ParaNames::Intern(const char* name) {
    if (2 * (m_count + 1) > m_slots.size()) Grow();
    size_t length;
    const size_t mask = m_slots.size() - 1;
    size_t i = Hash(name, length) & mask;
    for (; m_slots[i] != 0; i = (i + 1) & mask) {
        const char* stored = Text(m_slots[i] - 1);
        if (std::strcmp(stored, name) == 0) return m_slots[i] - 1;
    }
    const size_t offset = m_text.size();
    if (offset + length + 1 >= std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
    m_text.append(name, length + 1);
    m_slots[i] = static_cast<uint32_t>(offset) + 1;
    ++m_count;
    return static_cast<uint32_t>(offset);
}

void ParaNames::Compact() { m_text.shrink_to_fit(); }

void ParaReadKeys::Add(const void* key, uint32_t offset) {
    if (2 * (m_count + 1) > m_slots.size()) {
        std::vector<Entry> slots(m_slots.empty() ? 256 : 2 * m_slots.size(), Entry{nullptr, 0});
        const size_t mask = slots.size() - 1;
        for (const Entry& e : m_slots) {
            if (e.key == nullptr) continue;
            size_t i = Slot(e.key) & mask;
            while (slots[i].key != nullptr) i = (i + 1) & mask;
            slots[i] = e;
        }
        m_slots.swap(slots);
    }
    const size_t mask = m_slots.size() - 1;
    size_t i = Slot(key) & mask;
    while (m_slots[i].key != nullptr) i = (i + 1) & mask;
    m_slots[i] = Entry{key, offset};
    ++m_count;
}

CParaGroup::CParaGroup() = default;

CParaGroup::~CParaGroup() = default;

void CParaGroup::AddRecord(const char* name, const char* attrName, double value) {
    if (m_names == nullptr) m_names = std::make_shared<ParaNames>();
    const uint32_t nameAt = m_names->Intern(name);
    // The records of a group mostly carry their value under one attribute name.
    uint32_t attrAt;
    if (!m_records.empty() && std::strcmp(m_names->Text(m_records.back().attrName), attrName) == 0) {
        attrAt = m_records.back().attrName;
    } else {
        attrAt = m_names->Intern(attrName);
    }
    m_records.push_back(Record{nameAt, attrAt, value});
}

// The caller has set the name. Records are read up to the first child that is not an element; a record
// that fails to read is not kept, the ones before it are. A record's tag is its name; its first
// attribute carries the value. An element without attributes has no item 0, and reading through the
// empty pointer raises _com_error(E_POINTER).
void CParaGroup::ReadXml(IXMLDOMElementPtr element, ParaReadKeys* keys) {
    struct CompactAtEnd {
        std::vector<Record>& records;
        ~CompactAtEnd() { records.shrink_to_fit(); }
    } compact{m_records};
    IXMLDOMElement* parent = element.GetInterfacePtr();
    DomRef<IVornFastElement> fast;
    if (parent != nullptr && QueryFastElement(parent, fast)) {
        // The private interface gives each record's tag and first attribute as code page 936 text,
        // with a key per name: a name met before (in this group, or in an earlier one when keys is
        // given) is found by its key, with no copy or lookup of its text.
        if (m_names == nullptr) m_names = std::make_shared<ParaNames>();
        ParaReadKeys ownKeys;
        ParaReadKeys& known = keys != nullptr ? *keys : ownKeys;
        std::string text;
        const void* attrKey = nullptr;
        uint32_t attrAt = 0;
        auto offsetOf = [&](const VornTextView& name) {
            uint32_t at;
            if (name.key == nullptr || !known.Find(name.key, at)) {
                text.assign(name.text, name.length);
                at = m_names->Intern(text.c_str());
                if (name.key != nullptr) known.Add(name.key, at);
            }
            return at;
        };
        VisitChildElements(fast.p, parent, 1, [&](const VornElementView& record) {
            if (record.attrCount == 0) _com_issue_error(E_POINTER);
            const uint32_t nameAt = offsetOf(record.tag);
            const VornTextView& attr = record.attrs[0];
            if (attrKey == nullptr || attr.key != attrKey) {
                attrAt = offsetOf(attr);
                attrKey = attr.key;
            }
            const VornTextView& value = record.attrs[1];
            const double number = ReadDoubleUnits(reinterpret_cast<const unsigned char*>(value.text), value.length);
            m_records.push_back(Record{nameAt, attrAt, number});
        });
        return;
    }
    DomRef<IXMLDOMNode> node;
    CheckDom(parent->raw_get_firstChild(&node.p), parent, IID_IXMLDOMNode);
    // Names are converted into buffers on the stack (or a CString when longer); the value is read as a
    // number straight from its wide text.
    char name[264], attrName[264];
    CString longName, longAttrName;
    const char* attrNameText = nullptr;
    std::basic_string<WCHAR> lastAttrName;
    while (node.p != nullptr) {
        DomRef<IXMLDOMElement> child;
        if (FAILED(node.p->QueryInterface(IID_IXMLDOMElement, reinterpret_cast<void**>(&child.p))) ||
            child.p == nullptr)
            break;
        const char* nameText = name;
        {
            BstrRef text;
            CheckDom(child.p->raw_get_nodeName(&text.b), child.p, IID_IXMLDOMNode);
            if (ToMultiByte(text.b, name, sizeof name) < 0) {
                longName = ToMultiByte(text.b);
                nameText = longName;
            }
        }
        DomRef<IXMLDOMNamedNodeMap> attrs;
        CheckDom(child.p->raw_get_attributes(&attrs.p), child.p, IID_IXMLDOMNode);
        if (attrs.p == nullptr) _com_issue_error(E_POINTER);
        DomRef<IXMLDOMNode> attr;
        CheckDom(attrs.p->raw_get_item(0, &attr.p), attrs.p, IID_IXMLDOMNamedNodeMap);
        if (attr.p == nullptr) _com_issue_error(E_POINTER);
        {
            // The records of a group mostly share their attribute name: the same wide text converts
            // to the same multibyte text as before.
            BstrRef text;
            CheckDom(attr.p->raw_get_nodeName(&text.b), attr.p, IID_IXMLDOMNode);
            const unsigned n = SysStringLen(text.b);
            if (attrNameText == nullptr || n != lastAttrName.size() ||
                (n != 0 && std::memcmp(lastAttrName.data(), text.b, n * sizeof(WCHAR)) != 0)) {
                attrNameText = attrName;
                if (ToMultiByte(text.b, attrName, sizeof attrName) < 0) {
                    longAttrName = ToMultiByte(text.b);
                    attrNameText = longAttrName;
                }
                lastAttrName.assign(text.b, n);
            }
        }
        BstrRef value;
        ReadAttributeValue(attr.p, value);
        AddRecord(nameText, attrNameText, ReadDoubleUnits(value.b, SysStringLen(value.b)));
        DomRef<IXMLDOMNode> next;
        CheckDom(child.p->raw_get_nextSibling(&next.p), child.p, IID_IXMLDOMNode);
        std::swap(node.p, next.p);
    }
}

// The record elements are made by a scratch document of the group's own and moved under element (or,
// through the DOM's private interface, made in element's document at once). Without a parser the
// group is reported and left empty; records without a name are not written. A run of records with the
// same attribute name hands the same BSTR (or key) to every setAttribute.
const void* ParaWriteKeys::Find(const ParaNames* names, uint32_t offset) const {
    if (names != m_names || m_slots.empty()) return nullptr;
    const size_t mask = m_slots.size() - 1;
    for (size_t i = SlotOf(offset, mask);; i = (i + 1) & mask) {
        if (m_slots[i].offsetPlusOne == 0) return nullptr;
        if (m_slots[i].offsetPlusOne == offset + 1) return m_slots[i].key;
    }
}

void ParaWriteKeys::Add(const ParaNames* names, uint32_t offset, const void* key) noexcept {
    if (names != m_names) {
        m_slots.clear();
        m_count = 0;
        m_names = names;
    }
    if (offset == std::numeric_limits<uint32_t>::max()) return;
    if ((m_count + 1) * 2 > m_slots.size()) {
        std::vector<Slot> slots;
        try {
            slots.assign(m_slots.empty() ? 64 : m_slots.size() * 2, Slot{0, nullptr});
        } catch (const std::bad_alloc&) {
            return;  // nothing kept: the name is interned again next time
        }
        const size_t mask = slots.size() - 1;
        for (const Slot& s : m_slots) {
            if (s.offsetPlusOne == 0) continue;
            size_t i = SlotOf(s.offsetPlusOne - 1, mask);
            while (slots[i].offsetPlusOne != 0) i = (i + 1) & mask;
            slots[i] = s;
        }
        m_slots.swap(slots);
    }
    const size_t mask = m_slots.size() - 1;
    size_t i = SlotOf(offset, mask);
    for (; m_slots[i].offsetPlusOne != 0; i = (i + 1) & mask) {
        if (m_slots[i].offsetPlusOne == offset + 1) return;
    }
    m_slots[i] = Slot{offset + 1, key};
    ++m_count;
}

void CParaGroup::WriteXml(IXMLDOMElementPtr element) { WriteXml(element, nullptr); }

void CParaGroup::WriteXml(IXMLDOMElementPtr element, ParaWriteKeys* keys) {
    IXMLDOMDocumentPtr doc = CreateDomDocument();
    if (doc == nullptr) {
        AfxMessageBox(kNoDomDocumentMessage, MB_OK);
        return;
    }
    IXMLDOMDocument* d = doc.GetInterfacePtr();
    IXMLDOMElement* parent = RawPtr(element);
    DomRef<IVornFastElement> fast;
    if (QueryFastElement(parent, fast)) {
        // The private interface makes the records in element's own document, which nothing can tell
        // from making them in the scratch document and moving them: each name passes createElement's or
        // setAttribute's check and fails with its error, and a record is appended whole or not at all.
        ParaWriteKeys ownKeys;
        if (keys == nullptr) keys = &ownKeys;
        const void* attrKey = nullptr;
        uint32_t attrKeyAt = 0;
        for (int i = 0; i < GetRecordCount(); ++i) {
            const char* recordName = RecordName(i);
            if (*recordName == '\0') continue;
            const void* tagKey = keys->Find(m_names.get(), m_records[i].name);
            if (tagKey == nullptr) {
                CheckDom(fast.p->InternName(recordName, static_cast<unsigned>(strlen(recordName)), false, &tagKey),
                         d, IID_IXMLDOMDocument);
                keys->Add(m_names.get(), m_records[i].name, tagKey);
            }
            if (attrKey == nullptr || m_records[i].attrName != attrKeyAt) {
                const char* a = RecordAttrName(i);
                attrKey = nullptr;
                CheckDom(fast.p->InternName(a, static_cast<unsigned>(strlen(a)), true, &attrKey), parent,
                         IID_IXMLDOMElement);
                attrKeyAt = m_records[i].attrName;
            }
            char number[kFormatGSize];
            int length = FormatG(RecordValue(i), number);
            CString text;
            const char* numberText = number;
            if (length < 0) {
                text.Format("%g", RecordValue(i));
                numberText = text;
                length = text.GetLength();
            }
            CheckDom(fast.p->AppendElement(tagKey, attrKey, numberText, static_cast<unsigned>(length)), parent,
                     IID_IXMLDOMElement);
        }
        return;
    }
    BstrRef attrName;
    uint32_t attrNameAt = 0;
    CString text;
    for (int i = 0; i < GetRecordCount(); ++i) {
        const char* recordName = RecordName(i);
        if (*recordName == '\0') continue;
        DomRef<IXMLDOMElement> child;
        {
            BstrRef tag(NewBstr(recordName, strlen(recordName)));
            CheckDom(d->raw_createElement(tag.b, &child.p), d, IID_IXMLDOMDocument);
        }
        if (child.p == nullptr) _com_issue_error(E_POINTER);
        if (attrName.b == nullptr || m_records[i].attrName != attrNameAt) {
            const char* a = RecordAttrName(i);
            SysFreeString(attrName.b);
            attrName.b = nullptr;
            attrName.b = NewBstr(a, strlen(a));
            attrNameAt = m_records[i].attrName;
        }
        char number[kFormatGSize];
        int length = FormatG(RecordValue(i), number);
        const char* numberText = number;
        if (length < 0) {
            text.Format("%g", RecordValue(i));
            numberText = text;
            length = text.GetLength();
        }
        VARIANT value;
        VariantInit(&value);
        value.vt = VT_BSTR;
        value.bstrVal = NewBstr(numberText, static_cast<size_t>(length));
        BstrRef owner(value.bstrVal);
        CheckDom(child.p->raw_setAttribute(attrName.b, value), child.p, IID_IXMLDOMElement);
        parent = RawPtr(element);
        DomRef<IXMLDOMNode> appended;
        CheckDom(parent->raw_appendChild(child.p, &appended.p), parent, IID_IXMLDOMNode);
    }
}
