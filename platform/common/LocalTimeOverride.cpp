/*
 * Keeps one process-wide fixed time behind a mutex: SetLocalTimeOverride copies the caller's time
 * in, or drops it on null, and LocalTimeOverride leaves *time untouched when none is set.
 */
#include "common/LocalTimeOverride.h"

#include <platform_test.h>

#include <mutex>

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

namespace vornplatform {

bool LocalTimeOverride(SYSTEMTIME* time) {
    std::lock_guard<std::mutex> lock(g_overrideMutex);
    if (g_overridden) *time = g_override;
    return g_overridden;
}

}  // namespace vornplatform
