// The input is the JSON of "vornproj import": it goes through what the command runs once it has read
// the file (the door, the parse and the checks, the document made from it, the save of OUT). What an
// import wrote must open again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Import.h"
#include "cli_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (vornfuzz::Folder().empty()) vornfuzz::Setup();
    static const vornproj::PathArg out = vornfuzz::PathIn("out.xml");
    vornfuzz::RemoveProject(out);
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (vornproj::ImportText(text, "input", out) == vornproj::kExitOk &&
        CFVornEngData::OpenVornFile(CString(out.gbk.c_str()), false) != 1) {
        abort();
    }
    tovrel::ClearCalls();
    return 0;
}
