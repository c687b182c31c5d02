// The suites' entry point: COM is initialised on the main thread for the whole run, as the host does
// before it calls the library (creating a document on a thread without it fails). With
// VORN_TEST_STANDARD_DOM set, the DOM's private interface is hidden for the whole run.
#include <comdef.h>
#include <platform_test.h>

#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
#ifndef _WIN32
    if (std::getenv("VORN_TEST_STANDARD_DOM") != nullptr) SetPrivateDomInterfaceHidden(true);
#endif
    CoInitialize(nullptr);
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
