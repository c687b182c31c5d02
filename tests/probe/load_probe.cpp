// Loads a shared library at run time, as a host that opens the product as a plug-in does, and calls
// one of its exports. Exit 0 when both work; the loader's message otherwise.
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: load_probe LIBRARY SYMBOL\n");
        return 2;
    }
#ifdef _WIN32
    HMODULE library = LoadLibraryA(argv[1]);
    if (library == nullptr) {
        std::fprintf(stderr, "LoadLibrary failed: error %lu\n", GetLastError());
        return 1;
    }
    if (GetProcAddress(library, argv[2]) == nullptr) {
        std::fprintf(stderr, "GetProcAddress failed: error %lu\n", GetLastError());
        return 1;
    }
    return FreeLibrary(library) ? 0 : 1;
#else
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    if (dlsym(library, argv[2]) == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    return dlclose(library) == 0 ? 0 : 1;
#endif
}
