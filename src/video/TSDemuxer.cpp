/*
 * Packets enter through push(), which follows a chain of identifiers: PID 0 yields the PMT's PID,
 * the PMT yields the video PID, and that PID's payloads collect in m_pes. Video packets are
 * ignored until both tables have been read. A new unit start sends the collected bytes through
 * handlePES(), which splits them into NAL units, keeps parameter sets aside and calls the handler
 * synchronously with the rest. Parameter sets persist between units, while the access unit buffer
 * is rebuilt for each one.
 */
#include "video/TSDemuxer.h"

#include <algorithm>
#include <cstring>

namespace zf {

namespace {

constexpr int nalIDR = 5;
constexpr int nalSEI = 6;
constexpr int nalAUD = 9;
constexpr int nalSPS = 7;
constexpr int nalPPS = 8;
constexpr int seiRecoveryPoint = 6;
constexpr std::uint8_t startCode[] = {0, 0, 0, 1};

// Usable end of a PSI section: what arrived, but never into the 4-byte CRC.
int sectionEnd(std::span<const std::uint8_t> section)
{
    // The length field counts what follows its own 3-byte header, CRC included, so the CRC starts
    // at 3 + length - 4 = length - 1. With a length of 13, entries must end by offset 12.
    const int length = (section[1] & 0x0F) << 8 | section[2];
    return std::min(static_cast<int>(section.size()), length - 1);
}

// The section behind the pointer field, or empty when the payload holds none.
std::span<const std::uint8_t> sectionOf(std::span<const std::uint8_t> payload)
{
    if (payload.empty())
        return {};
    // The pointer field gives the number of bytes between itself and the section, so 0 means the
    // section starts at offset 1.
    const std::size_t start = std::size_t{payload[0]} + 1;
    if (start >= payload.size())
        return {};
    return payload.subspan(start);
}

} // namespace

TSDemuxer::TSDemuxer(AccessUnitHandler onAccessUnit) : m_onAccessUnit(std::move(onAccessUnit))
{}

void TSDemuxer::push(const std::uint8_t* packet)
{
    const int pid = (packet[1] & 0x1F) << 8 | packet[2];
    const bool unitStart = packet[1] & 0x40;
    std::size_t start = 4;
    // The adaptation field's length byte does not count itself: a length of 7 puts the payload at
    // 12, and 183 gives 188, which leaves no payload.
    if (packet[3] & 0x20)
        start = 5 + std::size_t{packet[4]};
    if (!(packet[3] & 0x10) || start >= packetSize)
        return;
    const std::span<const std::uint8_t> payload(packet + start, packetSize - start);

    // A PID has 13 bits and so is never negative; the initial -1 in m_pmtPID and m_videoPID
    // matches no packet.
    if (pid == 0) {
        if (unitStart)
            parsePAT(payload);
    } else if (pid == m_pmtPID) {
        if (unitStart)
            parsePMT(payload);
    } else if (pid == m_videoPID) {
        if (unitStart) {
            if (!m_pes.empty())
                handlePES(m_pes);
            m_pes.assign(payload.begin(), payload.end());
        } else if (!m_pes.empty()) {
            m_pes.insert(m_pes.end(), payload.begin(), payload.end());
            // Emptying the buffer also makes the remaining continuation packets fall through, so
            // collection resumes only at the next unit start.
            if (m_pes.size() > maxPES)
                m_pes.clear();
        }
    }
}

void TSDemuxer::parsePAT(std::span<const std::uint8_t> payload)
{
    const auto section = sectionOf(payload);
    // Eight header bytes plus one 4-byte program entry.
    if (section.size() < 12 || section[0] != 0x00)
        return;
    const int end = sectionEnd(section);
    for (int j = 8; j + 4 <= end; j += 4) {
        const int program = section[j] << 8 | section[j + 1];
        // Program number 0 points to the network information table, not to a PMT.
        if (program != 0) {
            m_pmtPID = (section[j + 2] & 0x1F) << 8 | section[j + 3];
            return;
        }
    }
}

void TSDemuxer::parsePMT(std::span<const std::uint8_t> payload)
{
    const auto section = sectionOf(payload);
    if (section.size() < 12 || section[0] != 0x02)
        return;
    const int end = sectionEnd(section);
    // Stream entries begin after the 12 fixed bytes and the program descriptors, whose length is
    // in the low 12 bits here.
    int pos = 12 + ((section[10] & 0x0F) << 8 | section[11]);
    while (pos + 5 <= end) {
        if (section[pos] == 0x1B) {
            m_videoPID = (section[pos + 1] & 0x1F) << 8 | section[pos + 2];
            return;
        }
        // Each entry is 5 bytes plus its own descriptors.
        pos += 5 + ((section[pos + 3] & 0x0F) << 8 | section[pos + 4]);
    }
}

void TSDemuxer::handlePES(std::span<const std::uint8_t> pes)
{
    if (pes.size() < 10 || pes[0] != 0 || pes[1] != 0 || pes[2] != 1)
        return;
    const std::size_t headerLength = pes[8];
    // The optional header's length byte sits at offset 8, so the video data starts at 9 +
    // headerLength; a PES with nothing behind it is skipped.
    if (9 + headerLength >= pes.size())
        return;

    m_accessUnit.clear();
    bool keyframe = false;
    for (const auto nal : splitNALs(pes.subspan(9 + headerLength))) {
        // splitNALs() returns no empty units, so the header byte exists.
        const int type = nal[0] & 0x1F;
        if (type == nalAUD)
            continue;
        if (type == nalIDR || (type == nalSEI && hasRecoveryPoint(nal)))
            keyframe = true;
        if (type == nalSPS || type == nalPPS) {
            auto& stored = type == nalSPS ? m_sps : m_pps;
            if (!std::ranges::equal(stored, nal))
                stored.assign(nal.begin(), nal.end());
            continue;
        }
        m_accessUnit.insert(m_accessUnit.end(), std::begin(startCode), std::end(startCode));
        m_accessUnit.insert(m_accessUnit.end(), nal.begin(), nal.end());
    }
    // A PES with nothing but delimiters and parameter sets makes no call, yet its sets are kept
    // for later units.
    if (m_accessUnit.empty() || !m_onAccessUnit)
        return;
    m_onAccessUnit(AccessUnit{m_sps, m_pps, m_accessUnit, keyframe});
}

bool TSDemuxer::hasRecoveryPoint(std::span<const std::uint8_t> sei)
{
    // Message sizes count the payload without emulation-prevention bytes (00 00 03).
    std::vector<std::uint8_t> rbsp;
    rbsp.reserve(sei.size());
    int zeros = 0;
    for (std::size_t i = 1; i < sei.size(); ++i) {
        const std::uint8_t b = sei[i];
        // Only a 3 after two zeros is dropped: 00 00 03 01 becomes 00 00 01.
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = b == 0 ? zeros + 1 : 0;
        rbsp.push_back(b);
    }
    // Each message: type and size, each a run of 0xFF bytes plus a last byte, then the payload. The
    // last byte of the unit holds the trailing bits.
    std::size_t pos = 0;
    // FF 05 reads as 255 + 5 = 260. Returns false if the bytes run out before a final non-FF byte.
    auto readNumber = [&](std::size_t& value) {
        value = 0;
        while (pos < rbsp.size() && rbsp[pos] == 0xFF) {
            value += 255;
            ++pos;
        }
        if (pos >= rbsp.size())
            return false;
        value += rbsp[pos++];
        return true;
    };
    while (pos + 1 < rbsp.size()) {
        std::size_t type = 0;
        std::size_t size = 0;
        if (!readNumber(type) || !readNumber(size))
            return false;
        if (type == seiRecoveryPoint)
            return true;
        // A size that reaches past the end simply ends the loop.
        pos += size;
    }
    return false;
}

std::vector<std::span<const std::uint8_t>> TSDemuxer::splitNALs(std::span<const std::uint8_t> data)
{
    std::vector<std::size_t> starts;
    const std::uint8_t* const base = data.data();
    const std::size_t size = data.size();
    // Look for the 0x01 of each 00 00 01; a start code never overlaps the previous one.
    std::size_t i = 0;
    while (size >= 3 && i + 3 <= size) {
        const void* hit = std::memchr(base + i + 2, 0x01, size - i - 2);
        if (!hit)
            break;
        const std::size_t one = static_cast<const std::uint8_t*>(hit) - base;
        if (base[one - 1] == 0 && base[one - 2] == 0) {
            starts.push_back(one + 1);
            i = one + 1;
        } else {
            // The next search starts at i + 2, just behind the rejected 0x01, so the scan moves
            // forward.
            i = one - 1;
        }
    }

    std::vector<std::span<const std::uint8_t>> units;
    units.reserve(starts.size());
    for (std::size_t k = 0; k < starts.size(); ++k) {
        const std::size_t begin = starts[k];
        // The next unit's start minus 3 is where its 00 00 01 begins. Trimming zeros also removes
        // the extra zero of a 4-byte start code: in 00 00 00 01 65 88 00 00 00 01 41 the first
        // unit runs from 4 to 7, then shrinks to 65 88.
        std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 3 : size;
        while (end > begin && base[end - 1] == 0)
            --end;
        if (end > begin)
            units.push_back(data.subspan(begin, end - begin));
    }
    return units;
}

} // namespace zf
