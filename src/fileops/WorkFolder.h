// The working folder of the temporary save.
#pragma once

#include <afx.h>

// Replaces out with the titles (name without its last extension) of the files at the top of folder, in
// the order the file system reports them; folders and "."/".." are skipped.
void ListFileTitles(CString folder, CStringArray* out);
// Deletes every ".xml" file at the top of folder, then removes the folder if nothing is left in it.
bool RemoveWorkFolder(CString folder);
