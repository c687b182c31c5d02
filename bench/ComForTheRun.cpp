// COM initialised on the main thread for the whole run, before main, as a host does before it calls the
// library (the benchmarks run on the main thread). Linked into every benchmark program.
#include <comdef.h>

namespace {

struct ComForTheRun {
    ComForTheRun() { CoInitialize(nullptr); }
    ~ComForTheRun() { CoUninitialize(); }
};

const ComForTheRun g_com;

}  // namespace
