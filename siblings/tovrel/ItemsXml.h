// The two members of the companion archive as XML text (UTF-8, no declaration): "Items.xml" with the
// components and what the component was handed, "Actions.xml" with the calls it received.
#pragma once

#include <afx.h>

#include <string>
#include <vector>

#include "TovrelState.h"

namespace tovrel {

// edition marks whose data it is: "own" (SaveAll) or "other" (x_Writexml).
std::string ItemsXml(const State& state, const char* edition, const CString& documentPath);
std::string ActionsXml(const std::vector<Call>& calls);

// The names of the "Component" elements of an "Items.xml", in document order, as code page 936 text.
// False when the text is not an items document.
bool ParseComponents(const std::string& xml, std::vector<CString>& names);

}  // namespace tovrel
