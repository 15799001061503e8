/*
 * Checks how a raw byte stream is cut into 188-byte transport packets and how a clock reference is
 * read from one packet. The cutting tests feed chunks to a TSPacketSync, which appends finished
 * packets to the caller's vector and keeps the unfinished rest as its carry for the next call.
 * Fixed cases pin the result of each call, and a random run compares chunked feeding with a single
 * scan. The clock test patches header bytes of a built packet and reads it back with tsPacketPCR.
 */
#include "PacingPackets.h"
#include "video/TSPacket.h"
#include "video/TSPacketSync.h"

#include <gtest/gtest.h>
#include <random>

using namespace zf;
using zf::test::pacingBytes;
using zf::test::pacingPacket;
using zf::test::pacingTag;

namespace {

QByteArray filler(int n, char byte = 0x00)
{
    return QByteArray(n, byte);
}

// One feed() call. Steps of a case build on each other, since the carry left by one is the start
// of the next.
struct SyncStep {
    QByteArray chunk;
    std::vector<std::uint32_t> tags; // tags of the packets this call yields
    std::size_t carry;               // carry left after the call
};

struct SyncCase {
    const char* name;
    std::vector<SyncStep> steps;
};

std::vector<SyncCase> syncCases()
{
    const QByteArray a = pacingBytes({pacingPacket(1)});
    const QByteArray b = pacingBytes({pacingPacket(2)});
    const QByteArray c = pacingBytes({pacingPacket(3)});
    const QByteArray abc = a + b + c;
    // Fewer than 188 bytes are kept whole, even without a sync byte, so ten zero bytes give a
    // carry of 10. In the stray case 1 + 50 + 188 = 239 bytes arrive, one packet takes 188 and 51
    // remain.
    return {
        {"packet split 100 + 88", {{a.left(100), {}, 100}, {a.mid(100), {1}, 0}}},
        {"two bytes before the sync byte are dropped", {{QByteArray("\x01\x02", 2) + a, {1}, 0}}},
        {"odd chunk sizes",
         {{abc.left(1), {}, 1},
          {abc.mid(1, 187), {1}, 0},
          {abc.mid(188, 200), {2}, 12},
          {abc.mid(388), {3}, 0}}},
        {"empty call keeps the carry", {{a.left(50), {}, 50}, {{}, {}, 50}, {a.mid(50), {1}, 0}}},
        {"garbage carried, then packets", {{filler(10), {}, 10}, {a + b, {1, 2}, 0}}},
        {"187 garbage bytes then a packet", {{filler(187) + a, {1}, 0}}},
        // Accepted on its first byte alone: a stray 0x47 swallows the start of the next packet.
        {"stray sync byte is taken as a packet",
         {{QByteArray(1, 0x47) + filler(50) + a, {0xFFFFFFFF}, 51}}},
        {"tail shorter than a packet is kept", {{a + b.left(187), {1}, 187}, {b.mid(187), {2}, 0}}},
    };
}

} // namespace

TEST(PipelinePacketTest, SyncCutsPacketsAndCarriesTheRest)
{
    for (const SyncCase& tc : syncCases()) {
        SCOPED_TRACE(tc.name);
        TSPacketSync sync;
        int stepNo = 0;
        for (const SyncStep& step : tc.steps) {
            SCOPED_TRACE(stepNo++);
            // Fresh for each step because feed() appends; a shared vector would repeat the tags of
            // earlier steps.
            std::vector<TSPacket> out;
            sync.feed(reinterpret_cast<const std::uint8_t*>(step.chunk.constData()),
                      std::size_t(step.chunk.size()), out);
            std::vector<std::uint32_t> tags;
            for (const TSPacket& p : out) {
                EXPECT_EQ(p[0], kTSSyncByte);
                tags.push_back(pacingTag(p.data()));
            }
            EXPECT_EQ(tags, step.tags);
            EXPECT_EQ(sync.carry().size(), step.carry);
        }
    }
}

// Chunking never changes the result: random bytes fed in random pieces give exactly the packets
// of one scan over the whole input.
TEST(PipelinePacketTest, SyncOfRandomBytesMatchesOneWholeScan)
{
    std::mt19937 rng(1234);
    std::vector<std::uint8_t> input(1 << 20);
    for (auto& byte : input) {
        // Plenty of sync bytes so that packets are found everywhere.
        const auto r = rng();
        byte = (r % 11 == 0) ? kTSSyncByte : std::uint8_t(r >> 8);
    }

    std::vector<TSPacket> whole;
    // The reference scan jumps a whole packet after a match and one byte otherwise. It stops when
    // fewer than 188 bytes remain, matching the tail that the chunked run leaves in its carry.
    for (std::size_t i = 0; i + kTSPacketSize <= input.size();) {
        if (input[i] == kTSSyncByte) {
            TSPacket p;
            std::copy_n(input.begin() + std::ptrdiff_t(i), kTSPacketSize, p.begin());
            whole.push_back(p);
            i += kTSPacketSize;
        } else {
            ++i;
        }
    }

    TSPacketSync sync;
    std::vector<TSPacket> chunked;
    std::size_t pos = 0;
    while (pos < input.size()) {
        // Draws 0 to 699 bytes, so empty calls and calls completing several packets both occur;
        // the minimum keeps the last piece inside the input.
        const std::size_t n = std::min<std::size_t>(rng() % 700, input.size() - pos);
        sync.feed(input.data() + pos, n, chunked);
        ASSERT_LT(sync.carry().size(), kTSPacketSize);
        pos += n;
    }
    // Keeps the comparison below from passing on two empty or nearly empty lists.
    EXPECT_GT(whole.size(), 1000u);
    EXPECT_EQ(chunked, whole);
}

namespace {

struct PcrCase {
    const char* name;
    std::uint8_t flags3;   // byte 3 (adaptation/payload bits)
    std::uint8_t afLength; // byte 4
    std::uint8_t afFlags;  // byte 5
    std::optional<std::uint64_t> written;
    std::optional<std::uint64_t> expected;
};

} // namespace

TEST(PipelinePacketTest, ProgramClockReference)
{
    // A PCR is a 33-bit base times 300 plus an extension of 0 to 299, so the largest is
    // 2,576,980,377,599.
    const std::uint64_t maxPCR = ((std::uint64_t(1) << 33) - 1) * 300 + 299;
    const PcrCase cases[] = {
        {"one second", 0x30, 7, 0x10, 27'000'000, 27'000'000},
        {"extension bits", 0x30, 7, 0x10, 5 * 300 + 299, 5 * 300 + 299},
        {"largest value", 0x30, 7, 0x10, maxPCR, maxPCR},
        {"adaptation only, no payload", 0x20, 7, 0x10, 123'456'789, 123'456'789},
        {"longest adaptation field", 0x30, 183, 0x10, 42, 42},
        {"huge adaptation length", 0x30, 255, 0x10, 42, 42},
        {"adaptation length 6", 0x30, 6, 0x10, 27'000'000, std::nullopt},
        {"PCR flag clear", 0x30, 7, 0x00, 27'000'000, std::nullopt},
        {"no adaptation field", 0x10, 7, 0x10, 27'000'000, std::nullopt},
        {"other flags only", 0x30, 7, 0xEF, 27'000'000, std::nullopt},
    };
    for (const PcrCase& tc : cases) {
        SCOPED_TRACE(tc.name);
        TSPacket p = pacingPacket(0, tc.written);
        // Patched after the packet is built, so the header alone decides whether the clock value
        // counts. The field needs length 7, one flags byte plus six PCR bytes, which is why 6
        // yields nothing.
        p[3] = tc.flags3;
        p[4] = tc.afLength;
        p[5] = tc.afFlags;
        EXPECT_EQ(tsPacketPCR(p.data()), tc.expected);
    }
}
