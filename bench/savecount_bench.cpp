// One open and one document-only save of a generated document, each in a function of its own, for
// instruction counts: valgrind --tool=callgrind --toggle-collect='*CountedSave*' savecount_bench 1M
// An open and a save run first outside the count, so that what every save loads once is loaded.
#include <VornProjData.h>
#include <platform_test.h>
#include <winapi.h>

#include <TovrelControl.h>
#include <VornCalSData.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "ProjectGenerator.h"

namespace {

CString Gbk(const std::string& utf8) { return CString(Utf8ToCp936(utf8).c_str()); }

}  // namespace

extern "C" __attribute__((noinline)) int CountedOpen(const CString& path) {
    return CFVornEngData::OpenVornFile(path, false);
}
extern "C" __attribute__((noinline)) bool CountedSave(const CString& path) { return CFVornEngData::SaveVornFile(path); }

// savecount_bench [SIZE in K or M, default 1M] [folder] [counted saves, default 1]
int main(int argc, char** argv) {
    size_t size = 1024 * 1024;
    if (argc > 1) {
        char* end = nullptr;
        size = std::strtoull(argv[1], &end, 10);
        size *= (*end == 'M' || *end == 'm') ? 1024 * 1024 : 1024;
    }
    const int saves = argc > 3 ? std::atoi(argv[3]) : 1;
    std::string dir = argc > 2 ? argv[2] : std::filesystem::temp_directory_path().string() + "/savecount";
    std::filesystem::create_directories(dir);
    ComPar.SetSysPath(Gbk(dir));
    SetMessageHandler([](const char*, const char*, UINT, MessageKind) { return IDOK; });
    tovrel::SetComponents({CString("bench")});
    vornbench::WriteBenchIni(dir);
    const std::string path = dir + "/doc.xml";
    std::ofstream(path, std::ios::binary) << vornbench::GenerateProject(vornbench::ShapeForSize(size));
    const CString gbk = Gbk(path), target = Gbk(dir + "/docsaved.doc");
    if (CFVornEngData::OpenVornFile(gbk, false) != 1) return 1;
    // The save of an unchanged project writes nothing: each save starts from the opened one, renamed.
    const CString name = CFVornEngData::GetEngName();
    CFVornEngData::SetEngName(name);
    if (!CFVornEngData::SaveVornFile(target)) return 1;
    if (CountedOpen(gbk) != 1) return 1;
    for (int i = 0; i < saves; ++i) {
        CFVornEngData::SetEngName(name);
        if (!CountedSave(target)) return 1;
    }
    std::printf("%s\n", (dir + "/docsaved.doc").c_str());
    return 0;
}
