/*
 * Arms a file fault on construction and lists the counted calls on destruction, so the object must
 * outlive the file work it observes.
 */
#include "FaultControl.h"

#include <platform_test.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vornproj {

FileFaultControl::FileFaultControl() {
    const char* value = std::getenv("VORNPROJ_FILE_FAULT");
    if (value == nullptr) return;
    char* end = nullptr;
    const unsigned long nth = std::strtoul(value, &end, 10);
    // "3:28" gives call 3 and error 28; a malformed value leaves m_armed false, so the destructor
    // stays silent.
    if (end == value || *end != ':') return;
    const char* error = end + 1;
    const long code = std::strtol(error, &end, 10);
    if (end == error || *end != '\0') return;
    ArmFileFault(static_cast<unsigned>(nth), static_cast<int>(code));
    m_armed = true;
}

FileFaultControl::~FileFaultControl() {
    if (!m_armed) return;
    // Copied before disarming, so the listing needs nothing from the seam afterwards.
    const std::vector<std::string> calls = FileCallLog();
    DisarmFileFault();
    for (size_t i = 0; i < calls.size(); ++i) std::fprintf(stderr, "vornproj: file call %zu: %s\n", i + 1, calls[i].c_str());
    std::fflush(stderr);
}

}  // namespace vornproj
