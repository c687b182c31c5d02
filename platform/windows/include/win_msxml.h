// The Windows variant of msxml.h: the wrapper interfaces the library is written against, over the real
// MSXML interfaces of msxml2.h (declared there as VornSys_..., see win_types.h), in the shape #import
// generates: each wrapper calls the interface's method and raises _com_error (with the object's
// description) when it returns a failing HRESULT; S_FALSE results never raise. The raw_ methods the
// library calls directly forward to the interface's method and return its HRESULT. The wrappers add no data
// and no virtual function, so a pointer the system hands out is used as a pointer to its wrapper.
#pragma once

#include <win_com.h>

// mingw-w64's uuid library lacks the versioned document classes.
extern "C" __declspec(selectany) const CLSID CLSID_DOMDocument40 = {
    0x88d969c0, 0xf192, 0x11d4, {0xa6, 0x5f, 0x00, 0x40, 0x96, 0x32, 0x51, 0xe5}};
// Compared by value in VornCoCreateInstance, so the availability control acts on whichever module
// asks for this class. selectany lets each source file that includes the header carry the
// definition while the linker keeps one.
extern "C" __declspec(selectany) const CLSID CLSID_DOMDocument30 = {
    0xf5078f32, 0xc551, 0x11d3, {0x89, 0xb9, 0x00, 0x00, 0xf8, 0x1f, 0xe2, 0x21}};

// The smart-pointer typedefs and the return types in NodeWrappers name these types before their
// definitions further down.
struct IXMLDOMNode;
struct IXMLDOMElement;
struct IXMLDOMDocument;
struct IXMLDOMDocument2;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMParseError;
// Gives the wrapper a uuid so that __uuidof works on it. Each of these declarations has to stand
// before the typedef that uses it. As the wrappers carry the interfaces' own ids, a smart
// pointer's QueryInterface asks the real object for the real interface.
__CRT_UUID_DECL(IXMLDOMNode, 0x2933bf80, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMDocument, 0x2933bf81, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMDocument2, 0x2933bf95, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMNamedNodeMap, 0x2933bf83, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
__CRT_UUID_DECL(IXMLDOMElement, 0x2933bf86, 0x7b36, 0x11d2, 0xb2, 0x0e, 0x00, 0xc0, 0x4f, 0x98, 0x3e, 0x60)
_COM_SMARTPTR_TYPEDEF(IXMLDOMNode, __uuidof(IXMLDOMNode));
_COM_SMARTPTR_TYPEDEF(IXMLDOMElement, __uuidof(IXMLDOMElement));
_COM_SMARTPTR_TYPEDEF(IXMLDOMDocument, __uuidof(IXMLDOMDocument));
_COM_SMARTPTR_TYPEDEF(IXMLDOMDocument2, __uuidof(IXMLDOMDocument2));
__CRT_UUID_DECL(IXMLDOMParseError, 0x3efaa426, 0x272f, 0x11d2, 0x83, 0x6f, 0x00, 0x00, 0xf8, 0x7a, 0x77, 0x82)
_COM_SMARTPTR_TYPEDEF(IXMLDOMNamedNodeMap, __uuidof(IXMLDOMNamedNodeMap));
_COM_SMARTPTR_TYPEDEF(IXMLDOMParseError, __uuidof(IXMLDOMParseError));

namespace vorn_msxml {

// FAILED looks at the sign bit: E_FAIL (0x80004005) raises, S_FALSE (1) passes. _com_issue_errorex
// does not return, so code after a Check runs on success. Call it directly after the method, with
// the interface that method belongs to: the description comes from the thread's current error
// object, which another COM call in between could replace.
inline void Check(HRESULT hr, IUnknown* object, REFIID iid) {
    if (FAILED(hr)) _com_issue_errorex(hr, object, iid);
}

// The wrappers of every node, over the system interface Raw (VornSys_IXMLDOMNode or one derived from it).
template <class Raw>
struct NodeWrappers : Raw {
    // The raw_ methods #import declares, forwarding to the system interface's methods.
    HRESULT raw_get_nodeName(BSTR* name) { return static_cast<Raw*>(this)->get_nodeName(name); }
    // Nothing takes over the result here: the caller initialises the VARIANT beforehand and clears
    // it afterwards.
    HRESULT raw_get_nodeTypedValue(VARIANT* value) { return static_cast<Raw*>(this)->get_nodeTypedValue(value); }
    // The casts of out parameters in the raw_ methods let the system write its own pointer into a
    // slot typed as the wrapper. That holds as long as the wrapper keeps the interface's layout.
    // The caller owns the reference it receives.
    HRESULT raw_get_attributes(IXMLDOMNamedNodeMap** map) {
        return static_cast<Raw*>(this)->get_attributes(reinterpret_cast<VornSys_IXMLDOMNamedNodeMap**>(map));
    }
    HRESULT raw_get_firstChild(IXMLDOMNode** child) {
        return static_cast<Raw*>(this)->get_firstChild(reinterpret_cast<VornSys_IXMLDOMNode**>(child));
    }
    HRESULT raw_get_nextSibling(IXMLDOMNode** sibling) {
        return static_cast<Raw*>(this)->get_nextSibling(reinterpret_cast<VornSys_IXMLDOMNode**>(sibling));
    }
    // newChild has the system's type because the element wrapper derives from the system's node
    // interface, not from the IXMLDOMNode wrapper; this way either can be passed.
    HRESULT raw_appendChild(VornSys_IXMLDOMNode* newChild, IXMLDOMNode** outChild) {
        return static_cast<Raw*>(this)->appendChild(newChild, reinterpret_cast<VornSys_IXMLDOMNode**>(outChild));
    }
    // The getter hands over a BSTR, and false makes the _bstr_t own it without a copy, so it must
    // not be freed here. If the call succeeds but leaves b null, the result's char pointer is null
    // too, not an empty string.
    _bstr_t GetnodeName() {
        BSTR b = nullptr;
        Check(static_cast<Raw*>(this)->get_nodeName(&b), this, IID_IXMLDOMNode);
        return _bstr_t(b, false);
    }
    DOMNodeType GetnodeType() {
        DOMNodeType t = NODE_INVALID;
        Check(static_cast<Raw*>(this)->get_nodeType(&t), this, IID_IXMLDOMNode);
        return t;
    }
    // VariantInit gives the system an empty VARIANT to fill. The _variant_t then takes over the
    // contents, so a VariantClear here would release them twice.
    _variant_t GetnodeTypedValue() {
        VARIANT v;
        VariantInit(&v);
        Check(static_cast<Raw*>(this)->get_nodeTypedValue(&v), this, IID_IXMLDOMNode);
        return _variant_t(v, false);
    }
    _bstr_t Gettext() {
        BSTR b = nullptr;
        Check(static_cast<Raw*>(this)->get_text(&b), this, IID_IXMLDOMNode);
        return _bstr_t(b, false);
    }
    // These are defined at the end of the header: their bodies cast to wrapper structs that must
    // be complete, and IXMLDOMNode itself derives from this template.
    IXMLDOMNamedNodeMapPtr Getattributes();
    IXMLDOMNodePtr GetfirstChild();
    IXMLDOMNodePtr GetlastChild();
    IXMLDOMNodePtr GetnextSibling();
    IXMLDOMNodePtr GetparentNode();
    IXMLDOMNodePtr appendChild(VornSys_IXMLDOMNode* newChild);
    IXMLDOMNodePtr removeChild(VornSys_IXMLDOMNode* child);
    IXMLDOMNodePtr selectSingleNode(_bstr_t queryString);
    _bstr_t Getxml() {
        BSTR b = nullptr;
        Check(static_cast<Raw*>(this)->get_xml(&b), this, IID_IXMLDOMNode);
        return _bstr_t(b, false);
    }
};

}  // namespace vorn_msxml

// IXMLDOMElement and this struct are unrelated types to the compiler. Going from one to the other
// is done by assigning between their smart pointers, which calls QueryInterface.
struct IXMLDOMNode : vorn_msxml::NodeWrappers<VornSys_IXMLDOMNode> {};

struct IXMLDOMElement : vorn_msxml::NodeWrappers<VornSys_IXMLDOMElement> {
    HRESULT raw_setAttribute(BSTR name, VARIANT value) {
        return static_cast<VornSys_IXMLDOMElement*>(this)->setAttribute(name, value);
    }
    _bstr_t GettagName() {
        BSTR b = nullptr;
        vorn_msxml::Check(get_tagName(&b), this, IID_IXMLDOMElement);
        return _bstr_t(b, false);
    }
    // A missing attribute gives S_FALSE and a VT_NULL value, so nothing is raised. Test vt before
    // converting the result to _bstr_t, since that conversion raises for VT_NULL.
    _variant_t getAttribute(_bstr_t name) {
        VARIANT v;
        VariantInit(&v);
        vorn_msxml::Check(static_cast<VornSys_IXMLDOMElement*>(this)->getAttribute(name, &v), this, IID_IXMLDOMElement);
        return _variant_t(v, false);
    }
    HRESULT setAttribute(_bstr_t name, const _variant_t& value) {
        // The cast picks the system's method. Without it the call would match this wrapper again
        // and recurse without end.
        HRESULT hr = static_cast<VornSys_IXMLDOMElement*>(this)->setAttribute(name, value);
        vorn_msxml::Check(hr, this, IID_IXMLDOMElement);
        return hr;
    }
};

struct IXMLDOMNamedNodeMap : VornSys_IXMLDOMNamedNodeMap {
    HRESULT raw_get_length(long* length) { return get_length(length); }
    HRESULT raw_get_item(long index, IXMLDOMNode** item) {
        return get_item(index, reinterpret_cast<VornSys_IXMLDOMNode**>(item));
    }
    long Getlength() {
        LONG n = 0;
        vorn_msxml::Check(get_length(&n), this, IID_IXMLDOMNamedNodeMap);
        return n;
    }
    // Indexes start at 0: with a Getlength() of 3 they run from 0 to 2.
    IXMLDOMNodePtr Getitem(long index) {
        VornSys_IXMLDOMNode* n = nullptr;
        vorn_msxml::Check(get_item(index, &n), this, IID_IXMLDOMNamedNodeMap);
        // The system has already counted a reference for the caller; false attaches it without
        // AddRef, which would otherwise leak the node.
        return IXMLDOMNodePtr(static_cast<IXMLDOMNode*>(n), false);
    }
};

// Why the last load of a document failed, and where (the system's parse error object).
struct IXMLDOMParseError : VornSys_IXMLDOMParseError {
// Makes one getter per use: (Getline, get_line) becomes long Getline(), which calls get_line.
// After a load without errors the system answers with a success code such as S_FALSE, so reading
// the values then does not raise.
#define VORN_PARSE_ERROR_LONG(Name, method)                              \
    long Name() {                                                        \
        LONG v = 0;                                                      \
        vorn_msxml::Check(method(&v), this, IID_IXMLDOMParseError);      \
        return v;                                                        \
    }
#define VORN_PARSE_ERROR_TEXT(Name, method)                              \
    _bstr_t Name() {                                                     \
        BSTR b = nullptr;                                                \
        vorn_msxml::Check(method(&b), this, IID_IXMLDOMParseError);      \
        return _bstr_t(b, false);                                        \
    }
    VORN_PARSE_ERROR_LONG(GeterrorCode, get_errorCode)
    VORN_PARSE_ERROR_TEXT(Geturl, get_url)
    VORN_PARSE_ERROR_TEXT(Getreason, get_reason)
    VORN_PARSE_ERROR_TEXT(GetsrcText, get_srcText)
    VORN_PARSE_ERROR_LONG(Getline, get_line)
    VORN_PARSE_ERROR_LONG(Getlinepos, get_linepos)
    VORN_PARSE_ERROR_LONG(Getfilepos, get_filepos)
#undef VORN_PARSE_ERROR_LONG
#undef VORN_PARSE_ERROR_TEXT
};

namespace vorn_msxml {

// The wrappers of a document, over the system interface Raw (VornSys_IXMLDOMDocument or one derived
// from it).
template <class Raw>
struct DocumentWrappers : NodeWrappers<Raw> {
    HRESULT raw_createElement(BSTR tagName, IXMLDOMElement** element) {
        return Doc()->createElement(tagName, reinterpret_cast<VornSys_IXMLDOMElement**>(element));
    }
    IXMLDOMParseErrorPtr GetparseError() {
        VornSys_IXMLDOMParseError* e = nullptr;
        Check(Doc()->get_parseError(&e), this, IID_IXMLDOMDocument);
        return IXMLDOMParseErrorPtr(static_cast<IXMLDOMParseError*>(e), false);
    }
    // A document without a root element gives S_FALSE and hence a null pointer; test it before
    // use.
    IXMLDOMElementPtr GetdocumentElement() {
        VornSys_IXMLDOMElement* e = nullptr;
        Check(Doc()->get_documentElement(&e), this, IID_IXMLDOMDocument);
        return IXMLDOMElementPtr(static_cast<IXMLDOMElement*>(e), false);
    }
    // The new element belongs to this document but is not in its tree until appendChild puts it
    // there.
    IXMLDOMElementPtr createElement(_bstr_t tagName) {
        VornSys_IXMLDOMElement* e = nullptr;
        Check(Doc()->createElement(tagName, &e), this, IID_IXMLDOMDocument);
        return IXMLDOMElementPtr(static_cast<IXMLDOMElement*>(e), false);
    }
    // XML that does not parse is not an exception: the system returns S_FALSE and ok is
    // VARIANT_FALSE. Callers have to test the result and can then ask GetparseError for the
    // reason. VARIANT_TRUE is -1, so compare with VARIANT_FALSE, not with TRUE (1).
    VARIANT_BOOL load(const _variant_t& xmlSource) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        Check(Doc()->load(xmlSource, &ok), this, IID_IXMLDOMDocument);
        return ok;
    }
    // Reports malformed text as load does. A char string passed here is first converted to UTF-16
    // from the ANSI code page by _bstr_t, before the parser sees it.
    VARIANT_BOOL loadXML(_bstr_t bstrXML) {
        VARIANT_BOOL ok = VARIANT_FALSE;
        Check(Doc()->loadXML(bstrXML, &ok), this, IID_IXMLDOMDocument);
        return ok;
    }
    // A failure raises, so a value that is returned is a success code.
    HRESULT save(const _variant_t& destination) {
        HRESULT hr = Doc()->save(destination);
        Check(hr, this, IID_IXMLDOMDocument);
        return hr;
    }

private:
    // Calls through this pointer reach the system's methods. Called directly, names such as load
    // and save would find the wrappers above, which hide them.
    VornSys_IXMLDOMDocument* Doc() { return static_cast<Raw*>(this); }
};

}  // namespace vorn_msxml

// Not a base of IXMLDOMDocument2 below, although the system's interfaces are related that way;
// smart pointers convert between the two by QueryInterface.
struct IXMLDOMDocument : vorn_msxml::DocumentWrappers<VornSys_IXMLDOMDocument> {};

// The document's second-level properties ("SelectionLanguage", ...), as #import wraps them.
struct IXMLDOMDocument2 : vorn_msxml::DocumentWrappers<VornSys_IXMLDOMDocument2> {
    HRESULT setProperty(_bstr_t name, const _variant_t& value) {
        HRESULT hr = static_cast<VornSys_IXMLDOMDocument2*>(this)->setProperty(name, value);
        vorn_msxml::Check(hr, this, __uuidof(IXMLDOMDocument2));
        return hr;
    }
    _variant_t getProperty(_bstr_t name) {
        VARIANT v;
        VariantInit(&v);
        vorn_msxml::Check(static_cast<VornSys_IXMLDOMDocument2*>(this)->getProperty(name, &v), this, __uuidof(IXMLDOMDocument2));
        return _variant_t(v, false);
    }
};

namespace vorn_msxml {

// Node types without attributes, such as text, give S_FALSE and a null map. Using -> on that null
// smart pointer raises E_POINTER, so test it before calling Getlength.
template <class Raw>
IXMLDOMNamedNodeMapPtr NodeWrappers<Raw>::Getattributes() {
    VornSys_IXMLDOMNamedNodeMap* m = nullptr;
    Check(static_cast<Raw*>(this)->get_attributes(&m), this, IID_IXMLDOMNode);
    return IXMLDOMNamedNodeMapPtr(static_cast<IXMLDOMNamedNodeMap*>(m), false);
}

// A missing relative is a success with n still null, which is how a walk ends: for two children,
// GetfirstChild gives the first, GetnextSibling the second, and the next GetnextSibling a null
// pointer.
#define VORN_NODE_GETTER(Name, method)                                  \
    template <class Raw>                                                \
    IXMLDOMNodePtr NodeWrappers<Raw>::Name() {                          \
        VornSys_IXMLDOMNode* n = nullptr;                               \
        Check(static_cast<Raw*>(this)->method(&n), this, IID_IXMLDOMNode);                  \
        return IXMLDOMNodePtr(static_cast<IXMLDOMNode*>(n), false);     \
    }
VORN_NODE_GETTER(GetfirstChild, get_firstChild)
VORN_NODE_GETTER(GetlastChild, get_lastChild)
VORN_NODE_GETTER(GetnextSibling, get_nextSibling)
VORN_NODE_GETTER(GetparentNode, get_parentNode)
#undef VORN_NODE_GETTER

template <class Raw>
IXMLDOMNodePtr NodeWrappers<Raw>::appendChild(VornSys_IXMLDOMNode* newChild) {
    // Receives the appended node with a reference of its own, separate from the caller's on
    // newChild. A node that already has a parent is moved, not copied.
    VornSys_IXMLDOMNode* n = nullptr;
    Check(static_cast<Raw*>(this)->appendChild(newChild, &n), this, IID_IXMLDOMNode);
    return IXMLDOMNodePtr(static_cast<IXMLDOMNode*>(n), false);
}
template <class Raw>
IXMLDOMNodePtr NodeWrappers<Raw>::removeChild(VornSys_IXMLDOMNode* child) {
    // The returned pointer keeps the detached node alive. Removed nodes have no siblings, so a
    // loop that removes while walking must fetch GetnextSibling first. A child of another parent
    // makes the call fail and raise.
    VornSys_IXMLDOMNode* n = nullptr;
    Check(static_cast<Raw*>(this)->removeChild(child, &n), this, IID_IXMLDOMNode);
    return IXMLDOMNodePtr(static_cast<IXMLDOMNode*>(n), false);
}
template <class Raw>
IXMLDOMNodePtr NodeWrappers<Raw>::selectSingleNode(_bstr_t queryString) {
    // Stays null when nothing matches, which is S_FALSE and not an error; a malformed query does
    // fail and raises.
    VornSys_IXMLDOMNode* n = nullptr;
    Check(static_cast<Raw*>(this)->selectSingleNode(queryString, &n), this, IID_IXMLDOMNode);
    return IXMLDOMNodePtr(static_cast<IXMLDOMNode*>(n), false);
}

}  // namespace vorn_msxml
