// Reading one member of an archive straight into memory, for a caller that needs that member only, and
// packing members held in memory, for a caller that has no folder of them.
#pragma once

#include <Kestun.h>

#include <cstddef>
#include <string>
#include <vector>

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

struct ArchiveMember {
    std::string name;  // at the top of the archive, UTF-8
    std::string data;
};

// Replaces archive (atomically, as CVornAzZip::VornAzZip does) by one holding members, in the order of
// their names, each as a file of mode 0600 would be packed. Nothing is written anywhere else.
KESTUN_API bool PackMembers(const CString& archive, const std::vector<ArchiveMember>& members);

}  // namespace kestun
