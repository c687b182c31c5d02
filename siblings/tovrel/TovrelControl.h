// Test controls of the calculation-item stand-in: what a host or a test sets and reads back.
#pragma once

#include <afx.h>

#include <string>
#include <vector>

#include "../../src/extern/Tovrel.h"

namespace tovrel {

// One call the component received: its operation name ("Initial", "GetComponent", "SaveAll",
// "Set_ProjData", "Set_FloorData", "Get_save_flag", "x_Writexml") and its arguments as code page 936
// text (paths as given; arrays entry by entry; the selector of GetComponent as decimal text).
struct Call {
    std::string op;
    std::vector<CString> args;
};

// Replaces the component list that GetComponent appends.
TOVREL_API void SetComponents(const std::vector<CString>& names);
// Sets the unsaved-changes flag that Get_save_flag answers (SaveAll clears it).
TOVREL_API void SetSaveFlag(bool unsaved);
// The calls received since the last TakeCalls/ClearCalls, in order; TakeCalls also clears them.
TOVREL_API std::vector<Call> TakeCalls();
TOVREL_API const std::vector<Call>& PeekCalls();
TOVREL_API void ClearCalls();
// The copies of what it was handed last, and the path of the last Initial.
TOVREL_API std::vector<CString> NamedSettings();
TOVREL_API std::vector<CString> Floors();
TOVREL_API CString InitialPath();
// The archive the last Initial found but could not read ("" when it read one or found none): SaveAll
// and x_Writexml leave it as it is, report it and keep the unsaved-changes flag.
TOVREL_API CString UnreadableArchive();
// Back to the state of a fresh process: no components, flag clear, nothing recorded.
TOVREL_API void Reset();

}  // namespace tovrel
