// Access to XML documents: creating a document object with the parser fallback, the attribute-reading
// and child-visiting idioms every section reader uses, and the base-name rule of the project's files.
#pragma once

#include <afx.h>
#include <msxml.h>
#include <vornfastdom.h>

#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

// Creates a document object: MSXML 4.0 first, then 3.0 (each: create asking IUnknown, OleRun, ask for
// IXMLDOMDocument), and asks it for XPath as its selection language (a refusal is not an error). Returns
// an empty pointer when neither can be made; the caller shows its message.
IXMLDOMDocumentPtr CreateDomDocument();

// Multibyte text of a wide string; a null string gives "".
CString ToMultiByte(const _bstr_t& text);

// The name and the value (as text) of one attribute node of an attribute map. Raises _com_error when a
// DOM call fails, E_POINTER when attr is empty.
void ReadAttribute(const IXMLDOMNodePtr& attr, CString& name, CString& value);

// The interface pointer a DOM call hands out, released when the holder goes.
template <class I>
struct DomRef {
    I* p = nullptr;
    DomRef() = default;
    DomRef(const DomRef&) = delete;
    DomRef& operator=(const DomRef&) = delete;
    ~DomRef() {
        if (p != nullptr) p->Release();
    }
};

// A BSTR a DOM call hands out (or one made here), freed when the holder goes.
struct BstrRef {
    BSTR b = nullptr;
    BstrRef() = default;
    explicit BstrRef(BSTR text) : b(text) {}
    BstrRef(const BstrRef&) = delete;
    BstrRef& operator=(const BstrRef&) = delete;
    ~BstrRef() { SysFreeString(b); }
};

// What the wrapper methods do with a failing HRESULT of a raw_ call: raise _com_error with the object's
// description.
inline void CheckDom(HRESULT hr, IUnknown* object, REFIID iid) {
    if (FAILED(hr)) _com_issue_errorex(hr, object, iid);
}

// The raw interface of a smart pointer; raises _com_error(E_POINTER) when it is empty, as calling
// through it would.
template <class Ptr>
auto RawPtr(const Ptr& p) -> decltype(p.GetInterfacePtr()) {
    auto* raw = p.GetInterfacePtr();
    if (raw == nullptr) _com_issue_error(E_POINTER);
    return raw;
}

// The DOM's private interface of element (vornfastdom.h) into fast.p; false, and fast.p null, when the
// DOM has none (the system's DOM refuses it) and the caller takes the standard calls.
inline bool QueryFastElement(IXMLDOMElement* element, DomRef<IVornFastElement>& fast) {
    if (FAILED(element->QueryInterface(IID_IVornFastElement, reinterpret_cast<void**>(&fast.p)))) fast.p = nullptr;
    return fast.p != nullptr;
}

// Calls visit(view) for each child element of element up to the first child that is not one, through
// its private interface, with at most attrLimit attributes of each. An exception of visit stops the
// visit and is raised again here, outside the interface; a failure of the DOM raises _com_error.
template <class Visit>
void VisitChildElements(IVornFastElement* fast, IXMLDOMElement* element, unsigned attrLimit, Visit visit) {
    struct Context {
        Visit& visit;
        std::exception_ptr error;
    } context{visit, nullptr};
    const HRESULT hr = fast->VisitChildElements(
        attrLimit,
        [](void* c, const VornElementView& view) -> HRESULT {
            Context& ctx = *static_cast<Context*>(c);
            try {
                ctx.visit(view);
                return S_OK;
            } catch (...) {
                ctx.error = std::current_exception();
                return E_FAIL;
            }
        },
        &context);
    if (context.error) std::rethrow_exception(context.error);
    CheckDom(hr, element, IID_IXMLDOMNode);
}

// Multibyte text of a BSTR (ends at its first zero character); a null string gives "".
CString ToMultiByte(BSTR text);

// Code page 936 text of a BSTR into buf (size bytes; a zero byte after it): its length, or -1 when buf
// is too small.
int ToMultiByte(BSTR text, char* buf, int size);

// A new BSTR of n bytes of code page 936 text, as _bstr_t and _variant_t make it from multibyte text;
// ASCII text is widened directly. Raises _com_error(E_OUTOFMEMORY) when it cannot be made.
BSTR NewBstr(const char* text, size_t n);

// The name and the value (as text) of attribute i of an attribute map. Raises _com_error when a DOM
// call fails, E_POINTER when there is no such attribute.
void ReadAttribute(IXMLDOMNamedNodeMap* attrs, long i, CString& name, CString& value);

// The value of an attribute node as a BSTR in value.b: its typed value, converted to text when it is
// not text. Raises _com_error when a DOM call fails.
void ReadAttributeValue(IXMLDOMNode* attr, BstrRef& value);

// Calls visit(name, value) for each attribute of element in document order.
template <class Visit>
void ForEachAttribute(const IXMLDOMElementPtr& element, Visit visit) {
    IXMLDOMElement* e = RawPtr(element);
    DomRef<IXMLDOMNamedNodeMap> attrs;
    CheckDom(e->raw_get_attributes(&attrs.p), e, IID_IXMLDOMNode);
    if (attrs.p == nullptr) _com_issue_error(E_POINTER);
    long n = 0;
    CheckDom(attrs.p->raw_get_length(&n), attrs.p, IID_IXMLDOMNamedNodeMap);
    CString name, value;
    for (long i = 0; i < n; ++i) {
        ReadAttribute(attrs.p, i, name, value);
        visit(static_cast<const CString&>(name), static_cast<const CString&>(value));
    }
}

// The attribute names a reader looks for, each found by its wide text as today's code page 936 compare
// finds it: a name whose wide text equals a name's wide form has that name's code page 936 text; any
// other is converted and compared as text.
class AttributeNames {
public:
    explicit AttributeNames(std::initializer_list<const char*> names);
    // The position in the list of the name with this wide text, or -1.
    int Find(BSTR name) const;

private:
    std::vector<CString> m_texts;
    std::vector<std::basic_string<WCHAR>> m_wide;
};

// Calls visit(index, value) for each attribute of element in document order: index is the position of
// its name in names (-1 when it is none of them), value its text as a BSTR.
template <class Visit>
void ForEachNamedAttribute(const IXMLDOMElementPtr& element, const AttributeNames& names, Visit visit) {
    IXMLDOMElement* e = RawPtr(element);
    DomRef<IXMLDOMNamedNodeMap> attrs;
    CheckDom(e->raw_get_attributes(&attrs.p), e, IID_IXMLDOMNode);
    if (attrs.p == nullptr) _com_issue_error(E_POINTER);
    long n = 0;
    CheckDom(attrs.p->raw_get_length(&n), attrs.p, IID_IXMLDOMNamedNodeMap);
    for (long i = 0; i < n; ++i) {
        DomRef<IXMLDOMNode> attr;
        CheckDom(attrs.p->raw_get_item(i, &attr.p), attrs.p, IID_IXMLDOMNamedNodeMap);
        if (attr.p == nullptr) _com_issue_error(E_POINTER);
        int index;
        {
            BstrRef name;
            CheckDom(attr.p->raw_get_nodeName(&name.b), attr.p, IID_IXMLDOMNode);
            index = names.Find(name.b);
        }
        BstrRef value;
        ReadAttributeValue(attr.p, value);
        visit(index, static_cast<BSTR>(value.b));
    }
}

// The element query: the node as an element, or empty when it is not one (or is empty).
IXMLDOMElementPtr AsElement(const IXMLDOMNodePtr& node);

// The first child of element as an element; empty when there is none or it is not an element.
IXMLDOMElementPtr FirstChildElement(const IXMLDOMElementPtr& element);
// The next sibling of element as an element; empty when there is none or it is not an element.
IXMLDOMElementPtr NextSiblingElement(const IXMLDOMElementPtr& element);

// Calls visit(child) for each child element until the first child that is not an element.
template <class Visit>
void ForEachChildElement(const IXMLDOMElementPtr& element, Visit visit) {
    for (IXMLDOMElementPtr child = FirstChildElement(element); child != nullptr;
         child = NextSiblingElement(child)) {
        visit(child);
    }
}

// Selects "//name" from node and takes it as an element; empty when absent or not an element.
IXMLDOMElementPtr SelectSection(const IXMLDOMNodePtr& node, const char* name);

// Sets attribute name of element to a text value (raises _com_error on failure).
void SetTextAttribute(const IXMLDOMElementPtr& element, const char* name, const CString& value);

// Sets attributes of one element as SetTextAttribute does, through the DOM's private interface when it
// answers: each name interned in the element's document (found again by its text), the value checked
// and stored as setAttribute checks and stores it, with the same failures.
class TextAttributeSetter {
public:
    explicit TextAttributeSetter(const IXMLDOMElementPtr& element);
    void Set(const char* name, const CString& value);

private:
    const IXMLDOMElementPtr& m_element;
    DomRef<IVornFastElement> m_fast;
};

// The base of a project path: the text before the first ".xml" (exact case). False, and base empty,
// when the path holds no ".xml".
bool GetProjectBase(const CString& path, CString& base);
