// What the vornproj fuzz targets share: a scratch folder made once, with a "vorninfo.ini" that gives
// the program version, so that a save records it as the program does. vornproj's messages go to
// standard error; run the targets with -close_fd_mask=3 to keep them out of the log.
#pragma once

#include <VornCalSData.h>
#include <VornProjData.h>
#include <platform_test.h>
#include <winapi.h>

#include <TovrelControl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

#include "Commands.h"
#include "Files.h"

namespace vornfuzz {

inline std::string& Folder() {
    static std::string dir;
    return dir;
}

inline void RemoveFolder() {
    std::error_code ec;
    std::filesystem::remove_all(Folder(), ec);
}

inline void Setup() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "vornproj-fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) abort();
    Folder() = tmpl;
    std::atexit(RemoveFolder);
    FILE* ini = fopen((Folder() + "/vorninfo.ini").c_str(), "wb");
    if (ini == nullptr) abort();
    fputs("[plenkcal]\r\nUpVersion=KA12.9.0\r\n", ini);
    fclose(ini);
    ComPar.SetSysPath(CString(Utf8ToCp936(Folder()).c_str()));
    SetMessageHandler([](const char*, const char*, UINT, MessageKind) { return IDOK; });
}

// The path of name in the scratch folder, as vornproj's commands take it.
inline vornproj::PathArg PathIn(const std::string& name) {
    const std::string utf8 = Folder() + "/" + name;
    return {utf8, Utf8ToCp936(utf8)};
}

// Removes the document and every file the library keeps beside it (archive, backups).
inline void RemoveProject(const vornproj::PathArg& doc) {
    for (const std::string& f : vornproj::ProjectFiles(doc.utf8)) {
        std::error_code ec;
        std::filesystem::remove(f, ec);
    }
}

}  // namespace vornfuzz
