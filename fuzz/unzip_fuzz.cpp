// Unpacks the input as a companion archive, and reads its component list straight from it; nothing may
// be written outside the target folder. The seed corpus holds a zip bomb (tests/fixtures/bomb.alqy).
#include <Kestun.h>
#include <KestunMember.h>
#include <platform_test.h>
#include <winapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string dir;
    if (dir.empty()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vornproj-fuzzzip-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) abort();
        dir = tmpl;
        // The refusals' message boxes would print on every run.
        SetMessageHandler([](const char*, const char*, UINT, MessageKind) { return IDOK; });
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(dir, ec);
        });
    }
    const std::string archive = dir + "/a.alqy";
    const std::string folder = dir + "/a";
    FILE* f = fopen(archive.c_str(), "wb");
    if (f == nullptr) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    CString a(Utf8ToCp936(archive).c_str()), d(Utf8ToCp936(folder).c_str());
    CVornAzZip::VornAzUnZip(a, d);
    std::string items;
    kestun::ReadArchiveMember(a, "Items.xml", size_t{1} << 20, items);
    // Only the archive and the folder may exist beside each other.
    for (const auto& entry : fs::directory_iterator(dir)) {
        std::string name = entry.path().filename().string();
        if (name != "a.alqy" && name != "a") abort();
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
    return 0;
}
