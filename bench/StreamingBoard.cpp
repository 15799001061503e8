/*
 * Each serve call drains the input and parses it first, so replies queue ahead of stream blocks
 * falling due in the same call. Leftovers in both directions stay buffered, so a line or picture
 * cut anywhere resumes on the next call. The descriptor must be non-blocking, or the read loop
 * would stall.
 */
#include "StreamingBoard.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace zf::bench {

void StreamingBoard::serve(const std::string& ts, double rate, std::vector<char>& buffer)
{
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0)
        in.append(buffer.data(), std::size_t(n));
    handleInput();
    if (live && out.size() < (1u << 18)) {
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - on).count();
        // A block is 64 * 188 = 12032 bytes, so at 1203200 bytes per second one falls due every 10
        // ms; a late call queues several.
        while (sent + double(blockPackets * packet) <= elapsed * rate) {
            const std::size_t take = std::min(blockPackets * packet, ts.size() - pos);
            out += "TS " + std::to_string(take) + "\n";
            out.append(ts, pos, take);
            pos = (pos + take) % ts.size();
            sent += double(take);
        }
    }
    while (!out.empty()) {
        n = ::write(fd, out.data(), out.size());
        if (n <= 0)
            break;
        out.erase(0, std::size_t(n));
    }
}

void StreamingBoard::handleInput()
{
    for (;;) {
        // Picture bytes may contain newlines, so they are consumed before looking for a line.
        if (skip > 0) {
            const std::size_t n = std::min(skip, in.size());
            in.erase(0, n);
            skip -= n;
            if (skip > 0)
                return;
            out += "ACK IMG\n";
            continue;
        }
        const auto lf = in.find('\n');
        if (lf == std::string::npos)
            return;
        const std::string line = in.substr(0, lf);
        in.erase(0, lf + 1);
        if (line == "LIVE ON") {
            // A repeated LIVE ON must not restart the clock that paces the stream.
            if (!live) {
                live = true;
                on = std::chrono::steady_clock::now();
            }
            out += "S WIFI=1 CAM=1 REC=0 MODE=VIDEO LIVE=1\n";
        } else if (line == "LIVE OFF") {
            live = false;
        } else if (line.rfind("IMG ", 0) == 0) {
            const auto space = line.rfind(' ');
            skip = std::size_t(std::strtoull(line.c_str() + space + 1, nullptr, 10));
        }
    }
}

} // namespace zf::bench
