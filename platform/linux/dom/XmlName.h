// Checks that keep the DOM writable: names and character data that the parser reads back.
#pragma once

#include <comdef.h>

#include <string>

#include "NameTable.h"

namespace vorn::dom {

// True when utf8 (well-formed UTF-8) is an XML 1.0 Name as the document parser accepts it: the name
// character classes of XML 1.0 up to its fourth edition, colons allowed (no namespace processing).
// Chinese names of the unified ideographs are Names; full-width punctuation is not.
bool IsXmlName(const std::string& utf8);

// Converts name to UTF-8 into name8 and checks it as an XML Name. S_OK, or E_FAIL with the description
// 'The <what> name "<name>" is not a valid XML name.' left for the caller's _com_error.
HRESULT CheckXmlName(BSTR name, const char16_t* what, std::string& name8);

// The name of names spelt name, checked as CheckXmlName does unless the table's name has been checked
// before; interned when it is new. S_OK with *out set, or the failure of CheckXmlName, or E_OUTOFMEMORY.
HRESULT InternCheckedName(NameTable& names, BSTR name, const char16_t* what, const Name** out);

// True when every character of the UTF-16 text is an XML 1.0 Char (tab, line feed, carriage return,
// U+0020..U+D7FF, U+E000..U+FFFD, and properly paired surrogates).
bool IsXmlText(const WCHAR* s, size_t n);

}  // namespace vorn::dom
