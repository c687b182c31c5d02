// The MSXML DOM subset the library uses, with the wrapper methods of the #import smart-pointer
// interfaces: each wrapper calls the raw_ method and raises _com_error (with the object's description)
// when it returns a failing HRESULT. The document classes are our own DOM (platform/linux/dom).
#ifdef _WIN32
// The real MSXML with the wrapper interfaces (platform/windows/include). This name also reaches the
// system headers, which get the system's msxml.h while <windows.h> is being read.
#include "wintypes.h"
#ifdef VORN_WIN_TYPES_READY
#include <win_msxml.h>
#else
#include_next <msxml.h>
#endif
#else
#pragma once

#include "comdef.h"

extern PLATFORM_API const CLSID CLSID_DOMDocument40;  // {88D969C0-F192-11D4-A65F-0040963251E5}
extern PLATFORM_API const CLSID CLSID_DOMDocument30;  // {F5078F32-C551-11D3-89B9-0000F81FE221}
extern PLATFORM_API const IID IID_IXMLDOMNode;         // {2933BF80-7B36-11D2-B20E-00C04F983E60}
extern PLATFORM_API const IID IID_IXMLDOMDocument;     // {2933BF81-7B36-11D2-B20E-00C04F983E60}
extern PLATFORM_API const IID IID_IXMLDOMDocument2;    // {2933BF95-7B36-11D2-B20E-00C04F983E60}
extern PLATFORM_API const IID IID_IXMLDOMNamedNodeMap; // {2933BF83-7B36-11D2-B20E-00C04F983E60}
extern PLATFORM_API const IID IID_IXMLDOMElement;      // {2933BF86-7B36-11D2-B20E-00C04F983E60}
extern PLATFORM_API const IID IID_IXMLDOMParseError;   // {3EFAA426-272F-11D2-836F-0000F87A7782}

enum DOMNodeType {
    NODE_INVALID = 0,
    NODE_ELEMENT = 1,
    NODE_ATTRIBUTE = 2,
    NODE_TEXT = 3,
    NODE_CDATA_SECTION = 4,
    NODE_ENTITY_REFERENCE = 5,
    NODE_ENTITY = 6,
    NODE_PROCESSING_INSTRUCTION = 7,
    NODE_COMMENT = 8,
    NODE_DOCUMENT = 9,
    NODE_DOCUMENT_TYPE = 10,
    NODE_DOCUMENT_FRAGMENT = 11,
    NODE_NOTATION = 12
};

struct IXMLDOMNode;
struct IXMLDOMElement;
struct IXMLDOMDocument;
struct IXMLDOMDocument2;
struct IXMLDOMNamedNodeMap;
struct IXMLDOMParseError;
typedef _com_ptr_t<IXMLDOMNode> IXMLDOMNodePtr;
typedef _com_ptr_t<IXMLDOMElement> IXMLDOMElementPtr;
typedef _com_ptr_t<IXMLDOMDocument> IXMLDOMDocumentPtr;
typedef _com_ptr_t<IXMLDOMDocument2> IXMLDOMDocument2Ptr;
typedef _com_ptr_t<IXMLDOMNamedNodeMap> IXMLDOMNamedNodeMapPtr;
typedef _com_ptr_t<IXMLDOMParseError> IXMLDOMParseErrorPtr;

// Any node: element, attribute, text, CDATA, comment, processing instruction, document.
struct PLATFORM_API IXMLDOMNode : public IUnknown {
    static const IID& GetIID() { return IID_IXMLDOMNode; }

    // The tag of an element, the name of an attribute, "#text", "#comment", "#cdata-section",
    // the target of a processing instruction, "#document".
    virtual HRESULT raw_get_nodeName(BSTR* name) = 0;
    virtual HRESULT raw_get_nodeType(DOMNodeType* type) = 0;
    // Attributes and character nodes: their text as VT_BSTR; elements and documents: VT_NULL.
    virtual HRESULT raw_get_nodeTypedValue(VARIANT* value) = 0;
    // The concatenated character data of the node and its descendants.
    virtual HRESULT raw_get_text(BSTR* text) = 0;
    // Elements: their attribute map; other nodes: S_FALSE and null.
    virtual HRESULT raw_get_attributes(IXMLDOMNamedNodeMap** map) = 0;
    // S_FALSE and null when there is none.
    virtual HRESULT raw_get_firstChild(IXMLDOMNode** child) = 0;
    virtual HRESULT raw_get_lastChild(IXMLDOMNode** child) = 0;
    virtual HRESULT raw_get_nextSibling(IXMLDOMNode** sibling) = 0;
    virtual HRESULT raw_get_parentNode(IXMLDOMNode** parent) = 0;
    // Moves newChild (from this or another document) to the end of this node's children.
    virtual HRESULT raw_appendChild(IXMLDOMNode* newChild, IXMLDOMNode** outChild) = 0;
    virtual HRESULT raw_removeChild(IXMLDOMNode* child, IXMLDOMNode** outChild) = 0;
    // Only "//name": the first element of that name in document order anywhere in the node's document;
    // S_FALSE and null when there is none.
    virtual HRESULT raw_selectSingleNode(BSTR queryString, IXMLDOMNode** resultNode) = 0;
    // The node written as XML text.
    virtual HRESULT raw_get_xml(BSTR* xml) = 0;

    _bstr_t GetnodeName();
    DOMNodeType GetnodeType();
    _variant_t GetnodeTypedValue();
    _bstr_t Gettext();
    IXMLDOMNamedNodeMapPtr Getattributes();
    IXMLDOMNodePtr GetfirstChild();
    IXMLDOMNodePtr GetlastChild();
    IXMLDOMNodePtr GetnextSibling();
    IXMLDOMNodePtr GetparentNode();
    IXMLDOMNodePtr appendChild(IXMLDOMNode* newChild);
    IXMLDOMNodePtr removeChild(IXMLDOMNode* child);
    IXMLDOMNodePtr selectSingleNode(_bstr_t queryString);
    _bstr_t Getxml();
};

struct PLATFORM_API IXMLDOMElement : public IXMLDOMNode {
    static const IID& GetIID() { return IID_IXMLDOMElement; }

    virtual HRESULT raw_get_tagName(BSTR* tagName) = 0;
    // S_FALSE and VT_NULL when the attribute is absent.
    virtual HRESULT raw_getAttribute(BSTR name, VARIANT* value) = 0;
    // Creates the attribute at the end or replaces the value of an existing one in its place. A name
    // that is not a valid XML name fails with E_FAIL. The value is converted to text.
    virtual HRESULT raw_setAttribute(BSTR name, VARIANT value) = 0;

    _bstr_t GettagName();
    _variant_t getAttribute(_bstr_t name);
    HRESULT setAttribute(_bstr_t name, const _variant_t& value);
};

struct PLATFORM_API IXMLDOMNamedNodeMap : public IUnknown {
    static const IID& GetIID() { return IID_IXMLDOMNamedNodeMap; }

    virtual HRESULT raw_get_length(long* listLength) = 0;
    // The attribute at index in document order; S_FALSE and null when index is out of range.
    virtual HRESULT raw_get_item(long index, IXMLDOMNode** listItem) = 0;

    long Getlength();
    IXMLDOMNodePtr Getitem(long index);
};

// Why the last load of a document failed, and where: a snapshot taken when it is asked for. After a
// successful load (or before any) errorCode is 0 and the texts are empty.
struct PLATFORM_API IXMLDOMParseError : public IUnknown {
    static const IID& GetIID() { return IID_IXMLDOMParseError; }

    // A failing HRESULT: HRESULT_FROM_WIN32 of the system's error for a file that cannot be read
    // (ERROR_FILE_NOT_FOUND; ERROR_ACCESS_DENIED also for a folder, pipe or device), and
    // HRESULT_FROM_WIN32(ERROR_INVALID_DATA) for a document that is not well-formed XML or that the
    // parser refuses (entity declarations, elements nested deeper than 256).
    virtual HRESULT raw_get_errorCode(long* errorCode) = 0;
    // The file name given to load; empty for loadXML.
    virtual HRESULT raw_get_url(BSTR* urlString) = 0;
    // One sentence saying what is wrong.
    virtual HRESULT raw_get_reason(BSTR* reasonString) = 0;
    // The text of the line holding the fault, as far as the parser still holds it (may be empty).
    virtual HRESULT raw_get_srcText(BSTR* sourceString) = 0;
    // Line and character position in it of the fault, both counted from 1; 0 when the fault has no
    // place in the text (a file that cannot be read).
    virtual HRESULT raw_get_line(long* lineNumber) = 0;
    virtual HRESULT raw_get_linepos(long* linePosition) = 0;
    // Bytes of the input before the fault.
    virtual HRESULT raw_get_filepos(long* filePosition) = 0;

    long GeterrorCode();
    _bstr_t Geturl();
    _bstr_t Getreason();
    _bstr_t GetsrcText();
    long Getline();
    long Getlinepos();
    long Getfilepos();
};

struct PLATFORM_API IXMLDOMDocument : public IXMLDOMNode {
    static const IID& GetIID() { return IID_IXMLDOMDocument; }

    // S_FALSE and null when the document has no root element.
    virtual HRESULT raw_get_documentElement(IXMLDOMElement** root) = 0;
    // A name that is not a valid XML name fails with E_FAIL.
    virtual HRESULT raw_createElement(BSTR tagName, IXMLDOMElement** element) = 0;
    // Parses the whole file (a code page 936 or UTF-16 path in a VT_BSTR). Whitespace-only text is
    // dropped. Success: S_OK and VARIANT_TRUE. A missing, unreadable or not well-formed file, or one
    // that declares entities or nests deeper than 256 elements: S_FALSE, VARIANT_FALSE and no root.
    virtual HRESULT raw_load(VARIANT xmlSource, VARIANT_BOOL* isSuccessful) = 0;
    virtual HRESULT raw_loadXML(BSTR bstrXML, VARIANT_BOOL* isSuccessful) = 0;
    // Writes the document as UTF-8 without a declaration to a new file beside the target, then renames
    // it over the target. Failure: a failing HRESULT, and the target is left as it was.
    virtual HRESULT raw_save(VARIANT destination) = 0;
    // Why the last load or loadXML failed (see IXMLDOMParseError).
    virtual HRESULT raw_get_parseError(IXMLDOMParseError** errorObj) = 0;

    IXMLDOMElementPtr GetdocumentElement();
    IXMLDOMElementPtr createElement(_bstr_t tagName);
    VARIANT_BOOL load(const _variant_t& xmlSource);
    VARIANT_BOOL loadXML(_bstr_t bstrXML);
    HRESULT save(const _variant_t& destination);
    IXMLDOMParseErrorPtr GetparseError();
};

// The document's second-level properties. Only "SelectionLanguage" is known: "XPath" or "XSLPattern",
// the language of selectSingleNode (the stand-in answers "//name" the same way in both). A new document
// of the 3.0 class has "XSLPattern" and may switch to "XPath" once, never back; one of the 4.0 class has
// "XPath" and knows no other. Any other name or value fails with E_FAIL, as on the original platform.
struct PLATFORM_API IXMLDOMDocument2 : public IXMLDOMDocument {
    static const IID& GetIID() { return IID_IXMLDOMDocument2; }

    virtual HRESULT raw_setProperty(BSTR name, VARIANT value) = 0;
    virtual HRESULT raw_getProperty(BSTR name, VARIANT* value) = 0;

    HRESULT setProperty(_bstr_t name, const _variant_t& value);
    _variant_t getProperty(_bstr_t name);
};

// ---- wrapper bodies -----------------------------------------------------------------------------------
#define VORN_DOM_CHECK(hr, iid)                                       \
    do {                                                              \
        HRESULT _hr = (hr);                                           \
        if (FAILED(_hr)) _com_issue_errorex(_hr, this, (iid));        \
    } while (0)

inline _bstr_t IXMLDOMNode::GetnodeName() {
    BSTR b = nullptr;
    VORN_DOM_CHECK(raw_get_nodeName(&b), IID_IXMLDOMNode);
    return _bstr_t(b, false);
}
inline DOMNodeType IXMLDOMNode::GetnodeType() {
    DOMNodeType t = NODE_INVALID;
    VORN_DOM_CHECK(raw_get_nodeType(&t), IID_IXMLDOMNode);
    return t;
}
inline _variant_t IXMLDOMNode::GetnodeTypedValue() {
    VARIANT v;
    VariantInit(&v);
    VORN_DOM_CHECK(raw_get_nodeTypedValue(&v), IID_IXMLDOMNode);
    _variant_t r;
    r.Attach(v);
    return r;
}
inline _bstr_t IXMLDOMNode::Gettext() {
    BSTR b = nullptr;
    VORN_DOM_CHECK(raw_get_text(&b), IID_IXMLDOMNode);
    return _bstr_t(b, false);
}
inline IXMLDOMNamedNodeMapPtr IXMLDOMNode::Getattributes() {
    IXMLDOMNamedNodeMap* m = nullptr;
    VORN_DOM_CHECK(raw_get_attributes(&m), IID_IXMLDOMNode);
    return IXMLDOMNamedNodeMapPtr(m, false);
}
inline IXMLDOMNodePtr IXMLDOMNode::GetfirstChild() {
    IXMLDOMNode* n = nullptr;
    VORN_DOM_CHECK(raw_get_firstChild(&n), IID_IXMLDOMNode);
    return IXMLDOMNodePtr(n, false);
}
inline IXMLDOMNodePtr IXMLDOMNode::GetlastChild() {
    IXMLDOMNode* n = nullptr;
    VORN_DOM_CHECK(raw_get_lastChild(&n), IID_IXMLDOMNode);
    return IXMLDOMNodePtr(n, false);
}
inline IXMLDOMNodePtr IXMLDOMNode::GetnextSibling() {
    IXMLDOMNode* n = nullptr;
    VORN_DOM_CHECK(raw_get_nextSibling(&n), IID_IXMLDOMNode);
    return IXMLDOMNodePtr(n, false);
}
inline IXMLDOMNodePtr IXMLDOMNode::GetparentNode() {
    IXMLDOMNode* n = nullptr;
    VORN_DOM_CHECK(raw_get_parentNode(&n), IID_IXMLDOMNode);
    return IXMLDOMNodePtr(n, false);
}
inline IXMLDOMNodePtr IXMLDOMNode::appendChild(IXMLDOMNode* newChild) {
    IXMLDOMNode* n = nullptr;
    VORN_DOM_CHECK(raw_appendChild(newChild, &n), IID_IXMLDOMNode);
    return IXMLDOMNodePtr(n, false);
}
inline IXMLDOMNodePtr IXMLDOMNode::removeChild(IXMLDOMNode* child) {
    IXMLDOMNode* n = nullptr;
    VORN_DOM_CHECK(raw_removeChild(child, &n), IID_IXMLDOMNode);
    return IXMLDOMNodePtr(n, false);
}
inline IXMLDOMNodePtr IXMLDOMNode::selectSingleNode(_bstr_t queryString) {
    IXMLDOMNode* n = nullptr;
    VORN_DOM_CHECK(raw_selectSingleNode(queryString.GetBSTR(), &n), IID_IXMLDOMNode);
    return IXMLDOMNodePtr(n, false);
}
inline _bstr_t IXMLDOMNode::Getxml() {
    BSTR b = nullptr;
    VORN_DOM_CHECK(raw_get_xml(&b), IID_IXMLDOMNode);
    return _bstr_t(b, false);
}

inline _bstr_t IXMLDOMElement::GettagName() {
    BSTR b = nullptr;
    VORN_DOM_CHECK(raw_get_tagName(&b), IID_IXMLDOMElement);
    return _bstr_t(b, false);
}
inline _variant_t IXMLDOMElement::getAttribute(_bstr_t name) {
    VARIANT v;
    VariantInit(&v);
    VORN_DOM_CHECK(raw_getAttribute(name.GetBSTR(), &v), IID_IXMLDOMElement);
    _variant_t r;
    r.Attach(v);
    return r;
}
inline HRESULT IXMLDOMElement::setAttribute(_bstr_t name, const _variant_t& value) {
    HRESULT hr = raw_setAttribute(name.GetBSTR(), value);
    VORN_DOM_CHECK(hr, IID_IXMLDOMElement);
    return hr;
}

inline long IXMLDOMNamedNodeMap::Getlength() {
    long n = 0;
    VORN_DOM_CHECK(raw_get_length(&n), IID_IXMLDOMNamedNodeMap);
    return n;
}
inline IXMLDOMNodePtr IXMLDOMNamedNodeMap::Getitem(long index) {
    IXMLDOMNode* n = nullptr;
    VORN_DOM_CHECK(raw_get_item(index, &n), IID_IXMLDOMNamedNodeMap);
    return IXMLDOMNodePtr(n, false);
}

inline IXMLDOMElementPtr IXMLDOMDocument::GetdocumentElement() {
    IXMLDOMElement* e = nullptr;
    VORN_DOM_CHECK(raw_get_documentElement(&e), IID_IXMLDOMDocument);
    return IXMLDOMElementPtr(e, false);
}
inline IXMLDOMElementPtr IXMLDOMDocument::createElement(_bstr_t tagName) {
    IXMLDOMElement* e = nullptr;
    VORN_DOM_CHECK(raw_createElement(tagName.GetBSTR(), &e), IID_IXMLDOMDocument);
    return IXMLDOMElementPtr(e, false);
}
inline VARIANT_BOOL IXMLDOMDocument::load(const _variant_t& xmlSource) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    VORN_DOM_CHECK(raw_load(xmlSource, &ok), IID_IXMLDOMDocument);
    return ok;
}
inline VARIANT_BOOL IXMLDOMDocument::loadXML(_bstr_t bstrXML) {
    VARIANT_BOOL ok = VARIANT_FALSE;
    VORN_DOM_CHECK(raw_loadXML(bstrXML.GetBSTR(), &ok), IID_IXMLDOMDocument);
    return ok;
}
inline HRESULT IXMLDOMDocument::save(const _variant_t& destination) {
    HRESULT hr = raw_save(destination);
    VORN_DOM_CHECK(hr, IID_IXMLDOMDocument);
    return hr;
}

inline HRESULT IXMLDOMDocument2::setProperty(_bstr_t name, const _variant_t& value) {
    HRESULT hr = raw_setProperty(name.GetBSTR(), value);
    VORN_DOM_CHECK(hr, IID_IXMLDOMDocument2);
    return hr;
}
inline _variant_t IXMLDOMDocument2::getProperty(_bstr_t name) {
    VARIANT v;
    VariantInit(&v);
    VORN_DOM_CHECK(raw_getProperty(name.GetBSTR(), &v), IID_IXMLDOMDocument2);
    _variant_t r;
    r.Attach(v);
    return r;
}

inline IXMLDOMParseErrorPtr IXMLDOMDocument::GetparseError() {
    IXMLDOMParseError* e = nullptr;
    VORN_DOM_CHECK(raw_get_parseError(&e), IID_IXMLDOMDocument);
    return IXMLDOMParseErrorPtr(e, false);
}

#define VORN_PARSE_ERROR_LONG(name)                                       \
    inline long IXMLDOMParseError::Get##name() {                          \
        long v = 0;                                                       \
        VORN_DOM_CHECK(raw_get_##name(&v), IID_IXMLDOMParseError);        \
        return v;                                                         \
    }
#define VORN_PARSE_ERROR_TEXT(name)                                       \
    inline _bstr_t IXMLDOMParseError::Get##name() {                       \
        BSTR b = nullptr;                                                 \
        VORN_DOM_CHECK(raw_get_##name(&b), IID_IXMLDOMParseError);        \
        return _bstr_t(b, false);                                         \
    }
VORN_PARSE_ERROR_LONG(errorCode)
VORN_PARSE_ERROR_TEXT(url)
VORN_PARSE_ERROR_TEXT(reason)
VORN_PARSE_ERROR_TEXT(srcText)
VORN_PARSE_ERROR_LONG(line)
VORN_PARSE_ERROR_LONG(linepos)
VORN_PARSE_ERROR_LONG(filepos)
#undef VORN_PARSE_ERROR_LONG
#undef VORN_PARSE_ERROR_TEXT

#undef VORN_DOM_CHECK
#endif  // _WIN32
