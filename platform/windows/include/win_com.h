// The Windows variant of comdef.h: the compiler's COM support (comdef.h, comutil.h, comip.h; the few
// functions mingw-w64 has no library for are in platform/windows/src/ComSupport.cpp).
#pragma once

#include <win_types.h>

// Object creation and COM's start-up go through the platform, which keeps the test controls (a document
// class made unavailable, the initialisation depth) and then calls the real functions.
PLATFORM_API HRESULT VornCoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid,
                                          void** ppv);
PLATFORM_API HRESULT VornCoInitialize(void* pvReserved);
PLATFORM_API void VornCoUninitialize();
#define CoCreateInstance VornCoCreateInstance
#define CoInitialize VornCoInitialize
#define CoUninitialize VornCoUninitialize

// No smart-pointer typedefs for the system's interfaces: the library's come from win_msxml.h.
#ifndef _COM_NO_STANDARD_GUIDS_
#define _COM_NO_STANDARD_GUIDS_
#endif
#include_next <comdef.h>

// Defined by the platform (platform/windows/src/ComSupport.cpp), which exports them to every module.
namespace _com_util {
PLATFORM_API BSTR WINAPI ConvertStringToBSTR(const char* pSrc);
PLATFORM_API char* WINAPI ConvertBSTRToString(BSTR pSrc);
}  // namespace _com_util
PLATFORM_API void WINAPI _com_issue_errorex(HRESULT hr, IUnknown* punk, REFIID riid);
