// Access to XML documents: creating a document object with the parser fallback, the attribute-reading
// and child-visiting idioms every section reader uses, and the base-name rule of the project's files.
#pragma once

#include <afx.h>
#include <msxml.h>

// Creates a document object: MSXML 4.0 first, then 3.0 (each: create asking IUnknown, OleRun, ask for
// IXMLDOMDocument), and asks it for XPath as its selection language (a refusal is not an error). Returns
// an empty pointer when neither can be made; the caller shows its message.
IXMLDOMDocumentPtr CreateDomDocument();

// Multibyte text of a wide string; a null string gives "".
CString ToMultiByte(const _bstr_t& text);

// The name and the value (as text) of one attribute node of an attribute map. Raises _com_error when a
// DOM call fails, E_POINTER when attr is empty.
void ReadAttribute(const IXMLDOMNodePtr& attr, CString& name, CString& value);

// Calls visit(name, value) for each attribute of element in document order.
template <class Visit>
void ForEachAttribute(const IXMLDOMElementPtr& element, Visit visit) {
    IXMLDOMNamedNodeMapPtr attrs = element->Getattributes();
    long n = attrs->Getlength();
    for (long i = 0; i < n; ++i) {
        CString name, value;
        ReadAttribute(attrs->Getitem(i), name, value);
        visit(name, value);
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

// The base of a project path: the text before the first ".xml" (exact case). False, and base empty,
// when the path holds no ".xml".
bool GetProjectBase(const CString& path, CString& base);
