// Placeholder until the temporary save is built.
#include "../proj/EngProject.h"
#include "WorkFolder.h"

void CEngProject::SaveAsTempFile(CString) {}
void ListFileTitles(CString, CStringArray* out) { out->RemoveAll(); }
bool RemoveWorkFolder(CString) { return true; }
