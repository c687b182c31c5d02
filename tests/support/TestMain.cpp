// The suites' entry point: COM is initialised on the main thread for the whole run, as the host does
// before it calls the library (creating a document on a thread without it fails).
#include <comdef.h>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    CoInitialize(nullptr);
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
