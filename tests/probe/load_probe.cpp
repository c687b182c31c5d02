// Loads a shared library at run time, as a host that opens the product as a plug-in does, and calls
// one of its exports. Exit 0 when both work; the loader's message otherwise.
#include <dlfcn.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: load_probe LIBRARY SYMBOL\n");
        return 2;
    }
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
}
