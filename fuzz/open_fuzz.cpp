// Writes the input as a project document, opens it, and saves it when it opened.
#include <VornProjData.h>
#include <platform_test.h>
#include <winapi.h>

#include <TovrelControl.h>

#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string g_dir;

void Setup() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vornproj-fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) abort();
    g_dir = tmpl;
    SetMessageHandler([](const char*, const char*, UINT, MessageKind) { return IDOK; });
    tovrel::SetComponents({CString("wall")});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_dir.empty()) Setup();
    const std::string path = g_dir + "/p.xml";
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    CString gbkPath(Utf8ToCp936(path).c_str());
    if (CFVornEngData::OpenVornFile(gbkPath, false) == 1) {
        CFVornEngData::SaveVornFile(gbkPath);
        // What a save writes must open again.
        if (CFVornEngData::OpenVornFile(gbkPath, false) != 1) abort();
    }
    tovrel::ClearCalls();
    return 0;
}
