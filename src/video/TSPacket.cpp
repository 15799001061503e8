#include "video/TSPacket.h"

namespace zf {

std::optional<std::uint64_t> tsPacketPCR(const std::uint8_t* p)
{
    // Adaptation field present, long enough for flags + 6 PCR bytes, PCR flag set.
    if ((p[3] & 0x20) == 0 || p[4] < 7 || (p[5] & 0x10) == 0)
        return std::nullopt;
    const std::uint64_t base = std::uint64_t(p[6]) << 25 | std::uint64_t(p[7]) << 17 |
                               std::uint64_t(p[8]) << 9 | std::uint64_t(p[9]) << 1 |
                               std::uint64_t(p[10]) >> 7;
    const std::uint64_t ext = std::uint64_t(p[10] & 0x01) << 8 | p[11];
    return base * 300 + ext;
}

} // namespace zf
