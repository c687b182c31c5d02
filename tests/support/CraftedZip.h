// Zip archives made to measure for the tests: members with any name, mode, CRC or declared size, stored or
// deflated, and zip bombs (members of zeros that inflate far beyond the unpacking's caps).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorntest {

struct RawMember {
    std::string name;  // bytes as stored
    std::string data;  // stored as it is, or, with deflated, the raw deflate stream
    bool utf8Flag = false;
    uint32_t unixMode = 0100644;  // S_IFLNK | 0777 makes a symbolic link
    bool badCrc = false;
    uint32_t declaredSize = 0;  // 0: the data's size (for deflated: the size it inflates to)
    bool deflated = false;
    uint32_t crc = 0;  // for deflated: the CRC of the inflated data
};

std::string MakeZip(const std::vector<RawMember>& members);

// A deflated member called name holding size zero bytes; its compressed data is about size / 1000.
RawMember ZerosMember(const std::string& name, uint32_t size);

}  // namespace vorntest
