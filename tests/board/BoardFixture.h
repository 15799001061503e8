#pragma once

#include "ManualScheduler.h"
#include "Pty.h"
#include "TestSupport.h"
#include "platform/SettingsStore.h"
#include "board/BoardModel.h"
#include "serial/SerialPort.h"

#include <QTemporaryDir>

#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace zf::test {

// One board controller on manual time, its stored entries in a temporary file, and a
// pseudo-terminal playing the board.
class BoardFixture : public ::testing::Test {
protected:
    static constexpr int baud = 921600;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(pty.isOpen()) << pty.error().toStdString();
        board = makeBoard();
    }

    std::unique_ptr<BoardModel> makeBoard()
    {
        auto made = std::make_unique<BoardModel>(QStringLiteral("cam1"), QStringLiteral("Helmet"),
                                                 QStringList{QStringLiteral("usbserial")}, baud,
                                                 clock, scheduler, store);
        made->onLog = [this](const QString& text) { logs.append(text); };
        made->onStatus = [this] { ++statusCalls; };
        made->onConnected = [this] { ++connectedCalls; };
        return made;
    }

    // Connects to the pty and lets the follow-up step run, taking its two lines.
    void connectBoard()
    {
        board->setSelectedPort(pty.path());
        board->connect(false);
        ASSERT_TRUE(board->connected()) << board->error().value_or(QString()).toStdString();
        scheduler.advance(BoardModel::connectFollowUpSeconds);
        ASSERT_EQ(nextLine(), "STATUS");
        ASSERT_EQ(nextLine(), "SCREEN?");
        logs.clear();
        statusCalls = connectedCalls = 0;
    }

    // The next line the application wrote to the board.
    QByteArray nextLine(int timeoutMs = 10000)
    {
        return pty.readLine(timeoutMs).value_or(QByteArrayLiteral("<nothing>"));
    }

    // Proves that nothing was written since the last read: writes are ordered, so the marker
    // must come next.
    void expectNothingWritten()
    {
        board->port().send(QByteArrayLiteral("MARK\n"));
        EXPECT_EQ(nextLine(), "MARK");
    }

    // The board sends lines; returns once the controller has handled all of them (a trailing
    // "LOG" line serves as the barrier and is taken out of the log again).
    void boardSays(const QList<QByteArray>& lines)
    {
        const QString sync = QStringLiteral("sync %1").arg(++syncs);
        QByteArray bytes;
        for (const QByteArray& line : lines)
            bytes += line + '\n';
        bytes += "LOG " + sync.toUtf8() + '\n';
        ASSERT_TRUE(pty.write(bytes));
        const QString marker = board->displayName() + QStringLiteral(": ") + sync;
        ASSERT_TRUE(waitUntil([&] { return logs.contains(marker); }, 10000));
        logs.removeAll(marker);
    }
    void boardSays(const QByteArray& line) { boardSays(QList<QByteArray>{line}); }

    // Moves manual time in small steps until `done` holds; returns the seconds that passed, or
    // -1 when `maxSeconds` passed first.
    double advanceUntil(const std::function<bool()>& done, double maxSeconds)
    {
        const double start = clock.monotonic();
        while (clock.monotonic() - start < maxSeconds) {
            scheduler.advance(0.25);
            if (done())
                return clock.monotonic() - start;
        }
        return -1;
    }

    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("store.ini"))};
    ManualClock clock;
    ManualScheduler scheduler{clock};
    Pty pty;
    std::unique_ptr<BoardModel> board;
    QStringList logs;
    int statusCalls = 0;
    int connectedCalls = 0;
    int syncs = 0;
};

} // namespace zf::test
