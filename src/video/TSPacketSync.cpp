#include "video/TSPacketSync.h"

#include <algorithm>
#include <cstring>

namespace zf {

namespace {

// Position of the next sync byte at or after `i`, or `limit` when none lies before it.
std::size_t nextSync(const std::uint8_t* data, std::size_t i, std::size_t limit)
{
    if (i >= limit)
        return limit;
    const void* hit = std::memchr(data + i, kTSSyncByte, limit - i);
    return hit ? std::size_t(static_cast<const std::uint8_t*>(hit) - data) : limit;
}

} // namespace

TSPacketSync::TSPacketSync()
{
    m_carry.reserve(kTSPacketSize);
    m_join.reserve(2 * kTSPacketSize);
}

void TSPacketSync::feed(const std::uint8_t* data, std::size_t size, std::vector<TSPacket>& out)
{
    m_found.clear();
    feed(data, size, m_found);
    for (const std::uint8_t* p : m_found)
        out.push_back(tsPacketAt(p));
}

void TSPacketSync::feed(const std::uint8_t* data, std::size_t size,
                        std::vector<const std::uint8_t*>& out)
{
    const std::size_t carried = m_carry.size();
    const std::size_t total = carried + size;
    // Position in the virtual buffer carry + data.
    std::size_t i = 0;

    if (carried > 0) {
        // Only positions inside the carry need the joined copy; a packet starting there ends
        // within the first 188 bytes of the new chunk.
        m_join.assign(m_carry.begin(), m_carry.end());
        m_join.insert(m_join.end(), data, data + std::min(size, kTSPacketSize));
        while (i < carried && i + kTSPacketSize <= total) {
            if (m_join[i] == kTSSyncByte) {
                out.push_back(m_join.data() + i);
                i += kTSPacketSize;
            } else {
                ++i;
            }
        }
        if (i < carried) {
            // Not enough bytes for a packet from inside the carry: keep everything from i.
            m_carry.erase(m_carry.begin(), m_carry.begin() + std::ptrdiff_t(i));
            m_carry.insert(m_carry.end(), data, data + size);
            return;
        }
    }

    std::size_t j = i - carried; // position in data
    while (j + kTSPacketSize <= size) {
        j = nextSync(data, j, size - kTSPacketSize + 1);
        if (j + kTSPacketSize > size)
            break;
        out.push_back(data + j);
        j += kTSPacketSize;
    }
    m_carry.assign(data + std::min(j, size), data + size);
}

} // namespace zf
