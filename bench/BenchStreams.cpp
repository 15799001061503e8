/*
 * Runs ffmpeg to encode a test pattern into transport-stream files and loads each file into
 * memory. Each stream is a function-local static, so the first call pays for the encoding and
 * later calls return the same object. The files share one temporary folder, created when the first
 * stream is asked for.
 */
#include "BenchStreams.h"

#include <cstdio>
#include <cstdlib>

namespace zf::bench {

namespace {

namespace fs = std::filesystem;

struct Folder {
    fs::path path;
    Folder()
    {
        char pattern[] = "/tmp/zf-bench-streams.XXXXXX";
        if (mkdtemp(pattern))
            path = pattern;
    }
    ~Folder()
    {
        if (!path.empty())
            fs::remove_all(path);
    }
};

// Empty when mkdtemp failed; make() then returns before running ffmpeg.
const fs::path& folder()
{
    static const Folder f;
    return f.path;
}

BenchStream make(std::string name, const std::string& encoder)
{
    BenchStream made{std::move(name), {}, {}};
    if (folder().empty())
        return made;
    made.path = folder() / (made.name + ".ts");
    std::fprintf(stderr, "making %s with ffmpeg…\n", made.path.c_str());
    const std::string command =
        "ffmpeg -v error -y -f lavfi -i testsrc2=size=1920x1080:rate=30 -t 10 -c:v libx264 " +
        encoder + " -pix_fmt yuv420p -f mpegts '" + made.path.string() + "'";
    // On failure `path` is already set but `bytes` stays empty, so callers test `bytes`.
    if (std::system(command.c_str()) != 0)
        return made;
    made.bytes.resize(fs::file_size(made.path));
    if (std::FILE* in = std::fopen(made.path.c_str(), "rb")) {
        // The count from fread trims the buffer if fewer bytes arrive than the file size promised.
        made.bytes.resize(std::fread(made.bytes.data(), 1, made.bytes.size(), in));
        std::fclose(in);
    }
    return made;
}

} // namespace

const BenchStream& cameraStream()
{
    static const BenchStream stream = make("camera-1080p30", "-g 30");
    return stream;
}

const BenchStream& slicedStream()
{
    static const BenchStream stream =
        make("sliced-1080p30", "-preset veryfast -tune zerolatency -g 30");
    return stream;
}

} // namespace zf::bench
