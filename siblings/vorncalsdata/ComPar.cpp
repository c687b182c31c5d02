// The shared data: the directory of "vorninfo.ini": the folder of the running program when one lies
// there, else the installation's configuration folder.
#include <VornCalSData.h>
#include <winapi.h>

#ifndef _WIN32
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#endif

#include <string>

namespace {

#ifndef _WIN32
// A folder as code page 936 text. ASCII needs no conversion, which keeps the code page tables out of
// the program's start-up.
CString Gbk(const std::string& folder) {
    bool ascii = true;
    for (char c : folder) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    return CString(ascii ? folder.c_str() : Utf8ToCp936(folder).c_str());
}

// The folder of a file's path (UTF-8), "" when it has none; a file at the top lives in "/".
std::string FolderOf(const std::string& file) {
    const size_t slash = file.rfind('/');
    if (slash == std::string::npos) return std::string();
    return slash == 0 ? std::string("/") : file.substr(0, slash);
}

// The configuration folder (UTF-8): compiled in, relative to this library's own folder when it lies
// inside the installation prefix (so a moved installed tree finds its own), else absolute.
std::string ConfigFolderUtf8() {
#if VORN_CONFIG_FOLDER_RELATIVE
    // An object of this library only: ComPar itself may live in a program's image (a copy relocation).
    static const char anchor = 0;
    Dl_info info{};
    if (::dladdr(&anchor, &info) == 0 || info.dli_fname == nullptr) return std::string();
    char* real = ::realpath(info.dli_fname, nullptr);
    if (real == nullptr) return std::string();
    const std::string library(real);
    std::free(real);
    const std::string folder = FolderOf(library);
    if (folder.empty()) return std::string();
    return (std::filesystem::path(folder) / VORN_CONFIG_FOLDER).lexically_normal().string();
#else
    return VORN_CONFIG_FOLDER;
#endif
}

// True when something named vorninfo.ini lies in folder (UTF-8), readable or not: only a folder that
// certainly holds none is passed over.
bool HoldsIni(const std::string& folder) {
    const std::string ini = (folder == "/" ? folder : folder + "/") + "vorninfo.ini";
    struct stat st;
    if (::stat(ini.c_str(), &st) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
}
#endif

// The folder of the running program (UTF-8 on Linux, code page 936 on Windows), without a trailing
// separator ("" when the program's path cannot be read).
std::string ProgramFolder() {
#ifdef _WIN32
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);  // code page 936 already
    if (n == 0 || n >= MAX_PATH) return std::string();
    const std::string exe(path, n);
    const size_t separator = exe.find_last_of("\\/");
    return separator == std::string::npos ? std::string() : exe.substr(0, separator);
#else
    std::string exe(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0 || static_cast<size_t>(n) >= exe.size()) return std::string();
    exe.resize(static_cast<size_t>(n));
    return FolderOf(exe);
#endif
}

// Windows keeps vorninfo.ini beside the program, as the installations of the original platform do.
CString DefaultFolder() {
#ifdef _WIN32
    return CString(ProgramFolder());
#else
    const std::string program = ProgramFolder();
    if (!program.empty() && HoldsIni(program)) return Gbk(program);
    const std::string config = ConfigFolderUtf8();
    return Gbk(config.empty() ? program : config);
#endif
}

}  // namespace

CComPar ComPar;

CComPar::CComPar() : m_strSysPath(DefaultFolder()) {}

CString CComPar::GetSysPath() const { return m_strSysPath; }

void CComPar::SetSysPath(const CString& path) { m_strSysPath = path; }

CString VornConfigFolder() {
#ifdef _WIN32
    return CString(ProgramFolder());
#else
    return Gbk(ConfigFolderUtf8());
#endif
}
