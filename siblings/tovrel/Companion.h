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

enum class CompanionRead {
    Read,        // the component list was read
    None,        // no archive: the path has no base, or nothing is at the archive's name
    Unreadable,  // an archive is there, but its component list could not be read (damaged, truncated,
                 // no items member, or the member beyond the size cap, which is also reported)
};

// Reads the component list from the archive's "Items.xml", straight from the archive (nothing is
// unpacked); components is left alone unless the result is Read. archive receives the archive's path.
CompanionRead ReadCompanion(const CString& documentPath, std::vector<CString>& components, CString& archive);

// The archive's path for a document path, or "" when the path has no ".xml" or nothing before it.
CString ArchivePath(const CString& documentPath);

// True when both paths name one archive (the same text, or the same file).
bool SameArchive(const CString& a, const CString& b);

}  // namespace tovrel
