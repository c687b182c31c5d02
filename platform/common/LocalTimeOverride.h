// The fixed clock a test sets with SetLocalTimeOverride, shared by both variants' GetLocalTime.
#pragma once

#include <wintypes.h>

namespace vornplatform {

// True, with the fixed time in *time, while a test has set one; false for the real clock.
bool LocalTimeOverride(SYSTEMTIME* time);

}  // namespace vornplatform
