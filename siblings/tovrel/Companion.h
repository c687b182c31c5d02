// The companion archive beside a project document (its base, the path before the first ".xml",
// followed by ".alqy"), written and read through the archive library.
#pragma once

#include <afx.h>

#include <vector>

namespace tovrel {

// Writes the archive for the document at documentPath, edition "own" or "other". False, writing nothing,
// when the path has no base or a step fails.
bool WriteCompanion(const CString& documentPath, const char* edition);

// Reads the component list from the archive of the document at documentPath. False, leaving components
// alone, when there is no such archive or it holds no readable "Items.xml".
bool ReadCompanion(const CString& documentPath, std::vector<CString>& components);

}  // namespace tovrel
