// Placeholder until the plain save is built.
#include <VornProjData.h>

#include "../proj/EngProject.h"

bool CFVornEngData::SaveVornFile(CString path) { return GetEngProject()->SaveFile(path); }
bool CEngProject::SaveFile(CString) { return false; }
