#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace zf {

inline constexpr std::size_t kTSPacketSize = 188;
inline constexpr std::uint8_t kTSSyncByte = 0x47;

// One MPEG transport packet, always exactly 188 bytes.
using TSPacket = std::array<std::uint8_t, kTSPacketSize>;

// Program clock reference of a packet in 27 MHz ticks, absent when the packet carries none.
// `packet` must point at 188 readable bytes.
std::optional<std::uint64_t> tsPacketPCR(const std::uint8_t* packet);

} // namespace zf
