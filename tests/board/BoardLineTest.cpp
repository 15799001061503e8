/*
 * Checks how one line of text from the board is read: first its kind, then the fields or the reply
 * it carries, and last whether it may be dropped. The tables pair a raw line with the expected
 * result, and a malformed reply gives an empty optional instead of a partly filled one. Status
 * lines go through two steps, from text to fields and from fields to CamStatus. The rules matter
 * to the board model, which matches replies against the settings it sent.
 */
#include "board/BoardLine.h"

#include "board/CamStatus.h"

#include <gtest/gtest.h>
#include <limits>

using namespace zf;
using Kind = BoardLine::Kind;

namespace {

// Some kinds need the whole line and others just its beginning. "ACK IMG 2" is no image
// acknowledgement, whereas "BOOTED" still counts as a boot line. For status and log lines the
// blank is part of the beginning: "S " is a status, "LOG" alone is not a log line.
struct KindCase {
    const char* line;
    Kind kind;
};

// Order matters: the first matching test decides, and every test is case-sensitive.
const KindCase kindCases[] = {
    {"S WIFI=1 CAM=1", Kind::status},
    {"S ", Kind::status},
    {"ACK IMG", Kind::ackImage},
    {"ACK IMG 2", Kind::other},
    {"SCREEN P", Kind::screen},
    {"SCREEN L", Kind::screen},
    {"SCREEN X", Kind::other},
    {"LAYOUTEL 0 CAM 0 0 10 10", Kind::layoutEcho},
    {"LAYOUTSELF 1", Kind::layoutEcho},
    {"LAYOUTNAME Helmet", Kind::layoutEcho},
    {"LAYOUTEND", Kind::layoutEcho},
    {"LAYOUTEND now", Kind::other},
    {"CFG SSID=GP 123", Kind::ssid},
    {"CFG SSID=", Kind::ssid},
    {"CFG GEN=AUTO CHIP=esp32s3", Kind::config},
    {"R SET 2 12 OK", Kind::numericReply},
    {"R CAM VV 0a OK", Kind::cameraReply},
    {"BOOT reason=PANIC", Kind::boot},
    {"BOOTED", Kind::boot},
    {"LOG wifi joined", Kind::log},
    {"LOG", Kind::other},
    {"s WIFI=1", Kind::other},
    {"cfg GEN=AUTO", Kind::other},
    {"hello from the board", Kind::other},
};

} // namespace

TEST(BoardLine, ClassifiesEveryLineByTheFirstMatchingTest)
{
    for (const auto& c : kindCases)
        EXPECT_EQ(BoardLine::classify(QString::fromUtf8(c.line)), c.kind) << c.line;
}

// Words are separated by blanks, with runs of them counting as one, and a word is split at its
// first equals sign, so X=a=b gives X the value "a=b". A word without a name, a value or an equals
// sign is skipped. When a name comes twice the last value wins. A tab does not separate words, so
// the last line yields no fields.
TEST(BoardLine, FieldRules)
{
    struct Case {
        const char* line;
        QHash<QString, QString> fields;
    };
    const Case cases[] = {
        {"S WIFI=1 CAM=0", {{"WIFI", "1"}, {"CAM", "0"}}},
        {"S  WIFI=1   MODE=VIDEO", {{"WIFI", "1"}, {"MODE", "VIDEO"}}},
        {"S X=a=b", {{"X", "a=b"}}},
        {"S MODE= =1 BARE WIFI=1", {{"WIFI", "1"}}},
        {"S REC=1 REC=0", {{"REC", "0"}}},
        {"CFG GEN=AUTO CHIP=esp32s3 BLE=1", {{"GEN", "AUTO"}, {"CHIP", "esp32s3"}, {"BLE", "1"}}},
        {"S\tWIFI=1", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoardLine::fields(QString::fromUtf8(c.line)), c.fields) << c.line;
}

// A flag is on just for the text "1"; "yes" counts as off, and so does a missing flag. A mode that
// is missing or empty becomes "?", and unknown names such as EXTRA leave the default status
// unchanged.
TEST(BoardLine, StatusFromFields)
{
    struct Case {
        const char* line;
        CamStatus status;
    };
    const Case cases[] = {
        {"S WIFI=1 CAM=1 REC=0 MODE=VIDEO LIVE=1 GEN=GPCONTROL",
         {true, true, false, QStringLiteral("VIDEO"), true}},
        {"S WIFI=yes CAM=1 REC=1", {false, true, true, QStringLiteral("?"), false}},
        {"S MODE= WIFI=1", {true, false, false, QStringLiteral("?"), false}},
        {"S  MODE=PHOTO", {false, false, false, QStringLiteral("PHOTO"), false}},
        {"S EXTRA=9", CamStatus{}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CamStatus::fromFields(BoardLine::fields(QString::fromUtf8(c.line))), c.status)
            << c.line;
}

// The first two words after SET must be whole numbers that fit 64 bits, so the largest qint64 is
// taken and the number one above it is not. Leading zeros are accepted: "02" reads as 2. The
// verdict has to be present, and anything but a capital OK means refused. Words after it are
// ignored.
TEST(BoardLine, NumericReplies)
{
    using R = BoardLine::NumericReply;
    struct Case {
        const char* line;
        std::optional<R> reply;
    };
    const Case cases[] = {
        {"R SET 2 12 OK", R{2, 12, true}},
        {"R SET 2 12 ERR", R{2, 12, false}},
        {"R SET  134   -1  OK", R{134, -1, true}},
        {"R SET 2 12 ok", R{2, 12, false}},
        {"R SET 02 12 OK extra", R{2, 12, true}},
        {"R SET 2 twelve OK", std::nullopt},
        {"R SET x 12 OK", std::nullopt},
        {"R SET 2 1.5 OK", std::nullopt},
        {"R SET 2 99999999999 OK", R{2, 99999999999, true}},
        {"R SET 3000000000 1 OK", R{3000000000, 1, true}},
        {"R SET 2 9223372036854775807 OK", R{2, std::numeric_limits<qint64>::max(), true}},
        {"R SET 2 -9223372036854775808 OK", R{2, std::numeric_limits<qint64>::min(), true}},
        {"R SET 2 9223372036854775808 OK", std::nullopt},
        {"R SET 2 12", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoardLine::numericReply(QString::fromUtf8(c.line)), c.reply) << c.line;
}

// The value is returned in lower case, so 0A reads as 0a and can be compared with what was sent.
// Any verdict but OK in this table means refused, and a missing one means no reply at all. The
// letters have to be ASCII: "ÄÖ" are capitals too but are rejected.
TEST(BoardLine, CameraReplies)
{
    using R = BoardLine::CameraReply;
    struct Case {
        const char* line;
        std::optional<R> reply;
    };
    const Case cases[] = {
        {"R CAM VV 0A OK", R{QStringLiteral("VV"), QStringLiteral("0a"), true}},
        {"R CAM VV 0a FAIL", R{QStringLiteral("VV"), QStringLiteral("0a"), false}},
        {"R CAM  FV  03  OK", R{QStringLiteral("FV"), QStringLiteral("03"), true}},
        {"R CAM VV 0a", std::nullopt},
        // A setting is two capital letters and one byte in two hex digits.
        {"R CAM vv 0a OK", std::nullopt},
        {"R CAM VVV 0a OK", std::nullopt},
        {"R CAM V1 0a OK", std::nullopt},
        {"R CAM ÄÖ 0a OK", std::nullopt},
        {"R CAM VV a OK", std::nullopt},
        {"R CAM VV 0g OK", std::nullopt},
        {"R CAM VV 00a OK", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoardLine::cameraReply(QString::fromUtf8(c.line)), c.reply) << c.line;
}

// Layout echoes and unrecognised text may be dropped as well. Answers to a command, configuration,
// screen and boot lines have to be kept, since losing one would leave a request unanswered or a
// restart unnoticed.
TEST(BoardLine, OnlyStatusAndLogLinesMayBeDropped)
{
    const struct {
        const char* line;
        bool droppable;
    } cases[] = {
        {"S WIFI=1 CAM=1", true},  {"LOG hello", true},        {"free text", true},
        {"LAYOUTEND", true},       {"ACK IMG", false},         {"SCREEN P", false},
        {"CFG SSID=cam", false},   {"CFG CHIP=esp32", false},  {"R SET 2 12 OK", false},
        {"R CAM VV 0a OK", false}, {"BOOT reason=WDT", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BoardLine::droppable(QString::fromUtf8(c.line)), c.droppable) << c.line;
}

// PANIC and anything beginning with WDT in this table read as a crash, in capitals only, so
// "panic" is reported as a plain start. Without "reason=" the whole line serves as the reason, as
// with BOOTLOADER.
TEST(BoardLine, BootReasonsAndTheirLogText)
{
    struct Case {
        const char* line;
        const char* text;
    };
    const Case cases[] = {
        {"BOOT reason=BROWNOUT",
         "Cam: board restarted — power dipped too low (brownout). Try a shorter/better USB "
         "cable, another USB port or a powered hub."},
        {"BOOT reason=PANIC", "Cam: board restarted — it crashed (PANIC)."},
        {"BOOT reason=WDT", "Cam: board restarted — it crashed (WDT)."},
        {"BOOT reason=WDT_TASK", "Cam: board restarted — it crashed (WDT_TASK)."},
        {"BOOT reason=WDT_INTERRUPT", "Cam: board restarted — it crashed (WDT_INTERRUPT)."},
        {"BOOT reason=POWERON", "Cam: board started (POWERON)"},
        {"BOOT reason=panic", "Cam: board started (panic)"},
        {"BOOT reason=", "Cam: board started ()"},
        {"BOOTLOADER", "Cam: board started (BOOTLOADER)"},
        {"BOOT reason=%1 %2", "Cam: board started (%1 %2)"},
    };
    for (const auto& c : cases) {
        const QString reason = BoardLine::bootReason(QString::fromUtf8(c.line));
        // The reason comes from the board and may contain place markers. "%1 %2" has to appear
        // literally, which would fail if the name and reason were filled in one after the other
        // with QString::arg.
        EXPECT_EQ(BoardLine::bootLogText(QStringLiteral("Cam"), reason), QString::fromUtf8(c.text))
            << c.line;
    }
}

// These words are a fixed spelling shared with the board's GEN= field, where GPCONTROL appears in
// the status lines above.
TEST(BoardLine, GenWords)
{
    EXPECT_EQ(BoardLine::genWord(GoProAPI::legacy), QStringLiteral("LEGACY"));
    EXPECT_EQ(BoardLine::genWord(GoProAPI::gpControl), QStringLiteral("GPCONTROL"));
    EXPECT_EQ(BoardLine::genWord(GoProAPI::openGoPro), QStringLiteral("OPENGOPRO"));
}
