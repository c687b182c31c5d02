// Loading documents with Expat. The parser never reads anything but the given input: no external
// entity, DTD or parameter entity. Refused like a document that is not well-formed (the document is
// left without children): a document that declares or references entities other than the predefined
// ones, one nesting elements deeper than kMaxElementDepth, and one in an encoding that cannot decode it.
#pragma once

#include <string>

#include "DomNode.h"
#include "ParseError.h"

namespace vorn::dom {

// Replaces the children of doc with the parsed file (a UTF-8 path). Whitespace-only text is dropped;
// other text, CDATA sections, comments and processing instructions become nodes. UTF-8 and UTF-16 (with
// or without a byte-order mark) are read by Expat; another declared encoding is decoded through iconv
// (GB2312 and GBK as code page 936). Only a regular file (or a link to one) is read: a folder, pipe or
// device fails at once, without being opened. On failure error, when given, says why and where.
bool LoadFile(Document* doc, const std::string& path, LoadError* error = nullptr);

// The same for a document held as UTF-16 text; a declared encoding is ignored.
bool LoadText(Document* doc, const WCHAR* text, size_t length, LoadError* error = nullptr);

}  // namespace vorn::dom
