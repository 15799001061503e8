/*
 * Builds transport stream packets byte by byte and checks what a TSDemuxer makes of them: PMT and
 * video PIDs, assembled PES data, stored parameter sets and delivered access units. Tables go in
 * first, because the demuxer learns the PMT PID from the PAT and the video PID from the PMT. A
 * unit is handed to the callback when the next unit start arrives on the video PID, so a closing
 * pesStart packet follows the data under test. Recorded streams and random packets then take the
 * same path through push().
 */
#include "DecodeStreams.h"
#include "TestSupport.h"
#include "video/TSDemuxer.h"

#include <gtest/gtest.h>
#include <optional>
#include <random>

using namespace zf;
using namespace zf::test;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One stream entry for pmtSection. infoLength is the number of descriptor bytes behind the five
// fixed ones, so an entry takes 5 + infoLength bytes.
struct Stream {
    int type;
    int pid;
    int infoLength = 0;
};

// A PAT section; `length` overrides the section length field.
QByteArray patSection(const std::vector<std::pair<int, int>>& programs,
                      std::optional<int> length = {})
{
    // The length counts what follows the length field: 5 fixed bytes, 4 for each program and 4 of
    // CRC. One program gives 13, and 16 bytes for the whole section.
    const int l = length.value_or(9 + 4 * int(programs.size()));
    QByteArray s;
    s += char(0x00);
    // The length has 12 bits, the top four sharing a byte with the flag bits. An override of 0xFFF
    // is written as BF FF.
    s += char(0xB0 | ((l >> 8) & 0x0F));
    s += char(l & 0xFF);
    // The size has to be given because the literal contains zero bytes; without it the array would
    // end at the first one.
    s += QByteArray("\x00\x01\xC1\x00\x00", 5);
    for (const auto& [program, pid] : programs) {
        s += char(program >> 8);
        s += char(program & 0xFF);
        // A PID has 13 bits and the three bits above it are reserved ones, so 0x1000 is written as
        // F0 00.
        s += char(0xE0 | (pid >> 8));
        s += char(pid & 0xFF);
    }
    s += QByteArray(4, char(0xAB)); // CRC, never checked
    return s;
}

// Builds a PMT section whose stated length and table id may contradict its content. `length`
// changes only the length field; the bytes that follow stay the same.
QByteArray pmtSection(const std::vector<Stream>& streams, int programInfoLength = 0,
                      std::optional<int> length = {}, char tableId = 0x02)
{
    // Nine bytes stand between the length field and the program descriptors: seven from the
    // literal below and two for programInfoLength. With 4 of CRC, one stream without descriptors
    // gives 18, so the section has 21 bytes.
    int body = 9 + programInfoLength + 4;
    for (const auto& st : streams)
        body += 5 + st.infoLength;
    const int l = length.value_or(body);
    QByteArray s;
    s += tableId;
    s += char(0xB0 | ((l >> 8) & 0x0F));
    s += char(l & 0xFF);
    // The closing E1 00 names 0x100 as the PCR PID, whichever streams are listed.
    s += QByteArray("\x00\x01\xC1\x00\x00\xE1\x00", 7);
    s += char(0xF0 | (programInfoLength >> 8));
    s += char(programInfoLength & 0xFF);
    s += QByteArray(programInfoLength, char(0x05));
    for (const auto& st : streams) {
        s += char(st.type);
        s += char(0xE0 | (st.pid >> 8));
        s += char(st.pid & 0xFF);
        s += char(0xF0 | (st.infoLength >> 8));
        s += char(st.infoLength & 0xFF);
        s += QByteArray(st.infoLength, char(0x0A));
    }
    s += QByteArray(4, char(0xAB));
    return s;
}

// The raw pointer carries no size, so the length is checked before the demuxer reads from it. A
// failed ASSERT_EQ leaves only this helper: the packet is skipped and the calling test goes on.
void push(TSDemuxer& demux, const QByteArray& packet)
{
    ASSERT_EQ(packet.size(), tsPacketSize);
    demux.push(reinterpret_cast<const std::uint8_t*>(packet.constData()));
}

struct Collected {
    std::vector<Bytes> units;
    std::vector<Bytes> sps;
    std::vector<Bytes> pps;
    std::vector<int> keyframes; // indices of the units marked as keyframes
};

// The callback keeps a reference to `out`, so the Collected must outlive the demuxer. Callers
// declare it first for that reason.
TSDemuxer collecting(Collected& out)
{
    return TSDemuxer([&out](const TSDemuxer::AccessUnit& au) {
        // Runs before the unit is appended, so size() is the index this unit is about to get.
        if (au.keyframe)
            out.keyframes.push_back(int(out.units.size()));
        out.units.emplace_back(au.data.begin(), au.data.end());
        out.sps.emplace_back(au.sps.begin(), au.sps.end());
        out.pps.emplace_back(au.pps.begin(), au.pps.end());
    });
}

// Demuxer that already knows PMT PID 0x1000 and video PID 0x100.
void learnTables(TSDemuxer& demux)
{
    // The PAT has to go first: until it is read, PID 0x1000 means nothing to the demuxer and the
    // PMT would be passed over.
    push(demux, tsPacket(0, true, psiPayload(patSection({{1, 0x1000}}))));
    push(demux, tsPacket(0x1000, true, psiPayload(pmtSection({{0x1B, 0x100}}))));
    ASSERT_EQ(demux.videoPID(), 0x100);
}

// A video PES header of 9 + headerDataLength bytes. Its packet length field is 0, which leaves the
// end open, so the PES runs until the next unit start.
QByteArray pesHeader(int headerDataLength = 0)
{
    QByteArray h("\x00\x00\x01\xE0\x00\x00\x80\x00", 8);
    h += char(headerDataLength);
    h += QByteArray(headerDataLength, char(0xFF));
    return h;
}

Bytes bytes(const QByteArray& a)
{
    return Bytes(a.begin(), a.end());
}

// One packet opening a video PES that holds exactly `pes` (an adaptation field takes the rest).
QByteArray pesPacket(const QByteArray& pes)
{
    // An adaptation field costs one length byte besides its content, hence the - 1. A PES of 34
    // bytes leaves 150 spare: one length byte and 149 of content. One spare byte becomes a field
    // of length 0, and none means no field at all (-1).
    const int spare = 184 - int(pes.size());
    return tsPacket(0x100, true, pes, spare > 0 ? spare - 1 : -1);
}

} // namespace

// --- PAT -----------------------------------------------------------------------------------------

struct PATCase {
    const char* name;
    QByteArray payload;
    bool unitStart;
    // -1 stands for no PMT PID learned.
    int expectedPMT;
};

class DemuxPAT : public testing::TestWithParam<PATCase> {};

TEST_P(DemuxPAT, FindsFirstProgramsPMT)
{
    TSDemuxer demux;
    push(demux, tsPacket(0, GetParam().unitStart, GetParam().payload));
    EXPECT_EQ(demux.pmtPID(), GetParam().expectedPMT);
}

// Program 0 points at the network table rather than a PMT, so it is passed over even when listed
// first. The pointer field tells how many bytes to skip before the section: 03 skips AA BB CC,
// while C0 (192) reaches beyond the 184 payload bytes. With a length of 8 the section ends at byte
// 11, but its only entry fills bytes 8 to 11 and would need it to end at 12 or later.
INSTANTIATE_TEST_SUITE_P(
    Cases, DemuxPAT,
    testing::Values(
        PATCase{"single", psiPayload(patSection({{1, 0x1000}})), true, 0x1000},
        PATCase{"networkFirst", psiPayload(patSection({{0, 0x0010}, {1, 0x1000}})), true, 0x1000},
        PATCase{"firstProgramWins", psiPayload(patSection({{3, 0x0200}, {1, 0x1000}})), true,
                0x200},
        PATCase{"onlyNetwork", psiPayload(patSection({{0, 0x0010}})), true, -1},
        PATCase{"pointerField", QByteArray("\x03\xAA\xBB\xCC", 4) + patSection({{1, 0x0777}}), true,
                0x777},
        PATCase{"pointerPastEnd", QByteArray(1, char(0xC0)) + patSection({{1, 0x1000}}), true, -1},
        // Length too short to reach the entry (its end lands inside the entry).
        PATCase{"lengthCutsEntry", psiPayload(patSection({{1, 0x1000}}, 8)), true, -1},
        PATCase{"lengthZero", psiPayload(patSection({{1, 0x1000}}, 0)), true, -1},
        // A huge length is bounded by the bytes that arrived.
        PATCase{"lengthHuge", psiPayload(patSection({{1, 0x1000}}, 0xFFF)), true, 0x1000},
        PATCase{"wrongTableId", psiPayload(QByteArray(1, 0x02) + patSection({{1, 0x1000}}).mid(1)),
                true, -1},
        PATCase{"noUnitStart", psiPayload(patSection({{1, 0x1000}})), false, -1},
        PATCase{"empty", QByteArray(), true, -1}),
    [](const auto& row) { return row.param.name; });

TEST(DemuxTables, PATWithoutPayloadOrBeyondPacketIsIgnored)
{
    TSDemuxer demux;
    QByteArray p = tsPacket(0, true, psiPayload(patSection({{1, 0x1000}})));
    p[3] = char(0x20); // adaptation only, no payload
    push(demux, p);
    EXPECT_EQ(demux.pmtPID(), -1);

    // Adaptation field length 183 leaves no payload byte; 255 points far past the packet.
    for (const int length : {183, 255}) {
        // Starts from a packet with an adaptation field, then overwrites the control bits, the
        // field length and what follows.
        QByteArray q = tsPacket(0, true, {}, 0);
        q[3] = char(0x30);
        q[4] = char(length);
        // Twelve bytes replace twelve, so the packet keeps the size that push() insists on. They
        // look like a pointer field and the start of a PAT, but lie within the stated adaptation
        // field and must not be read as payload. With length 183 the payload would begin at 4 + 1
        // + 183 = 188, the end of the packet.
        q.replace(5, 12, QByteArray(1, 0) + patSection({{1, 0x1000}}).left(11));
        push(demux, q);
        EXPECT_EQ(demux.pmtPID(), -1) << length;
    }
}

// --- PMT -----------------------------------------------------------------------------------------

struct PMTCase {
    const char* name;
    QByteArray payload;
    int expectedVideo;
};

class DemuxPMT : public testing::TestWithParam<PMTCase> {};

TEST_P(DemuxPMT, FindsH264Stream)
{
    TSDemuxer demux;
    // The PMT PID is known only from a PAT, so without this packet the PMT under test would be
    // ignored and the cases expecting -1 would pass for the wrong reason.
    push(demux, tsPacket(0, true, psiPayload(patSection({{1, 0x1000}}))));
    push(demux, tsPacket(0x1000, true, GetParam().payload));
    EXPECT_EQ(demux.videoPID(), GetParam().expectedVideo);
}

// Offsets into a section: program info length at 10, first stream entry at 12, its descriptor
// length at 15. A length of 13 + 5 ends the section at byte 21; without the 4 CRC bytes that is
// 17, just behind the first entry, so the H.264 entry is out of reach. Descriptors must be stepped
// over by their length: with 6 of them the second entry starts at 12 + 5 + 6 = 23.
INSTANTIATE_TEST_SUITE_P(
    Cases, DemuxPMT,
    testing::Values(
        PMTCase{"h264Only", psiPayload(pmtSection({{0x1B, 0x100}})), 0x100},
        PMTCase{"aacBeforeVideo", psiPayload(pmtSection({{0x0F, 0x101}, {0x1B, 0x100}})), 0x100},
        PMTCase{"aacWithDescriptors", psiPayload(pmtSection({{0x0F, 0x101, 6}, {0x1B, 0x102, 3}})),
                0x102},
        PMTCase{"programInfoSkipped", psiPayload(pmtSection({{0x1B, 0x1FF}}, 11)), 0x1FF},
        PMTCase{"noH264", psiPayload(pmtSection({{0x0F, 0x101}, {0x24, 0x102}})), -1},
        PMTCase{"lengthStopsBeforeVideo",
                psiPayload(pmtSection({{0x0F, 0x101}, {0x1B, 0x100}}, 0, 13 + 5)), -1},
        PMTCase{"lengthHuge", psiPayload(pmtSection({{0x0F, 0x101}, {0x1B, 0x100}}, 0, 0xFFF)),
                0x100},
        // A descriptor length that runs off the section ends the walk.
        PMTCase{"infoLengthHuge",
                psiPayload(pmtSection({{0x0F, 0x101}, {0x1B, 0x100}}).replace(15, 2, "\xFF\xFF")),
                -1},
        PMTCase{"programInfoHuge",
                psiPayload(pmtSection({{0x1B, 0x100}}).replace(10, 2, "\xFF\xFF")), -1},
        PMTCase{"wrongTableId", psiPayload(pmtSection({{0x1B, 0x100}}, 0, {}, 0x00)), -1},
        // The pointer field leaves 11 section bytes in the packet.
        PMTCase{"tooShort",
                QByteArray(1, char(172)) + QByteArray(172, 0) + pmtSection({{0x1B, 0x100}}), -1}),
    [](const auto& row) { return row.param.name; });

TEST(DemuxTables, TablesAreReadAgainEachTime)
{
    TSDemuxer demux;
    learnTables(demux);
    // A PMT without H.264 leaves the video PID; a new one moves it.
    push(demux, tsPacket(0x1000, true, psiPayload(pmtSection({{0x0F, 0x101}}))));
    // The stored PID is replaced only when an H.264 entry is found, not cleared beforehand.
    EXPECT_EQ(demux.videoPID(), 0x100);
    // An open PES survives a change of the video PID.
    push(demux, pesStart(0x100));
    // A whole payload is buffered, PES header included; nothing is parsed until the PES is
    // complete.
    ASSERT_EQ(demux.pesSize(), 184u);
    push(demux, tsPacket(0x1000, true, psiPayload(pmtSection({{0x1B, 0x200}}))));
    EXPECT_EQ(demux.videoPID(), 0x200);
    EXPECT_EQ(demux.pesSize(), 184u);
    push(demux, tsPacket(0, true, psiPayload(patSection({{1, 0x1001}}))));
    EXPECT_EQ(demux.pmtPID(), 0x1001);
    // The old PMT PID is now just another stream.
    push(demux, tsPacket(0x1000, true, psiPayload(pmtSection({{0x1B, 0x300}}))));
    // A new PAT moves the PMT PID but leaves the video PID alone: 0x200 stays until a PMT on
    // 0x1001 names another.
    EXPECT_EQ(demux.videoPID(), 0x200);
}

// --- PES assembly --------------------------------------------------------------------------------

TEST(DemuxPES, AssemblesFromUnitStartToNextUnitStart)
{
    Collected got;
    TSDemuxer demux = collecting(got);
    learnTables(demux);
    const QByteArray params = QByteArray("\x00\x00\x00\x01\x67\x42\x00\x1E", 8) +
                              QByteArray("\x00\x00\x00\x01\x68\xCE\x38\x80", 8);

    // Continuation before any unit start: dropped.
    push(demux, tsPacket(0x100, false, QByteArray("\x00\x00\x01\x65\x11", 5)));
    // Without a unit start there is no PES header to parse, so the bytes can't be kept for later.
    EXPECT_EQ(demux.pesSize(), 0u);

    // A PES spread over three packets (the middle one padded by an adaptation field).
    const QByteArray slice = QByteArray("\x00\x00\x01\x65", 4) + QByteArray(300, char(0x5A));
    const QByteArray es = params + slice;
    // 14 bytes of header, 16 of parameter sets and 304 of slice make 334. The packets below carry
    // 184, 100 and the last 50 of them.
    const QByteArray pes = pesHeader(5) + es;
    push(demux, tsPacket(0x100, true, pes.left(184)));
    // 83 bytes of adaptation content and their length byte leave room for exactly 100 payload
    // bytes.
    push(demux, tsPacket(0x100, false, pes.mid(184, 100), 184 - 100 - 1));
    push(demux, tsPacket(0x100, false, pes.mid(284, 184)));
    // Padding of the last packet is part of the PES; it is 0xFF, so the slice just grows.
    EXPECT_TRUE(got.units.empty());
    EXPECT_EQ(demux.pesSize(), 184u + 100u + 184u);

    // Other PIDs are ignored in between.
    push(demux, tsPacket(0x101, true, pesHeader() + QByteArray("\x00\x00\x01\x65", 4)));
    // This unit start closes the PES and delivers it; until here the callback has not run.
    push(demux, pesStart(0x100));
    ASSERT_EQ(got.units.size(), 1u);
    EXPECT_EQ(got.sps[0], bytes(QByteArray("\x67\x42\x00\x1E", 4)));
    EXPECT_EQ(got.pps[0], bytes(QByteArray("\xCE\x38\x80", 3).prepend('\x68')));
    const Bytes& unit = got.units[0];
    ASSERT_GE(unit.size(), 5u + 300u);
    // The slice went in behind a three-byte start code and comes out behind a four-byte one.
    EXPECT_EQ(Bytes(unit.begin(), unit.begin() + 5), bytes(QByteArray("\x00\x00\x00\x01\x65", 5)));
    // The last term is the padding: 468 bytes buffered, less 14 of header and 320 of stream,
    // leaves 134. The parameter sets are handed over separately and don't count, so the unit has
    // 439 bytes.
    EXPECT_EQ(unit.size(), 4u + 1u + 300u + (184u + 100u + 184u - 14u - es.size()));
}

TEST(DemuxPES, CapAtFourMillionBytes)
{
    // payload bytes per packet: 184, or less behind an adaptation field.
    for (const std::size_t total : {TSDemuxer::maxPES, TSDemuxer::maxPES + 1}) {
        Collected got;
        TSDemuxer demux = collecting(got);
        learnTables(demux);
        const QByteArray head = pesHeader() + QByteArray("\x00\x00\x01\x65", 4);
        push(demux, tsPacket(0x100, true, head + QByteArray(184 - head.size(), char(0x77))));
        std::size_t size = 184;
        while (size < total) {
            // Full packets until the remainder, which an adaptation field trims to the exact byte.
            // A remainder of 24 takes a field of length 159.
            const std::size_t chunk = std::min<std::size_t>(184, total - size);
            const int adaptation = chunk == 184 ? -1 : int(184 - chunk - 1);
            push(demux,
                 tsPacket(0x100, false, QByteArray(qsizetype(chunk), char(0x77)), adaptation));
            size += chunk;
        }
        // The limit itself is still allowed. One byte more discards the whole PES instead of
        // cutting it, so the size falls back to 0.
        EXPECT_EQ(demux.pesSize(), total == TSDemuxer::maxPES ? total : 0u);
        push(demux, pesStart(0x100));
        if (total == TSDemuxer::maxPES) {
            ASSERT_EQ(got.units.size(), 1u);
            // The 9-byte PES header and the three-byte start code are gone, and a four-byte start
            // code is added.
            EXPECT_EQ(got.units[0].size(), 4u + (total - 9 - 3));
        } else {
            // After the overflow, the next unit start must not deliver a shortened picture.
            EXPECT_TRUE(got.units.empty());
        }
    }
}

struct PESCase {
    const char* name;
    QByteArray pes;
    std::vector<QByteArray> expectedUnits; // Annex-B, as handed on
    QByteArray expectedSPS;
    QByteArray expectedPPS;
};

class DemuxPESContent : public testing::TestWithParam<PESCase> {};

TEST_P(DemuxPESContent, SplitsIntoParameterSetsAndAccessUnit)
{
    Collected got;
    TSDemuxer demux = collecting(got);
    learnTables(demux);
    push(demux, pesPacket(GetParam().pes));
    // Closes the PES under test. Its own content stays open and reaches no check.
    push(demux, pesStart(0x100));
    std::vector<Bytes> expected;
    for (const auto& u : GetParam().expectedUnits)
        expected.push_back(bytes(u));
    EXPECT_EQ(got.units, expected);
    // Asks the demuxer rather than the callback, because a PES with nothing but parameter sets
    // delivers no unit and still has to store them.
    EXPECT_EQ(demux.sps(), bytes(GetParam().expectedSPS));
    EXPECT_EQ(demux.pps(), bytes(GetParam().expectedPPS));
}

namespace {
// These arrays need explicit sizes: a literal with zero bytes would otherwise be cut at the first
// one.
const QByteArray sc4("\x00\x00\x00\x01", 4);
const QByteArray sc3("\x00\x00\x01", 3);
const QByteArray aud("\x09\xF0", 2);
const QByteArray sps("\x67\x64\x00\x1F\xAC", 5);
const QByteArray pps("\x68\xEE\x3C\xB0", 4);
const QByteArray idr("\x65\x88\x84\x00\x21", 5);
const QByteArray sei("\x06\x05\x01\x80", 4);
} // namespace

// Parameter sets and the access unit delimiter are left out of the unit, while SEI and slice stay,
// each behind a four-byte start code. A header data length of FF puts the stream at 9 + 255 = 264,
// past the packet's 184 payload bytes. Nine bytes are a complete header with no stream behind it.
// In all three malformed cases neither a unit nor a parameter set may come out.
INSTANTIATE_TEST_SUITE_P(
    Cases, DemuxPESContent,
    testing::Values(
        PESCase{
            "spsPpsIdr", pesHeader() + sc4 + sps + sc4 + pps + sc3 + idr, {sc4 + idr}, sps, pps},
        PESCase{"audAndSeiWithHeaderData",
                pesHeader(10) + sc4 + aud + sc4 + sps + sc4 + pps + sc3 + sei + sc3 + idr,
                {sc4 + sei + sc4 + idr},
                sps,
                pps},
        PESCase{"onlyParameterSets", pesHeader() + sc4 + sps + sc4 + pps, {}, sps, pps},
        PESCase{"noStartCodePrefix",
                QByteArray("\x00\x01\x01\xE0\x00\x00\x80\x00\x00", 9) + sc4 + sps,
                {},
                {},
                {}},
        PESCase{"headerLengthPastEnd",
                QByteArray("\x00\x00\x01\xE0\x00\x00\x80\x00", 8) + char(0xFF) + sc4 + sps,
                {},
                {},
                {}},
        PESCase{"tooShort", QByteArray("\x00\x00\x01\xE0\x00\x00\x80\x00\x00", 9), {}, {}, {}}),
    [](const auto& row) { return row.param.name; });

TEST(DemuxPES, ChangedParameterSetReplacesStoredOne)
{
    Collected got;
    TSDemuxer demux = collecting(got);
    learnTables(demux);
    const QByteArray sps2("\x67\x64\x00\x28\xAC", 5);
    push(demux, pesPacket(pesHeader() + sc4 + sps + sc4 + pps + sc4 + idr));
    // Brings a new SPS but no PPS, and closes the first PES. The second unit must therefore pair
    // sps2 with the PPS kept from the first.
    push(demux, pesPacket(pesHeader() + sc4 + sps2 + sc4 + idr));
    push(demux, pesStart(0x100));
    ASSERT_EQ(got.units.size(), 2u);
    EXPECT_EQ(got.sps[0], bytes(sps));
    EXPECT_EQ(got.sps[1], bytes(sps2));
    EXPECT_EQ(got.pps[1], bytes(pps));
}

// --- NAL splitting -------------------------------------------------------------------------------

struct SplitCase {
    const char* name;
    QByteArray data;
    std::vector<QByteArray> expected;
};

class SplitNALs : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitNALs, Splits)
{
    const auto& data = GetParam().data;
    const auto units = TSDemuxer::splitNALs(
        {reinterpret_cast<const std::uint8_t*>(data.constData()), std::size_t(data.size())});
    std::vector<Bytes> got;
    for (const auto u : units)
        got.emplace_back(u.begin(), u.end());
    std::vector<Bytes> expected;
    for (const auto& e : GetParam().expected)
        expected.push_back(bytes(e));
    EXPECT_EQ(got, expected);
}

// Zeros before a start code belong to no unit: they are padding or the first byte of a four-byte
// code. Units left empty by this are skipped, as are bytes before the first start code. 00 00 02
// is not a start code, so zeros inside a unit have to survive.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitNALs,
    testing::Values(SplitCase{"fourThenThree", sc4 + sps + sc4 + pps + sc3 + idr, {sps, pps, idr}},
                    SplitCase{"allThree", sc3 + sps + sc3 + idr, {sps, idr}},
                    SplitCase{"leadingGarbage", QByteArray("\x12\x34\x00", 3) + sc3 + idr, {idr}},
                    SplitCase{"trailingZeros",
                              sc3 + sps + QByteArray(5, 0) + sc3 + idr + QByteArray(3, 0),
                              {sps, idr}},
                    SplitCase{"emptyUnits", sc3 + sc3 + sc4 + QByteArray(4, 0) + sc3 + idr, {idr}},
                    SplitCase{"zeroInsideUnit",
                              sc3 + QByteArray("\x65\x00\x00\x02\x00\x05", 6),
                              {QByteArray("\x65\x00\x00\x02\x00\x05", 6)}},
                    SplitCase{"startCodeAtEnd", sc3 + idr + sc3, {idr}},
                    SplitCase{"noStartCode", QByteArray("\x65\x88\x84\x01\x01", 5), {}},
                    SplitCase{"twoBytes", QByteArray("\x00\x01", 2), {}},
                    SplitCase{"justStartCode", sc3, {}}, SplitCase{"empty", QByteArray(), {}}),
    [](const auto& row) { return row.param.name; });

// --- keyframes -----------------------------------------------------------------------------------

struct RecoveryCase {
    const char* name;
    QByteArray sei; // the whole SEI NAL unit, header byte first
    bool recoveryPoint;
};

class RecoveryPoint : public testing::TestWithParam<RecoveryCase> {};

TEST_P(RecoveryPoint, IsFoundAmongTheMessages)
{
    const QByteArray& sei = GetParam().sei;
    EXPECT_EQ(TSDemuxer::hasRecoveryPoint({reinterpret_cast<const std::uint8_t*>(sei.constData()),
                                           std::size_t(sei.size())}),
              GetParam().recoveryPoint);
}

// After the header byte each message is a type, a size and a payload. In 06 05 02 AA BB 06 01 84
// 80 the walk skips two bytes after type 5 and finds type 6; in 06 05 02 06 01 80 the same 06 is
// payload and doesn't count. In the escaped case, counting the 03 would end the payload one byte
// early, and 02 would be taken for the next type. FF means that the value goes on, so FF FF with
// nothing behind it has to stop at the end of the data.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecoveryPoint,
    testing::Values(
        RecoveryCase{"alone", QByteArray("\x06\x06\x01\x84\x80", 5), true},
        RecoveryCase{"afterUserData", QByteArray("\x06\x05\x02\xAA\xBB\x06\x01\x84\x80", 9), true},
        RecoveryCase{"userDataOnly", QByteArray("\x06\x05\x02\xAA\xBB\x80", 6), false},
        // A size of 255 + 10 is written as FF 0A.
        RecoveryCase{"afterLongMessage",
                     QByteArray("\x06\x05\xFF\x0A", 4) + QByteArray(265, char(0x11)) +
                         QByteArray("\x06\x01\x84\x80", 4),
                     true},
        // Sizes count the payload without the 03 that keeps 00 00 01 out of it.
        RecoveryCase{"escapedPayload",
                     QByteArray("\x06\x05\x04\x00\x00\x03\x01\x02\x06\x01\x84\x80", 12), true},
        RecoveryCase{"typeSixInsideAPayload", QByteArray("\x06\x05\x02\x06\x01\x80", 6), false},
        RecoveryCase{"truncated", QByteArray("\x06\x05", 2), false},
        RecoveryCase{"sizeRunsPastTheEnd", QByteArray("\x06\xFF\xFF", 3), false}),
    [](const auto& row) { return row.param.name; });

// Decoding can start at an IDR picture, or at a recovery point in a stream that refreshes its
// pictures gradually and sends no IDR after the first.
TEST(DemuxStream, MarksKeyframesOfRealStreams)
{
    // Each file is paired with the positions of its keyframes among the delivered units, counted
    // from 0.
    const std::pair<const char*, std::vector<int>> cases[] = {
        {"decode-320x240.ts", {0, 30}},
        // Units in decoding order, as ffmpeg's trace_headers shows them.
        {"decode-intra-refresh.ts", {0, 13, 29, 44}},
    };
    for (const auto& [file, keyframes] : cases) {
        SCOPED_TRACE(file);
        Collected got;
        TSDemuxer demux = collecting(got);
        forEachPacket(testData(file), [&](const std::uint8_t* p) { demux.push(p); });
        // The last picture has no successor in the file, so without this packet only 59 units
        // would arrive.
        push(demux, pesStart(demux.videoPID()));
        EXPECT_EQ(got.units.size(), 60u);
        EXPECT_EQ(got.keyframes, keyframes);
    }
}

// --- real stream and bad input -------------------------------------------------------------------

TEST(DemuxStream, RealStreamWithAudioListedFirst)
{
    Collected got;
    TSDemuxer demux = collecting(got);
    const QByteArray ts = testData("decode-aac-first.ts");
    forEachPacket(ts, [&](const std::uint8_t* p) { demux.push(p); });
    push(demux, pesStart(demux.videoPID()));
    EXPECT_EQ(demux.pmtPID(), 0x1000);
    EXPECT_EQ(demux.videoPID(), 0x101);
    // The unit count must match the frames that ffprobe finds, so a unit that is lost, split or
    // merged shows up here.
    EXPECT_EQ(int(got.units.size()), ffprobeFrameCount(ZF_TEST_DATA "/decode-aac-first.ts"));
    EXPECT_FALSE(demux.sps().empty());
    EXPECT_FALSE(demux.pps().empty());
}

TEST(DemuxStream, RandomPacketsNeitherCrashNorGrow)
{
    // A fixed seed repeats the same packets on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20261216);
    std::uniform_int_distribution<int> byte(0, 255);
    Collected got;
    TSDemuxer demux = collecting(got);
    std::size_t largest = 0;
    std::uint8_t packet[tsPacketSize];
    for (int n = 0; n < 200000; ++n) {
        for (auto& b : packet)
            b = std::uint8_t(byte(random));
        // The sync byte stays valid; otherwise nearly all packets would fail at their first byte.
        packet[0] = 0x47;
        // Steer a share of packets at the tables and the video so every path is reached.
        if (n % 4 == 0) {
            // Every 12th packet goes to the PAT. Of the other multiples of 4, those divisible by 8
            // go to the PMT PID once it is known, and the rest to the video PID: n = 0 is PAT, 4
            // is video, 8 is PMT. A video PID of -1 is masked to 0x1FFF below.
            const int pid = n % 12 == 0                         ? 0
                            : demux.pmtPID() >= 0 && n % 8 == 0 ? demux.pmtPID()
                                                                : demux.videoPID();
            // The top three bits stay random, among them the unit start flag, so PES data is both
            // opened and continued.
            packet[1] = std::uint8_t((packet[1] & 0xE0) | ((pid >> 8) & 0x1F));
            packet[2] = std::uint8_t(pid & 0xFF);
        }
        demux.push(packet);
        // Measured after each packet, because the buffer may be empty again by the end.
        largest = std::max(largest, demux.pesSize());
    }
    EXPECT_LE(largest, TSDemuxer::maxPES);
}
