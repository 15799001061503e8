// Any bytes through what the live pipeline does with them: cut into transport packets in chunks
// of varying size, timed on the program clock, released, demultiplexed and decoded. No crash, no
// growth beyond the PES cap, no packet lost or reordered between cutting and release.
#include "video/H264Decoder.h"
#include "video/PacketPacer.h"
#include "video/ReleaseSchedule.h"
#include "video/TSPacketSync.h"
#include "platform/Clock.h"

#include <cstdlib>
#include <cstring>

namespace {

class FixedClock final : public zf::Clock {
public:
    double monotonic() const override { return 1000.0; }
    QDateTime now() const override { return {}; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // The first byte picks the smoothing delay, the second the chunk size.
    const double delay = double(data[0] % 4);
    const std::size_t chunk = 1 + std::size_t(data[1]) * 7;
    data += 2;
    size -= 2;

    zf::H264Decoder decoder(
        [](const zf::VideoFrame& frame) {
            // Every decoded picture converts, as a view or a CYD part would take it.
            if (frame.isNull() || frame.toImage(QSize(157, 88)).isNull())
                std::abort();
        },
        1);
    zf::TSDemuxer demux([&](const zf::TSDemuxer::AccessUnit& au) { decoder.decode(au); });

    FixedClock clock;
    zf::ReleaseSchedule schedule(clock);
    schedule.setDelay(delay);
    zf::PacketPacer pacer(schedule);
    zf::TSPacketSync sync;
    std::vector<const std::uint8_t*> cut;
    std::vector<zf::TSPacket> cutCopies, released;
    std::size_t ingested = 0;
    std::size_t handedOn = 0;
    for (std::size_t at = 0; at < size; at += chunk) {
        cut.clear();
        sync.feed(data + at, std::min(chunk, size - at), cut);
        schedule.beginHold();
        for (const std::uint8_t* p : cut) {
            std::memcpy(cutCopies.emplace_back().data(), p, zf::kTSPacketSize);
            pacer.ingest(p, clock.monotonic());
        }
        schedule.endHold();
        ingested += cut.size();
        // Far enough ahead that everything scheduled is due.
        schedule.takeDue(clock.monotonic() + 3 * delay + 2, released);
        for (const zf::TSPacket& p : released) {
            if (handedOn >= cutCopies.size() || p != cutCopies[handedOn])
                std::abort();
            ++handedOn;
            demux.push(p.data());
            if (demux.pesSize() > zf::TSDemuxer::maxPES)
                std::abort();
        }
        if (sync.carry().size() >= zf::kTSPacketSize)
            std::abort();
    }
    // Only packets still waiting for a PCR may be left.
    if (handedOn + pacer.waitingCount() != ingested)
        std::abort();
    return 0;
}
