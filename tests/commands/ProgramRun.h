// The command line vornproj run as a program by the suites of its commands: exit status and both
// output streams, with the environment a test chooses.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace vorntest {

struct ProgramResult {
    int status = -1;  // the exit status, 128 + the signal when killed
    std::string out;
    std::string err;
};

// Runs build/tools/vornproj/vornproj with args. VORNPROJ_INI_DIR is taken out of the environment;
// env adds or replaces variables.
ProgramResult RunVornproj(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {});

// examples/<name> of the source tree.
std::string ExamplePath(const std::string& name);

}  // namespace vorntest
