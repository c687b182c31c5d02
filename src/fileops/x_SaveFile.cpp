// Placeholder until the save for another edition is built.
#include "../proj/EngProject.h"

bool CEngProject::x_SaveFile(CString, int, CString) { return false; }
