// The companion archive of a temporary document, reworked so that it no longer holds "Actions.xml".
#pragma once

#include <afx.h>

// For tmp = base + ".xml…": unpacks base + ".alqy" into the working folder base, deletes its
// "Actions.xml", packs the folder back into the archive and clears the folder away. Skipped when tmp holds
// no ".xml" and when the folder base exists already (its files are not this save's to delete or pack);
// the archive is packed again only when it could be unpacked.
void ReworkTempArchive(CString tmp);
