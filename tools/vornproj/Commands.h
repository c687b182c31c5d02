// The commands of vornproj. Each takes its parsed arguments and returns the exit status; output goes to
// standard output, one-line errors to standard error.
#pragma once

#include "Cli.h"

namespace vornproj {

int RunInfo(const Invocation& inv);
int RunExport(const Invocation& inv);
int RunCheck(const Invocation& inv);
int RunConvert(const Invocation& inv);
int RunTemp(const Invocation& inv);
int RunSetFloors(const Invocation& inv);

// Prints "vornproj: " and the message on standard error.
void PrintError(const std::string& message);

}  // namespace vornproj
