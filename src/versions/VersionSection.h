// Names of the "版本记录" section's record elements and attributes, and the writing of the history that
// the plain save and the save-as stamping share.
#pragma once

#include <afx.h>
#include <msxml.h>

#include "VersionList.h"

constexpr const char* kCreateRecordTag = "CreateRecord";
constexpr const char* kEditRecordTag = "EditRecord";
constexpr const char* kVersionAttr = "Version";
constexpr const char* kSaveAsVersionAttr = "SaveAsVersion";
constexpr const char* kLastOpenTimeAttr = "LastOpenTime";
constexpr const char* kCadVersionAttr = "CADVerion";  // spelled so in every document

// The document object that creates the record elements; empty, after the parser message, when none can
// be made.
IXMLDOMDocumentPtr CreateRecordDocument();

// Creates an element tag with doc, fills it from record and appends it as section's last child.
void AppendRecordElement(const IXMLDOMDocumentPtr& doc, const IXMLDOMElementPtr& section, const char* tag,
                         CVersionRecord& record);

// Appends one element per record: "CreateRecord" for the first, "EditRecord" for each later one.
void AppendHistory(const IXMLDOMDocumentPtr& doc, const IXMLDOMElementPtr& section, const CObArray& records);
