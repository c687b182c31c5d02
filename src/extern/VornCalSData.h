// The shared-data library: the directory that holds "vorninfo.ini". Installed for hosts: a host that
// keeps its vorninfo.ini elsewhere names the folder with ComPar.SetSysPath before opening a document.
#pragma once

#include <afx.h>

#ifdef _WIN32
#ifdef VORNCALSDATA_BUILD
#define VORNCALSDATA_API __declspec(dllexport)
#else
#define VORNCALSDATA_API __declspec(dllimport)
#endif
#else
#define VORNCALSDATA_API __attribute__((visibility("default")))
#endif

class VORNCALSDATA_API CComPar {
public:
    CComPar();
    // The directory of "vorninfo.ini" (code page 936, no trailing separator). By default the folder of
    // the running program when a vorninfo.ini lies there, else VornConfigFolder() (Linux; on Windows
    // always the program's folder).
    CString GetSysPath() const;
    void SetSysPath(const CString& path);

private:
    CString m_strSysPath;
};

extern VORNCALSDATA_API CComPar ComPar;

// The installation's configuration folder (code page 936), where the install rules put vorninfo.ini
// (ETC/vornprojdata of the installation: /etc/vornprojdata for the prefix /usr); on Windows the
// program's folder.
VORNCALSDATA_API CString VornConfigFolder();
