// The shared-data library: the directory that holds "vorninfo.ini".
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
    // The directory of "vorninfo.ini" (code page 936, no trailing separator); by default the folder of
    // the running program.
    CString GetSysPath() const;
    void SetSysPath(const CString& path);

private:
    CString m_strSysPath;
};

extern VORNCALSDATA_API CComPar ComPar;
