// The shared data: the directory of "vorninfo.ini", by default the folder of the running program.
#include <VornCalSData.h>
#include <winapi.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <string>

namespace {

// The folder of the running program as code page 936 text, without a trailing separator ("" when the
// program's path cannot be read).
CString ProgramFolder() {
#ifdef _WIN32
    char path[MAX_PATH];
    const DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);  // code page 936 already
    if (n == 0 || n >= MAX_PATH) return CString();
    const std::string exe(path, n);
    const size_t separator = exe.find_last_of("\\/");
    return separator == std::string::npos ? CString() : CString(exe.substr(0, separator));
#else
    std::string exe(4096, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0 || static_cast<size_t>(n) >= exe.size()) return CString();
    exe.resize(static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    if (slash == std::string::npos) return CString();
    // A program at the top of the file system lives in "/".
    const std::string folder = slash == 0 ? std::string("/") : exe.substr(0, slash);
    // ASCII needs no conversion, which keeps the code page tables out of the program's start-up.
    bool ascii = true;
    for (char c : folder) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    return CString(ascii ? folder.c_str() : Utf8ToCp936(folder).c_str());
#endif
}

}  // namespace

CComPar ComPar;

CComPar::CComPar() : m_strSysPath(ProgramFolder()) {}

CString CComPar::GetSysPath() const { return m_strSysPath; }

void CComPar::SetSysPath(const CString& path) { m_strSysPath = path; }
