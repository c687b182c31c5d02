/*
 * Turns XML DOM nodes into multibyte strings and back, on top of a document object made from
 * whichever parser class is available. Readers go from attribute node to typed value to BSTR to
 * code page text, while writers widen their text with NewBstr or hand it to the DOM's private
 * interface. Short text is converted in stack buffers, with the _bstr_t or _variant_t conversion
 * as the fallback. Failing DOM calls surface as _com_error, and BSTRs and raw interface pointers
 * sit in holders so that such an exception does not leak them.
 */
#include "XmlDoc.h"

#include <winapi.h>

#include <cstring>

namespace {

// One attempt of the two-step creation: create asking IUnknown, make sure it runs, ask for the document
// interface. Succeeds only if all three steps do.
IXMLDOMDocumentPtr TryCreate(const CLSID& clsid) {
    IUnknown* unknown = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER, IID_IUnknown,
                                  reinterpret_cast<void**>(&unknown));
    if (FAILED(hr) || unknown == nullptr) return nullptr;
    IXMLDOMDocument* doc = nullptr;
    hr = OleRun(unknown);
    if (SUCCEEDED(hr)) hr = unknown->QueryInterface(IID_IXMLDOMDocument, reinterpret_cast<void**>(&doc));
    // Released before the result is checked, so the first reference goes on success and failure
    // alike; doc holds its own from QueryInterface.
    unknown->Release();
    if (FAILED(hr) || doc == nullptr) return nullptr;
    // false takes over the reference QueryInterface gave; adding another would keep the document
    // alive for good.
    return IXMLDOMDocumentPtr(doc, false);
}

// Asks the document for XPath as the language of selectSingleNode, so that "//name" means the same on
// both classes: XPath is the 4.0 class's default, the 3.0 class starts with the older pattern language.
// A class without the property, or one that refuses it, keeps its own language: that is not an error.
void AskForXPath(const IXMLDOMDocumentPtr& doc) {
    try {
        IXMLDOMDocument2Ptr properties(doc);
        if (properties != nullptr) properties->setProperty(_bstr_t("SelectionLanguage"), _variant_t("XPath"));
    } catch (const _com_error&) {
    }
}

}  // namespace

IXMLDOMDocumentPtr CreateDomDocument() {
    IXMLDOMDocumentPtr doc = TryCreate(CLSID_DOMDocument40);
    if (doc == nullptr) doc = TryCreate(CLSID_DOMDocument30);
    if (doc != nullptr) AskForXPath(doc);
    return doc;
}

// Short text converts straight into the result through a buffer on the stack (code page 936 writes at
// most two bytes for one UTF-16 unit); the text ends at its first zero character, as a C string does.
CString ToMultiByte(const _bstr_t& text) {
    const WCHAR* wide = text;
    const unsigned int n = text.length();
    if (wide == nullptr || n == 0) return CString();
    char buf[512];
    // 256 units pass, and their worst case of 512 bytes just fills the buffer. No room for a zero
    // byte is needed, since the length is handed to CString.
    if (n <= sizeof buf / 2) {
        const int bytes = WideCharToMultiByte(CP_ACP, 0, wide, static_cast<int>(n), buf, static_cast<int>(sizeof buf),
                                              nullptr, nullptr);
        if (bytes > 0) return CString(buf, static_cast<int>(strnlen(buf, static_cast<size_t>(bytes))));
    }
    return CString(static_cast<const char*>(text));
}

// buf needs room for at least the zero byte, even for empty text. A result of 0 means empty text
// and -1 means not converted, so callers must test the sign.
int ToMultiByte(BSTR text, char* buf, int size) {
    const unsigned int n = SysStringLen(text);
    if (text == nullptr || n == 0) {
        buf[0] = '\0';
        return 0;
    }
    // Judged by the worst case before converting: size 513 leaves 512 bytes, so 256 units pass and
    // 257 give -1, even if they are all ASCII.
    if (n > static_cast<unsigned>(size - 1) / 2) return -1;
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(n), buf, size - 1, nullptr, nullptr);
    if (bytes <= 0) return -1;
    const int length = static_cast<int>(strnlen(buf, static_cast<size_t>(bytes)));
    buf[length] = '\0';
    return length;
}

CString ToMultiByte(BSTR text) {
    char buf[513];
    const int length = ToMultiByte(text, buf, sizeof buf);
    if (length >= 0) return CString(buf, length);
    // true makes _bstr_t copy the text, so the caller still owns its BSTR.
    return CString(static_cast<const char*>(_bstr_t(text, true)));
}

BSTR NewBstr(const char* text, size_t n) {
    size_t i = 0;
    while (i < n && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    BSTR b = nullptr;
    if (i == n) {
        // Allocates n characters plus the closing zero without filling them; the loop below does.
        // For n of 0 this gives an empty BSTR, not a null one.
        b = SysAllocStringLen(nullptr, static_cast<UINT>(n));
        if (b == nullptr) _com_issue_error(E_OUTOFMEMORY);
        for (i = 0; i < n; ++i) b[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
        return b;
    }
    WCHAR wide[256];
    // A character of one or two bytes gives no more units than bytes, so up to 255 bytes fit in
    // wide.
    const int units = n < sizeof wide / sizeof wide[0]
                          ? MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(n), wide, static_cast<int>(sizeof wide / sizeof wide[0]))
                          : 0;
    if (units > 0) {
        b = SysAllocStringLen(wide, static_cast<UINT>(units));
    } else {
        const CString copy(text, static_cast<int>(n));  // the conversion _variant_t makes
        // Detach takes the BSTR out of the temporary variant, whose destructor would otherwise
        // free the text being returned.
        b = _variant_t(static_cast<const char*>(copy)).Detach().bstrVal;
    }
    if (b == nullptr) _com_issue_error(E_OUTOFMEMORY);
    return b;
}

void ReadAttribute(const IXMLDOMNodePtr& attr, CString& name, CString& value) {
    name = ToMultiByte(attr->GetnodeName());
    _variant_t typed = attr->GetnodeTypedValue();
    if (typed.vt != VT_BSTR) typed.ChangeType(VT_BSTR);
    value = ToMultiByte(_bstr_t(typed.Detach().bstrVal, false));  // takes the text over, no copy
}

void ReadAttributeValue(IXMLDOMNode* attr, BstrRef& value) {
    VARIANT v;
    VariantInit(&v);
    CheckDom(attr->raw_get_nodeTypedValue(&v), attr, IID_IXMLDOMNode);
    if (v.vt != VT_BSTR) {
        // typed owns the value during the conversion, so a raising ChangeType still frees it;
        // Detach then hands the converted text back to v.
        _variant_t typed;
        typed.Attach(v);
        typed.ChangeType(VT_BSTR);
        v = typed.Detach();
    }
    // Frees what the holder had, so one holder can serve several reads. Coming after the calls
    // that can raise, it leaves the old text in place on failure.
    SysFreeString(value.b);
    value.b = v.bstrVal;  // taken over
}

void ReadAttribute(IXMLDOMNamedNodeMap* attrs, long i, CString& name, CString& value) {
    DomRef<IXMLDOMNode> attr;
    CheckDom(attrs->raw_get_item(i, &attr.p), attrs, IID_IXMLDOMNamedNodeMap);
    if (attr.p == nullptr) _com_issue_error(E_POINTER);
    {
        BstrRef text;
        CheckDom(attr.p->raw_get_nodeName(&text.b), attr.p, IID_IXMLDOMNode);
        name = ToMultiByte(text.b);
    }
    BstrRef text;
    ReadAttributeValue(attr.p, text);
    value = ToMultiByte(text.b);
}

AttributeNames::AttributeNames(std::initializer_list<const char*> names) {
    // Both lists grow in step, so a position found in either one is the position in names.
    for (const char* name : names) {
        m_texts.emplace_back(name);
        BstrRef wide(NewBstr(name, strlen(name)));
        m_wide.emplace_back(wide.b, SysStringLen(wide.b));
    }
}

int AttributeNames::Find(BSTR name) const {
    const unsigned n = SysStringLen(name);
    for (size_t i = 0; i < m_wide.size(); ++i) {
        if (m_wide[i].size() == n && (n == 0 || std::memcmp(m_wide[i].data(), name, n * sizeof(WCHAR)) == 0))
            return static_cast<int>(i);
    }
    // Different wide texts can convert to the same bytes: a name of four units "ab", zero, "c"
    // fails the length test above but converts to "ab" and matches here.
    const CString text = ToMultiByte(name);
    for (size_t i = 0; i < m_texts.size(); ++i) {
        if (text == m_texts[i]) return static_cast<int>(i);
    }
    return -1;
}

IXMLDOMElementPtr AsElement(const IXMLDOMNodePtr& node) { return IXMLDOMElementPtr(node); }

IXMLDOMElementPtr FirstChildElement(const IXMLDOMElementPtr& element) { return AsElement(element->GetfirstChild()); }

IXMLDOMElementPtr NextSiblingElement(const IXMLDOMElementPtr& element) {
    return AsElement(element->GetnextSibling());
}

IXMLDOMElementPtr SelectSection(const IXMLDOMNodePtr& node, const char* name) {
    CString path("//");
    path += name;
    // A path starting with "//" searches from the root of the node's document, not below node, and
    // the first match in document order is taken.
    return AsElement(node->selectSingleNode(_bstr_t(static_cast<const char*>(path))));
}

void SetTextAttribute(const IXMLDOMElementPtr& element, const char* name, const CString& value) {
    IXMLDOMElement* e = RawPtr(element);
    BstrRef attrName(NewBstr(name, strlen(name)));
    VARIANT text;
    VariantInit(&text);
    text.vt = VT_BSTR;
    const char* valueText = value;
    text.bstrVal = NewBstr(valueText, strlen(valueText));
    // A plain VARIANT frees nothing itself, so this holder releases the value after the call, also
    // when CheckDom raises.
    BstrRef owner(text.bstrVal);
    CheckDom(e->raw_setAttribute(attrName.b, text), e, IID_IXMLDOMElement);
}

// m_element is a reference: the caller's pointer must outlive the setter and keep pointing to the
// same element, because m_fast is queried only once, here.
TextAttributeSetter::TextAttributeSetter(const IXMLDOMElementPtr& element) : m_element(element) {
    QueryFastElement(RawPtr(element), m_fast);
}

void TextAttributeSetter::Set(const char* name, const CString& value) {
    if (m_fast.p == nullptr) {
        SetTextAttribute(m_element, name, value);
        return;
    }
    IXMLDOMElement* e = RawPtr(m_element);
    const void* key = nullptr;
    // The key stands for the name in the SetAttribute call below, so interning must succeed first.
    CheckDom(m_fast.p->InternName(name, static_cast<unsigned>(strlen(name)), true, &key), e, IID_IXMLDOMElement);
    const char* valueText = value;
    CheckDom(m_fast.p->SetAttribute(key, valueText, static_cast<unsigned>(strlen(valueText))), e,
             IID_IXMLDOMElement);
}

bool GetProjectBase(const CString& path, CString& base) {
    // The first match counts: "a.xml.xml" gives "a", and "p.XML" gives false. A path of just
    // ".xml" gives true with an empty base, so only the return value tells whether it was found.
    int pos = path.Find(".xml");
    if (pos < 0) {
        base.Empty();
        return false;
    }
    base = path.Left(pos);
    return true;
}
