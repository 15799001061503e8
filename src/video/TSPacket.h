#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>

namespace zf {

inline constexpr std::size_t kTSPacketSize = 188;
inline constexpr std::uint8_t kTSSyncByte = 0x47;

// One MPEG transport packet, always exactly 188 bytes.
using TSPacket = std::array<std::uint8_t, kTSPacketSize>;

// The 188 bytes at `bytes` as a packet.
inline TSPacket tsPacketAt(const std::uint8_t* bytes)
{
    TSPacket packet; // left uninitialised: every byte is written below
    std::memcpy(packet.data(), bytes, kTSPacketSize);
    return packet;
}

// Program clock reference of a packet in 27 MHz ticks, absent when the packet carries none.
// `packet` must point at 188 readable bytes.
std::optional<std::uint64_t> tsPacketPCR(const std::uint8_t* packet);

} // namespace zf
