// The commands of vornproj. Each takes its parsed arguments and returns the exit status; output goes to
// standard output, one-line errors to standard error.
#pragma once

#include "Cli.h"

class _com_error;

namespace vornproj {

int RunInfo(const Invocation& inv);
int RunExport(const Invocation& inv);
int RunCheck(const Invocation& inv);
int RunConvert(const Invocation& inv);
int RunTemp(const Invocation& inv);
int RunSetFloors(const Invocation& inv);

// Prints "vornproj: " and the message on standard error.
void PrintError(const std::string& message);

// What a COM error from the library says, for a message: its description (the system's reason and the
// path of a failed save), or the COM code when it has none.
std::string ComFailure(const _com_error& e);

}  // namespace vornproj
