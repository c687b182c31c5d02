/*
 * Formats the local clock time to the minute without zero padding, so these texts do not sort
 * chronologically.
 */
#include <winapi.h>

#include "VersionList.h"
#include "VersionTexts.h"

CString GetTimeStamp() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    CString stamp;
    stamp.Format("%u-%u-%u %u%s%u", unsigned(now.wYear), unsigned(now.wMonth), unsigned(now.wDay),
                 unsigned(now.wHour), static_cast<const char*>(kFullWidthColon), unsigned(now.wMinute));
    return stamp;
}
