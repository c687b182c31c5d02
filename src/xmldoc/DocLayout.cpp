/*
 * Builds the document's skeleton: WriteRootElement attaches the root at once, while an element
 * from CreateSection stays detached until AppendSection puts it after the root's existing
 * children.
 */
#include "DocLayout.h"

#include "XmlDoc.h"
#include "XmlTexts.h"

IXMLDOMElementPtr WriteRootElement(const IXMLDOMDocumentPtr& doc, const CString& projType, const CString& projName) {
    // _bstr_t turns the narrow bytes into the wide string the DOM takes.
    IXMLDOMElementPtr root = doc->createElement(_bstr_t(kRootElement.gbk));
    SetTextAttribute(root, "Version", CString(kDocFormatVersion));
    SetTextAttribute(root, "ProjType", projType);
    SetTextAttribute(root, "ProjName", projName);
    doc->appendChild(root);
    return root;
}

IXMLDOMElementPtr CreateSection(const IXMLDOMDocumentPtr& doc, const char* name) {
    return doc->createElement(_bstr_t(name));
}

void AppendSection(const IXMLDOMElementPtr& root, const IXMLDOMElementPtr& section) { root->appendChild(section); }
