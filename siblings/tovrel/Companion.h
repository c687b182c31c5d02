// The companion archive beside a project document (its base, the path before the first ".xml",
// followed by ".alqy"), written and read through the archive library.
#pragma once

#include <afx.h>

#include <vector>

namespace tovrel {

enum class Written {
    Yes,
    NoArchive,  // the path has no base, so no archive name: nothing to write
    Failed,     // reported to the user in a message box; the old archive, if any, is as it was
};

// Writes the archive for the document at documentPath, edition "own" or "other".
Written WriteCompanion(const CString& documentPath, const char* edition);

// Reads the component list from the archive's "Items.xml", straight from the archive (nothing is
// unpacked). False, leaving components alone, when there is no such archive or member or it is not an
// items document; a member beyond the size cap is also reported to the user.
bool ReadCompanion(const CString& documentPath, std::vector<CString>& components);

}  // namespace tovrel
