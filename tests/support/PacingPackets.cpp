/*
 * Builds null packets that carry a number in their last four bytes and, if wanted, a clock
 * reference (PCR), so a packet can be recognised by its tag after passing through a pipeline.
 * pacingStream() lays such packets end to end, numbered from 0. The shutdown helpers at the end
 * give up a pipeline and wait until it is really destroyed.
 */
#include "PacingPackets.h"

#include "video/TSVideoPipeline.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace zf::test {

TSPacket pacingPacket(std::uint32_t tag, std::optional<std::uint64_t> pcr)
{
    TSPacket p{};
    p.fill(0xFF);
    p[0] = kTSSyncByte;
    p[1] = 0x1F; // PID 0x1FFF: null packets, ignored by the demultiplexer
    p[2] = 0xFF;
    p[3] = 0x10;
    if (pcr) {
        // A PCR counts 27 MHz ticks as base * 300 + extension: 1,000 is stored as base 3 and
        // extension 100.
        const std::uint64_t base = *pcr / 300;
        const std::uint64_t ext = *pcr % 300;
        // 0x30 announces an adaptation field before the payload; its 7 bytes are one of flags and
        // six of PCR.
        p[3] = 0x30;
        p[4] = 7;
        p[5] = 0x10;
        p[6] = std::uint8_t(base >> 25);
        p[7] = std::uint8_t(base >> 17);
        p[8] = std::uint8_t(base >> 9);
        p[9] = std::uint8_t(base >> 1);
        // Holds the lowest bit of the base, six reserved bits set to one, and the top bit of the
        // nine-bit extension.
        p[10] = std::uint8_t((base & 1) << 7 | 0x7E | ext >> 8);
        p[11] = std::uint8_t(ext);
    }
    p[184] = std::uint8_t(tag >> 24);
    p[185] = std::uint8_t(tag >> 16);
    p[186] = std::uint8_t(tag >> 8);
    p[187] = std::uint8_t(tag);
    return p;
}

std::uint32_t pacingTag(const std::uint8_t* p)
{
    return std::uint32_t(p[184]) << 24 | std::uint32_t(p[185]) << 16 | std::uint32_t(p[186]) << 8 |
           p[187];
}

QByteArray pacingBytes(const std::vector<TSPacket>& packets)
{
    QByteArray bytes;
    for (const TSPacket& p : packets)
        bytes.append(reinterpret_cast<const char*>(p.data()), qsizetype(p.size()));
    return bytes;
}

std::uint64_t pacingPCR(std::size_t k, double packetsPerSecond)
{
    // At 1,000 packets per second, packet 10 is due after 10 ms, which is 270,000 ticks.
    return std::uint64_t(double(k) / packetsPerSecond * 27e6);
}

std::vector<std::uint8_t> pacingStream(std::size_t count, std::size_t pcrEvery,
                                       double packetsPerSecond)
{
    std::vector<std::uint8_t> bytes(count * kTSPacketSize);
    for (std::size_t k = 0; k < count; ++k) {
        // Packet 0 carries a PCR whatever the spacing; `pcrEvery` must not be zero.
        const auto pcr =
            k % pcrEvery == 0 ? std::optional(pacingPCR(k, packetsPerSecond)) : std::nullopt;
        const TSPacket p = pacingPacket(std::uint32_t(k), pcr);
        std::memcpy(bytes.data() + k * kTSPacketSize, p.data(), kTSPacketSize);
    }
    return bytes;
}

bool stopAndRelease(std::shared_ptr<TSVideoPipeline>& pipeline)
{
    pipeline->reset();
    pipeline->stop();
    // The weak pointer shows when the last owner has let go. If another owner keeps its share, the
    // wait ends after 60 seconds with false.
    std::weak_ptr<TSVideoPipeline> weak = pipeline;
    pipeline.reset();
    // The release thread ends on real time; benchmarks use this too, so no event loop is needed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!weak.expired()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

StopOnExit::~StopOnExit()
{
    if (m_pipeline)
        stopAndRelease(m_pipeline);
}

} // namespace zf::test
