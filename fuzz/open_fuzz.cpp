// Writes the input as a project document, opens it, and saves it when it opened; what the save wrote
// must open again. A "vorninfo.ini" beside it accepts the histories of the fixtures, so inputs reach
// the section readers and the save rather than stopping at the compatibility check.
#include <VornCalSData.h>
#include <VornProjData.h>
#include <platform_test.h>
#include <winapi.h>

#include <TovrelControl.h>

#include <comdef.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

std::string g_dir;

void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

void Setup() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vornproj-fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) abort();
    g_dir = tmpl;
    std::atexit(RemoveFolder);
    FILE* ini = fopen((g_dir + "/vorninfo.ini").c_str(), "wb");
    if (ini == nullptr) abort();
    fputs("[plenkcal]\r\nUpVersion=KA12.9.0\r\n", ini);
    fclose(ini);
    ComPar.SetSysPath(CString(Utf8ToCp936(g_dir).c_str()));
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
        // The save raises _com_error when the document cannot be written (a name that is no XML name
        // once it is code page 936 text, say) and then leaves the file as it was; that is its contract.
        bool saved = false;
        try {
            saved = CFVornEngData::SaveVornFile(gbkPath);
        } catch (const _com_error&) {
        }
        // What a save writes must open again.
        if (saved && CFVornEngData::OpenVornFile(gbkPath, false) != 1) abort();
    }
    tovrel::ClearCalls();
    return 0;
}
