#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zf::bench {

// A 1080p30 H.264 transport stream made by ffmpeg on first use, in a temporary folder that is
// removed at exit. Empty `bytes` when ffmpeg could not make it.
struct BenchStream {
    std::string name;
    std::filesystem::path path;
    std::vector<std::uint8_t> bytes;
};

// 10 s as a camera sends it: libx264 defaults (B-frames, one slice per picture), a keyframe every
// second, about 6.5 Mbit/s on the test pattern.
const BenchStream& cameraStream();
// 10 s tuned for latency: no B-frames, several slices per picture.
const BenchStream& slicedStream();

} // namespace zf::bench
