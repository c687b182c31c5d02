// GetLocalTime from the system clock, or from the fixed time a test sets.
#include <winapi.h>

#include "common/LocalTimeOverride.h"

#undef GetLocalTime  // from here on the real one

void VornGetLocalTime(SYSTEMTIME* lpSystemTime) {
    if (lpSystemTime == nullptr) return;
    if (vornplatform::LocalTimeOverride(lpSystemTime)) return;
    ::GetLocalTime(lpSystemTime);
}
