/*
 * Pushes entries into SerialInbox and takes them back on one thread to pin down its queue rules.
 * push() returns true when the consumer has to be told that something waits, and take() sets its
 * flag when a waiting reader may go on. Droppable lines make way for newer ones once their bound
 * is reached; the others stay and make roomForMore() false instead.
 */
#include "serial/SerialInbox.h"

#include <gtest/gtest.h>
#include <vector>

namespace zf {
namespace {

SerialInbox::Entry line(const QString& text, bool droppable)
{
    SerialInbox::Entry entry;
    entry.line = text;
    entry.droppable = droppable;
    return entry;
}

std::vector<QString> takeAll(SerialInbox& inbox)
{
    std::vector<QString> taken;
    bool wake = false;
    // An empty result ends the loop, so the inbox is empty afterwards; the wake flag is ignored
    // here.
    while (auto entry = inbox.take(wake))
        taken.push_back(entry->isClose ? QStringLiteral("close") : entry->line);
    return taken;
}

TEST(SerialInbox, KeepsArrivalOrderAndTellsTheConsumerOncePerRound)
{
    SerialInbox inbox;
    EXPECT_TRUE(inbox.push(line("S 1", true)));
    EXPECT_FALSE(inbox.push(line("R CAM VV 01 OK", false)));
    EXPECT_FALSE(inbox.push(line("S 2", true)));
    // A close notice travels in the same queue as the lines, so it cannot overtake those pushed
    // before it.
    SerialInbox::Entry close;
    close.isClose = true;
    EXPECT_FALSE(inbox.push(std::move(close)));
    EXPECT_EQ(takeAll(inbox), (std::vector<QString>{"S 1", "R CAM VV 01 OK", "S 2", "close"}));
    // Everything was taken: the next line must tell the consumer again.
    EXPECT_TRUE(inbox.push(line("S 3", true)));
}

TEST(SerialInbox, DropsOnlyDroppableLinesOldestFirstBeyondTheirBound)
{
    struct {
        const char* what;
        int droppable;
        qsizetype length;
        std::size_t kept;
    } const rows[] = {
        {"short lines", 2000, 10, SerialInbox::droppableLines},
        {"long lines", 100, 100000, std::size_t(SerialInbox::droppableChars / 100000)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        SerialInbox inbox;
        for (int i = 0; i < row.droppable; ++i) {
            // The padding gives the exact length and keeps the number readable: 7 at length 10
            // becomes "7" and nine dots, and the part before the first dot is 7 again.
            inbox.push(line(QString::number(i).leftJustified(row.length, u'.'), true));
            if (i % 10 == 0)
                inbox.push(line(QStringLiteral("R %1").arg(i), false));
        }
        const std::vector<QString> taken = takeAll(inbox);
        std::vector<QString> kept;
        int replies = 0;
        for (const QString& text : taken) {
            // Reply number n must read "R 10n", so a lost or misplaced one breaks the count for
            // those after it.
            if (text.startsWith(u"R "))
                EXPECT_EQ(text, QStringLiteral("R %1").arg(10 * replies++));
            else
                kept.push_back(text);
        }
        EXPECT_EQ(replies, row.droppable / 10); // never dropped
        ASSERT_EQ(kept.size(), row.kept);
        // The newest ones, in order.
        for (std::size_t k = 0; k < kept.size(); ++k)
            EXPECT_EQ(kept[k].section(u'.', 0, 0).toInt(), row.droppable - int(row.kept) + int(k));
        EXPECT_EQ(inbox.dropped(), std::uint64_t(row.droppable) - row.kept);
    }
}

TEST(SerialInbox, ReaderWaitsBeyondTheBoundOfLinesThatCannotBeDropped)
{
    SerialInbox inbox;
    // One line short of the bound, so there is still room; the next line that cannot be dropped
    // closes it.
    for (std::size_t i = 0; i < SerialInbox::heldLines - 1; ++i)
        inbox.push(line(QStringLiteral("R %1").arg(i), false));
    EXPECT_TRUE(inbox.roomForMore());
    inbox.push(line(QStringLiteral("last"), false));
    inbox.push(line(QStringLiteral("S"), true)); // droppable lines take no room
    EXPECT_FALSE(inbox.roomForMore());
    // The reader is woken once half of them are taken.
    bool wake = false;
    std::size_t takenBeforeWake = 0;
    while (auto entry = inbox.take(wake)) {
        ++takenBeforeWake;
        if (wake)
            break;
    }
    EXPECT_EQ(takenBeforeWake, SerialInbox::heldLines / 2);
    EXPECT_TRUE(inbox.roomForMore());
    const std::vector<QString> rest = takeAll(inbox);
    // The other half of the held lines, and the droppable one pushed last.
    EXPECT_EQ(rest.size(), SerialInbox::heldLines / 2 + 1);
    EXPECT_EQ(rest.back(), QStringLiteral("S"));

    // A few huge lines count as many.
    SerialInbox big;
    // Together 4,194,304 characters: here length closes the inbox, not the number of lines.
    for (int i = 0; i < 4; ++i)
        big.push(line(QString(1 << 20, u'x'), false));
    EXPECT_FALSE(big.roomForMore());
}

} // namespace
} // namespace zf
