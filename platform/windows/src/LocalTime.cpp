// GetLocalTime from the system clock, or from the fixed time a test sets.
#include <platform_test.h>
#include <winapi.h>

#include <mutex>

#undef GetLocalTime  // from here on the real one

namespace {

std::mutex g_overrideMutex;
bool g_overridden = false;
SYSTEMTIME g_override;

}  // namespace

void SetLocalTimeOverride(const SYSTEMTIME* time) {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    g_overridden = time != nullptr;
    if (time) g_override = *time;
}

void VornGetLocalTime(SYSTEMTIME* lpSystemTime) {
    if (lpSystemTime == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(g_overrideMutex);
        if (g_overridden) {
            *lpSystemTime = g_override;
            return;
        }
    }
    ::GetLocalTime(lpSystemTime);
}
