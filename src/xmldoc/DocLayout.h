// The project document's skeleton: the root element with its three attributes and the appending of the
// section elements, as every save writes them.
#pragma once

#include <afx.h>
#include <msxml.h>

// The document format version every save writes.
constexpr const char* kDocFormatVersion = "12.9.0";

// Creates the root "工程数据" with "Version", "ProjType", "ProjName" in this order and appends it to doc.
IXMLDOMElementPtr WriteRootElement(const IXMLDOMDocumentPtr& doc, const CString& projType, const CString& projName);

// Creates a section element named name with doc; the caller fills it and appends it with AppendSection.
IXMLDOMElementPtr CreateSection(const IXMLDOMDocumentPtr& doc, const char* name);
void AppendSection(const IXMLDOMElementPtr& root, const IXMLDOMElementPtr& section);
