// The Windows variant of wintypes.h: the real Win32 types, constants and error codes from <windows.h>,
// the system's MSXML interfaces, the platform's export macro, and the redirects through which the test
// controls (platform_test.h) see the message boxes and the clock. Each redirected call ends in the real
// one.
#pragma once

// <windows.h> declares the DOM interfaces (through urlmon.h and msxml.h). The six the library uses are
// declared under other names (VornSys_...), so that win_msxml.h can give their usual names to the
// wrapper interfaces the library is written against, in the shape #import generates.
#define IXMLDOMNode VornSys_IXMLDOMNode
#define IXMLDOMElement VornSys_IXMLDOMElement
#define IXMLDOMDocument VornSys_IXMLDOMDocument
#define IXMLDOMDocument2 VornSys_IXMLDOMDocument2
#define IXMLDOMNamedNodeMap VornSys_IXMLDOMNamedNodeMap
#define IXMLDOMParseError VornSys_IXMLDOMParseError
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <ole2.h>
#include <msxml2.h>
#undef IXMLDOMNode
#undef IXMLDOMElement
#undef IXMLDOMDocument
#undef IXMLDOMDocument2
#undef IXMLDOMNamedNodeMap
#undef IXMLDOMParseError

#include <cstddef>
#include <cstdint>

#ifdef VORN_PLATFORM_BUILD
#define PLATFORM_API __declspec(dllexport)
#else
#define PLATFORM_API __declspec(dllimport)
#endif

// Declared by afx.h and winapi.h under their Win32 names; defined in platform/windows/src.
#undef MessageBox
#define MessageBoxA VornMessageBoxA
#define GetLocalTime VornGetLocalTime
#define IsDBCSLeadByte VornIsDBCSLeadByte

#define VORN_WIN_TYPES_READY 1
