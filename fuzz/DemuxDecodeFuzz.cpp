// Any bytes, cut into transport packets, through the demultiplexer and the decoder: no crash, no
// growth beyond the PES cap.
#include "live/H264Decoder.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    zf::H264Decoder decoder(
        [](const QImage& frame) {
            if (frame.isNull())
                std::abort();
        },
        1);
    zf::TSDemuxer demux([&](const zf::TSDemuxer::AccessUnit& au) { decoder.decode(au); });
    for (std::size_t at = 0; at + zf::TSDemuxer::packetSize <= size;
         at += zf::TSDemuxer::packetSize) {
        demux.push(data + at);
        if (demux.pesSize() > zf::TSDemuxer::maxPES)
            std::abort();
    }
    return 0;
}
