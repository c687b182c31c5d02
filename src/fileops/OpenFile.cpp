// Placeholder until the open is built.
#include "../proj/EngProject.h"

int CEngProject::OpenFile(CString, bool) { return 0; }
