// vornproj: the command-line host of VornProjData.
#include <comdef.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Cli.h"
#include "Commands.h"
#include "Files.h"

int main(int argc, char** argv) {
    vornproj::InstallStandardOutput();
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        // A normal return leaves here with the command's own exit code; the lines after the
        // handlers run only when an exception was caught.
        return vornproj::RunCommandLine(args);
    } catch (const _com_error& e) {
        // _com_error does not derive from std::exception, so it needs a handler of its own.
        vornproj::PrintError(vornproj::ComFailure(e));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vornproj: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "vornproj: unexpected failure\n");
    }
    std::string error;
    if (!vornproj::CloseStandardOutput(error)) vornproj::PrintError("standard output: " + error);
    return vornproj::kExitFailed;
}
