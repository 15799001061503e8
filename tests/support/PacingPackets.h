#pragma once

#include "video/TSPacket.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zf {
class TSVideoPipeline;
}

namespace zf::test {

// A null-PID transport packet whose last four bytes hold `tag` (big-endian), with a PCR field
// when `pcr` is given.
TSPacket pacingPacket(std::uint32_t tag, std::optional<std::uint64_t> pcr = std::nullopt);
// The tag written by pacingPacket().
std::uint32_t pacingTag(const std::uint8_t* packet);
// Packets back to back.
QByteArray pacingBytes(const std::vector<TSPacket>& packets);

// PCR (27 MHz ticks) of packet k of a constant-rate stream of `packetsPerSecond`.
std::uint64_t pacingPCR(std::size_t k, double packetsPerSecond);
// `count` packets back to back at `packetsPerSecond`: packet k is pacingPacket(k), carrying
// pacingPCR(k) when k is a multiple of `pcrEvery`.
std::vector<std::uint8_t> pacingStream(std::size_t count, std::size_t pcrEvery,
                                       double packetsPerSecond);

// Stops the pipeline, drops the caller's reference and waits (bounded) until its release thread
// has let go of it too. False when it is still alive.
bool stopAndRelease(std::shared_ptr<TSVideoPipeline>& pipeline);

// Stops a test's pipeline on every way out of the test, a failed ASSERT's early return included,
// so that none of its threads outlives the clock it runs on: declare it after the clock and the
// pointer. Nothing is left to do once stopAndRelease() has emptied the pointer.
class StopOnExit {
public:
    explicit StopOnExit(std::shared_ptr<TSVideoPipeline>& pipeline) : m_pipeline(pipeline) {}
    ~StopOnExit();
    StopOnExit(const StopOnExit&) = delete;
    StopOnExit& operator=(const StopOnExit&) = delete;

private:
    std::shared_ptr<TSVideoPipeline>& m_pipeline;
};

} // namespace zf::test
