// COM initialised on the calling thread for the length of a save: CoInitialize on construction, and
// CoUninitialize exactly once, either where the save releases its document or, when an exception leaves
// the save first, on destruction.
#pragma once

#include <comdef.h>

class ComScope {
public:
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { Uninitialize(); }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;

    // REQUIRES: every interface pointer of the save has been released.
    void Uninitialize() {
        if (!m_active) return;
        m_active = false;
        CoUninitialize();
    }

private:
    bool m_active = true;
};
