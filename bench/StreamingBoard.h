#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace zf::bench {

// One relay board played by a benchmark's child process over a pseudo-terminal: answers "LIVE ON"
// with a status line, acknowledges pictures, and streams a transport stream in "TS <n>" blocks at
// its real rate while live.
struct StreamingBoard {
    static constexpr std::size_t packet = 188;
    static constexpr std::size_t blockPackets = 64;

    int fd = -1;
    bool live = false;
    std::size_t pos = 0;                       // next byte of the stream to send
    double sent = 0;                           // bytes sent since LIVE ON
    std::chrono::steady_clock::time_point on;  // when LIVE ON came
    std::string in;                            // unparsed bytes from the application
    std::size_t skip = 0;                      // picture bytes still to skip
    std::string out;                           // bytes waiting for room in the pty

    // Reads what the application wrote, answers it, adds due stream blocks and writes what fits.
    // `rate`: stream bytes per second.
    void serve(const std::string& ts, double rate, std::vector<char>& buffer);

private:
    void handleInput();
};

} // namespace zf::bench
