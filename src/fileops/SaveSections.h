// Writing one section of the project document: create the element with the project document, let its
// owner fill it, append it to the root as its last child.
#pragma once

#include <msxml.h>

#include "../xmldoc/DocLayout.h"

template <class Owner>
void WriteOwnerSection(const IXMLDOMDocumentPtr& doc, const IXMLDOMElementPtr& root, const char* name,
                       Owner& owner) {
    IXMLDOMElementPtr section = CreateSection(doc, name);
    owner.WriteXml(section);
    AppendSection(root, section);
}

// A section that is always written without attributes or children.
inline void WriteEmptySection(const IXMLDOMDocumentPtr& doc, const IXMLDOMElementPtr& root, const char* name) {
    AppendSection(root, CreateSection(doc, name));
}
