// The shared-data library: the directory that holds "vorninfo.ini".
#pragma once

#include <afx.h>

#define VORNCALSDATA_API __attribute__((visibility("default")))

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
