// vornproj: the command-line host of VornProjData.
#include <comdef.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "Cli.h"

int main(int argc, char** argv) {
    try {
        std::vector<std::string> args(argv + 1, argv + argc);
        int status = vornproj::RunCommandLine(args);
        std::fflush(stdout);
        return status;
    } catch (const _com_error& e) {
        std::fprintf(stderr, "vornproj: COM error 0x%08lX: %s\n", static_cast<unsigned long>(e.Error()) & 0xFFFFFFFFul,
                     e.ErrorMessage());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vornproj: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "vornproj: unexpected failure\n");
    }
    return vornproj::kExitFailed;
}
