// Long log lines are cut to the limit at the last character boundary before it, found over the
// whole line: no half flag, no emoji ending in a joiner, no letter without its marks.

#include "rig/LogLineCap.h"

#include <gtest/gtest.h>

using namespace zf;

namespace {

const QString ellipsis(QChar(0x2026));

QString fromUtf8(const char* text)
{
    return QString::fromUtf8(text);
}

QString as(qsizetype n)
{
    return QString(n, u'a');
}

QString units(const QString& text)
{
    QString out;
    for (const QChar c : text)
        out += QString::number(c.unicode(), 16) + u' ';
    return out;
}

struct Cut {
    const char* name;
    QString line;
    QString kept; // the line as the log keeps it
};

void PrintTo(const Cut& cut, std::ostream* os)
{
    *os << cut.name;
}

// One more unit than fits before the ellipsis (999 of 1,000): what stands at 999 decides.
constexpr qsizetype room = logLineLimit - 1;

const QString flagDE = fromUtf8("\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"); // two regional indicators
const QString flagFR = fromUtf8("\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7");
// Man, joiner, woman, joiner, girl: 8 units, one character.
const QString family = fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D"
                                "\xF0\x9F\x91\xA7");
const QString face = fromUtf8("\xF0\x9F\x98\x80"); // a surrogate pair
const QString acute = fromUtf8("\xCC\x81");        // combining marks
const QString circumflex = fromUtf8("\xCC\x82");
const QString tilde = fromUtf8("\xCC\x83");
const QString tail(40, u'z');
// Two letters, then faces joined by joiners past the limit: the high half of a pair at 998.
const QString endless = QStringLiteral("aa") + face + (QString(QChar(0x200D)) + face).repeated(400);

class LogLineCap : public testing::TestWithParam<Cut> {};

TEST_P(LogLineCap, KeepsWholeCharactersWithinTheLimit)
{
    const Cut& c = GetParam();
    const QString kept = capLogLine(c.line);
    EXPECT_EQ(kept, c.kept) << "kept ends " << units(kept.right(12)).toStdString()
                            << "\nwanted ends " << units(c.kept.right(12)).toStdString();
    EXPECT_LE(kept.size(), logLineLimit);
    if (c.line.size() > logLineLimit) {
        EXPECT_TRUE(kept.endsWith(ellipsis));
        EXPECT_TRUE(c.line.startsWith(kept.chopped(1)));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LogLineCap,
    testing::Values(
        Cut{"AsciiAtTheLimit", as(logLineLimit), as(logLineLimit)},
        Cut{"AsciiOneOver", as(logLineLimit + 1), as(room) + ellipsis},
        Cut{"AsciiFarOver", as(100000), as(room) + ellipsis},
        // The flag's first indicator ends at 999: the second one, past the cut, makes it a flag.
        Cut{"FlagSplitAfterItsFirstIndicator", as(room - 2) + flagDE + tail,
            as(room - 2) + ellipsis},
        Cut{"FlagSplitInsideItsFirstIndicator", as(room - 1) + flagDE + tail,
            as(room - 1) + ellipsis},
        Cut{"FlagSplitInsideItsSecondIndicator", as(room - 3) + flagDE + tail,
            as(room - 3) + ellipsis},
        Cut{"FlagEndingAtTheCut", as(room - 4) + flagDE + tail, as(room - 4) + flagDE + ellipsis},
        // Indicators pair from the start of the run: the cut falls between two flags.
        Cut{"FlagRunSplitBetweenFlags", as(room - 8) + flagDE + flagFR + flagDE + tail,
            as(room - 8) + flagDE + flagFR + ellipsis},
        Cut{"FlagRunSplitInsideOne", as(room - 6) + flagDE + flagFR + tail,
            as(room - 6) + flagDE + ellipsis},
        // The joiner at 998 is followed by the girl at 999: one family, kept out whole.
        Cut{"FamilyJoinerBeforeTheCut", as(room - 6) + family + tail, as(room - 6) + ellipsis},
        Cut{"FamilyJoinerAtTheCut", as(room - 5) + family + tail, as(room - 5) + ellipsis},
        Cut{"FamilySplitInsideItsFirstPerson", as(room - 1) + family + tail,
            as(room - 1) + ellipsis},
        Cut{"FamilyEndingAtTheCut", as(room - 8) + family + tail, as(room - 8) + family + ellipsis},
        Cut{"MarksAcrossTheCut", as(room - 2) + u'e' + acute + circumflex + tilde + tail,
            as(room - 2) + ellipsis},
        Cut{"MarksEndingAtTheCut", as(room - 4) + u'e' + acute + circumflex + tilde + tail,
            as(room - 4) + u'e' + acute + circumflex + tilde + ellipsis},
        Cut{"SurrogatePairAcrossTheCut", as(room - 1) + face + tail, as(room - 1) + ellipsis},
        Cut{"SurrogatePairEndingAtTheCut", as(room - 2) + face + tail,
            as(room - 2) + face + ellipsis},
        // One character longer than half the line: cut between its code points.
        Cut{"OneEndlessCharacter", u'e' + acute.repeated(2000),
            u'e' + acute.repeated(int(room - 1)) + ellipsis},
        // Emoji joined without end: not after the high half of a pair either.
        Cut{"EndlessJoinedEmoji", endless, endless.left(room - 1) + ellipsis}),
    [](const testing::TestParamInfo<Cut>& row) { return std::string(row.param.name); });

TEST(LogLineCapLimit, AnotherLimitIsKeptToo)
{
    EXPECT_EQ(capLogLine(as(9) + flagDE + tail, 12), as(9) + ellipsis);
    EXPECT_EQ(capLogLine(as(7) + flagDE + tail, 12), as(7) + flagDE + ellipsis);
    EXPECT_EQ(capLogLine(QStringLiteral("short"), 12), QStringLiteral("short"));
}

} // namespace
