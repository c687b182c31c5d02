// Reading one member of an archive straight into memory, for a caller that needs that member only.
#pragma once

#include <Kestun.h>

#include <cstddef>
#include <string>

namespace kestun {

enum class MemberRead {
    Read,      // data holds the whole member
    Missing,   // no such archive or member, or its data is corrupt
    TooLarge,  // the member's size is beyond the cap: nothing of it was read
};

// Reads the member called name (exact, at the top of the archive) of archive into data, when its size
// unpacked is at most maxSize. Nothing is written anywhere; data is left alone unless the result is Read.
KESTUN_API MemberRead ReadArchiveMember(const CString& archive, const char* name, size_t maxSize,
                                         std::string& data);

}  // namespace kestun
