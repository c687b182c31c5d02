// The calculation-item stand-in's state: what it was handed, its components, its flag and the log of
// the calls it received. One state per process, as the component it stands in for.
#pragma once

#include <afx.h>

#include <string>
#include <vector>

#include "TovrelControl.h"

namespace tovrel {

struct State {
    std::vector<CString> components;
    bool unsaved = false;
    std::vector<CString> namedSettings;  // the last Set_ProjData
    std::vector<CString> floors;         // the last Set_FloorData
    CString initialPath;
    CString unreadableArchive;  // the archive the last Initial found but could not read, else ""
    std::vector<Call> calls;    // for the test controls, until taken
    std::vector<Call> actions;  // since the companion archive was last written, for "Actions.xml"
};

State& TheState();

// Logs one call in both logs.
void Record(const char* op, std::vector<CString> args);

}  // namespace tovrel
