// The calculation-item library: the calls this library makes into it.
#pragma once

#include <afx.h>

#ifdef _WIN32
#ifdef TOVREL_BUILD
#define TOVREL_API __declspec(dllexport)
#else
#define TOVREL_API __declspec(dllimport)
#endif
#else
#define TOVREL_API __attribute__((visibility("default")))
#endif

class TOVREL_API CInterItem {
public:
    // Tells the component which document is open; the result is not used by this library.
    static int Initial(CString path);
    // Appends the component list (selector 0) to out.
    static void GetComponent(int selector, CStringArray& out);
    // Writes the component's own data for the document just saved at path.
    static void SaveAll(CString path);
};

class TOVREL_API CSave_flag {
public:
    // Ten named setting values; the array lives only for the call, so the component copies it.
    static void Set_ProjData(CStringArray* values);
    // Eleven strings per floor, table order; copied as above.
    static void Set_FloorData(CStringArray* floors);
    // True when the component holds unsaved data of its own.
    static bool Get_save_flag();
    // Writes the component's data for the other edition, for the document just saved at path.
    static void x_Writexml(CString path);
};
