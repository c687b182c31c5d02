// The input is the CSV of "vornproj set-floors": it goes through what the command runs once it has read
// the file (the decoding, the checks, the open of the project, the floors handed over, the save) on a
// fresh copy of a small project made once by an import. What the save wrote must open again.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "Import.h"
#include "cli_fuzz.h"

namespace {

const char* const kBaseProject = R"({
  "projectName": "fuzz",
  "document": {"version": "12.5.0", "projectType": "定额版"},
  "versionHistory": [{"element": "CreateRecord", "versionAttribute": "Version", "version": "KA12.9.0",
                      "lastOpenTime": "2008-1-1 0：0", "cadPlatform": "CAD2002"}],
  "groundLevels": {"outdoorDesign": -300, "natural": -500},
  "floors": [],
  "projectSettings": [],
  "projectSettingData": [],
  "componentDefaultData": []
})";

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string base;
    if (vornfuzz::Folder().empty()) {
        vornfuzz::Setup();
        const vornproj::PathArg made = vornfuzz::PathIn("base.xml");
        if (vornproj::ImportText(kBaseProject, "base", made) != vornproj::kExitOk) abort();
        base = ReadAll(made.utf8);
        vornfuzz::RemoveProject(made);
        if (base.empty()) abort();
    }
    static const vornproj::PathArg doc = vornfuzz::PathIn("p.xml");
    vornfuzz::RemoveProject(doc);
    {
        std::ofstream copy(doc.utf8, std::ios::binary);
        copy << base;
        if (!copy) return 0;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (vornproj::SetFloorsFromBytes(bytes, vornproj::TextEncoding::kDetect, "input", doc) == vornproj::kExitOk &&
        CFVornEngData::OpenVornFile(CString(doc.gbk.c_str()), false) != 1) {
        abort();
    }
    tovrel::ClearCalls();
    return 0;
}
