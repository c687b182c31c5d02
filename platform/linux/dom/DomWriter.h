// The serializer: UTF-8 without a declaration, one tab of indentation per level, CRLF line breaks.
// An element whose children include text or CDATA is written on one line with its content unchanged,
// so the indentation (whitespace-only text, dropped on load) never alters character data.
#pragma once

#include <string>
#include <string_view>

#include "DomNode.h"

namespace vorn::dom {

// Elements nested deeper than this are refused on load, so save refuses to write them.
constexpr int kMaxElementDepth = 256;

// Appends an attribute value with & < > " and tab, line feed and carriage return as references.
void AppendAttributeValue(std::string_view value, std::string& out);

// Appends node written as XML (a document: every child, each followed by a line break).
void WriteXml(Node* node, std::string& out);

// Writes the document to a new file beside path, flushes it to disk and renames it over path. On
// failure the target is left as it was, the new file is removed, and the failing HRESULT comes back
// with a description.
HRESULT SaveToFile(Document* doc, const std::string& path);

}  // namespace vorn::dom
