/*
 * Builds zip archives byte by byte in memory, so that header fields can disagree with the data
 * they describe. One pass over the members writes each local header and its data while collecting
 * the matching central directory entries, which follow at the end with the closing record. A
 * second function deflates a run of zeros in chunks and returns it as a member ready for that
 * pass.
 */
#include "CraftedZip.h"

#include <zlib.h>

#include <stdexcept>

namespace vorntest {

namespace {

uint32_t Crc32(const std::string& data) {
    return static_cast<uint32_t>(::crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

void Put16(std::string& out, uint32_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, as zip is little-endian: 0x04034b50 comes out as the bytes 50 4B 03 04.
void Put32(std::string& out, uint32_t v) {
    Put16(out, v & 0xFFFF);
    Put16(out, v >> 16);
}

}  // namespace

std::string MakeZip(const std::vector<RawMember>& members) {
    std::string out, central;
    for (const RawMember& m : members) {
        // Taken before the local header is appended, because the central entry must point at that
        // header's first byte.
        const uint32_t offset = static_cast<uint32_t>(out.size());
        const uint32_t crc = (m.deflated ? m.crc : Crc32(m.data)) ^ (m.badCrc ? 1u : 0u);
        const uint32_t stored = static_cast<uint32_t>(m.data.size());
        const uint32_t size = m.declaredSize != 0 ? m.declaredSize : stored;
        const uint32_t flags = m.utf8Flag ? 0x0800 : 0;
        auto common = [&](std::string& h) {
            Put16(h, 20);                    // version needed
            Put16(h, flags);                 // general purpose flags
            Put16(h, m.deflated ? 8 : 0);    // deflated or stored
            Put16(h, 0);                     // time
            Put16(h, 0x21);                  // date: 1980-01-01
            Put32(h, crc);
            // For stored members both size fields carry the declared size, even when it differs
            // from the data's length.
            Put32(h, m.deflated ? stored : size);  // compressed size
            Put32(h, size);
            Put16(h, static_cast<uint32_t>(m.name.size()));
            Put16(h, 0);  // extra field length
        };
        Put32(out, 0x04034b50);
        common(out);
        out += m.name;
        out += m.data;

        Put32(central, 0x02014b50);
        Put16(central, (3u << 8) | 20);  // made by Unix
        common(central);
        Put16(central, 0);  // comment length
        Put16(central, 0);  // disk
        Put16(central, 0);  // internal attributes
        // The mode sits in the upper 16 bits, where readers look when the entry says Unix: 0100644
        // becomes 0x81A40000.
        Put32(central, m.unixMode << 16);
        Put32(central, offset);
        central += m.name;
    }
    const uint32_t centralOffset = static_cast<uint32_t>(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, static_cast<uint32_t>(members.size()));
    Put16(out, static_cast<uint32_t>(members.size()));
    Put32(out, static_cast<uint32_t>(central.size()));
    Put32(out, centralOffset);
    Put16(out, 0);
    return out;
}

RawMember ZerosMember(const std::string& name, uint32_t size) {
    z_stream z{};
    // Negative window bits give a raw deflate stream without zlib header or trailer, the form zip
    // members hold.
    if (deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
    const std::string zeros(1 << 20, '\0');
    std::string out;
    char buffer[1 << 16];
    uint32_t left = size;
    uLong crc = ::crc32(0L, Z_NULL, 0);
    int flush = Z_NO_FLUSH;
    do {
        // A size of 2.5 MiB goes in as 1, 1 and 0.5 MiB, and only the last chunk carries Z_FINISH.
        const uInt chunk = left < zeros.size() ? left : static_cast<uInt>(zeros.size());
        crc = ::crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()), chunk);
        left -= chunk;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
        z.avail_in = chunk;
        // A completely filled buffer may mean more output is pending, so deflate runs again before
        // new input.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.append(buffer, sizeof buffer - z.avail_out);
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    RawMember m;
    m.name = name;
    m.data = out;
    m.declaredSize = size;
    m.deflated = true;
    m.crc = static_cast<uint32_t>(crc);
    return m;
}

}  // namespace vorntest
