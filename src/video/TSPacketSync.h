#pragma once

#include "video/TSPacket.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zf {

// Cuts a byte stream that arrives in chunks of any size into 188-byte transport packets. A
// packet is accepted on its 0x47 sync byte alone; bytes before a sync byte are dropped one at a
// time, and an unfinished tail (fewer than 188 bytes) is carried into the next call.
class TSPacketSync {
public:
    TSPacketSync();

    // Appends every whole packet found in carry + data to `out`, in stream order.
    void feed(const std::uint8_t* data, std::size_t size, std::vector<TSPacket>& out);
    // The same without copying: `out` gets the start of each packet, inside `data` or inside a
    // buffer of this object, valid until the next call (or until `data` goes).
    void feed(const std::uint8_t* data, std::size_t size, std::vector<const std::uint8_t*>& out);

    // Bytes kept from the previous call (0 to 187).
    const std::vector<std::uint8_t>& carry() const { return m_carry; }

private:
    std::vector<std::uint8_t> m_carry;
    std::vector<std::uint8_t> m_join; // carry + the head of the new chunk; reused between calls
    std::vector<const std::uint8_t*> m_found; // reused by the copying feed()
};

} // namespace zf
