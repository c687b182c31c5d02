// The companion archive of a temporary document, reworked so that it no longer holds "Actions.xml".
#pragma once

#include <afx.h>

// For tmp = base + ".xml…": unpacks base + ".alqy" into a new private scratch folder in the system's
// temporary folder, deletes its "Actions.xml", packs the folder back into the archive and removes the
// folder whole (a failed removal is reported in a message box). Nothing named after the base but the
// archive is ever touched. Members the unpacking refuses are left out of the new archive; when the
// unpacking left nothing at all, the archive stays as it is. Skipped when tmp holds no ".xml".
void ReworkTempArchive(CString tmp);
