#pragma once

#include "FakeSecretStore.h"
#include "FakeWifiJoiner.h"
#include "FirmwareTestKit.h"
#include "ManualScheduler.h"
#include "BoardScript.h"
#include "Pty.h"
#include "TestSupport.h"
#include "board/BoardModel.h"
#include "firmware/FirmwareManager.h"
#include "platform/SettingsStore.h"
#include "rig/LiveManager.h"
#include "rig/LiveSession.h"
#include "rig/Rig.h"
#include "serial/SerialPort.h"
#include "video/TSVideoPipeline.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace zf::test {

// A Rig over its own stored entries on manual time, with boards played by pseudo-terminals that
// are linked into the Rig's device folder (so unplugging and plugging back keep the path).
class LiveFixture : public ::testing::Test {
protected:
    // Test programs run side by side in one network namespace: each takes its own ports.
    explicit LiveFixture(int cameraPort)
    {
        endpoint.port = cameraPort;
        endpoint.openGoProPort = cameraPort + 1;
        streamPort = cameraPort + 2;
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(deviceDir()));
    }

    void TearDown() override
    {
        // The rig stops every live view; each pipeline's threads then end on their own and read
        // the clock until they do, so the clock stays until every pipeline is gone.
        std::vector<std::weak_ptr<TSVideoPipeline>> pipelines;
        if (rig) {
            for (const QString& id : rig->live().sessionIDs())
                pipelines.push_back(rig->live().session(id)->pipeline());
        }
        rig.reset();
        EXPECT_TRUE(waitUntil([&] {
            return std::ranges::all_of(pipelines, [](const auto& p) { return p.expired(); });
        }));
        // Queued port notices settle while the clock still exists.
        pump(50);
    }

    QString deviceDir() const { return dir.filePath(QStringLiteral("dev")); }

    RigServices services()
    {
        RigServices made{clock, scheduler, store, secrets, wifi, *firmware, deviceDir(), endpoint};
        made.streamPort = streamPort;
        return made;
    }

    Rig& makeRig(const std::vector<CameraConfig>& cameras)
    {
        store.setValue(QStringLiteral("cameras"), CameraConfig::encodeList(cameras));
        rig = std::make_unique<Rig>(services());
        rig->init();
        return *rig;
    }

    // Output off and no smoothing: packets are released as they arrive, whatever the clock.
    static CameraConfig camera(const QString& id, CameraKind kind, const QString& model = {})
    {
        CameraConfig config = CameraConfig::defaults(id, kind);
        config.smoothing = 0;
        config.outputEnabled = false;
        config.outputPort = 5001;
        if (!model.isEmpty())
            config.model = model;
        return config;
    }

    // The device entry `name` now leads to `pty`.
    QString plug(const QString& name, const Pty& pty)
    {
        const QString link = deviceDir() + QLatin1Char('/') + name;
        QFile::remove(link);
        EXPECT_TRUE(QFile::link(pty.path(), link));
        return link;
    }

    // Pulls the plug on `pty`: the device entry goes first, so a later reconnect attempt can't
    // reach another test program's terminal that took over the freed pty number.
    void unplug(const QString& name, Pty& pty)
    {
        QFile::remove(deviceDir() + QLatin1Char('/') + name);
        pty.unplug();
    }

    // Connects the camera's board through the device entry and runs the 2.5 s follow-up; returns
    // what the board was sent (its start-up lines).
    QList<QByteArray> connectBoard(const QString& id, Pty& pty, const QString& name)
    {
        BoardModel* board = rig->board(id);
        EXPECT_NE(board, nullptr);
        if (!board)
            return {};
        board->setSelectedPort(plug(name, pty));
        board->connect(false);
        EXPECT_TRUE(board->connected()) << board->error().value_or(QString()).toStdString();
        scheduler.advance(BoardModel::connectFollowUpSeconds);
        return linesUntilMark(*board, pty);
    }

    // Every line written to the board since the last read, proven complete by a marker written
    // behind them (writes to one port keep their order). The bytes of "IMG" pictures go to
    // `pictures`.
    static QList<QByteArray> linesUntilMark(BoardModel& board, Pty& pty,
                                            QList<QByteArray>* pictures = nullptr)
    {
        return zf::test::linesUntilMark(board.port(), pty, pictures);
    }

    // The board sends lines; returns once the Rig has logged the trailing "LOG" barrier, which
    // is taken out of the log again.
    void boardSays(Pty& pty, const QList<QByteArray>& sent)
    {
        const QString sync = QStringLiteral("sync %1").arg(++syncs);
        ASSERT_TRUE(zf::test::boardSays(pty, sent, sync, [this] { return texts(); }));
        barriers.append(sync);
    }

    // The transport stream as a relay board sends it: "TS <n>" blocks of whole packets.
    static void sendStream(Pty& pty, const QByteArray& ts, int packetsPerBlock = 20)
    {
        const qsizetype block = qsizetype(packetsPerBlock) * 188;
        QByteArray bytes;
        for (qsizetype pos = 0; pos < ts.size(); pos += block) {
            const QByteArray part = ts.mid(pos, block);
            bytes += "TS " + QByteArray::number(part.size()) + '\n' + part;
        }
        ASSERT_TRUE(pty.write(bytes));
    }

    // The log texts without their time of day and without the test's barriers.
    QStringList texts() const
    {
        QStringList result;
        if (!rig)
            return result;
        for (const QString& text : logTexts(rig->log())) {
            bool barrier = false;
            for (const QString& sync : barriers)
                barrier = barrier || text.endsWith(QStringLiteral(": ") + sync);
            if (!barrier)
                result.append(text);
        }
        return result;
    }

    // One live-manager tick (and whatever else falls due).
    void tick(int count = 1)
    {
        for (int i = 0; i < count; ++i)
            scheduler.advance(LiveManager::tickSeconds);
    }

    // A UDP port on the loopback that nobody uses right now.
    static quint16 freeUdpPort()
    {
        QUdpSocket probe;
        probe.bind(QHostAddress::LocalHost, 0);
        return probe.localPort();
    }

    // Bytes of the ready-made stream.
    static QByteArray stream() { return testData(QStringLiteral("decode-320x240.ts")); }

    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("store.ini"))};
    ManualClock clock;
    ManualScheduler scheduler{clock};
    FakeSecretStore secrets;
    FakeWifiJoiner wifi;
    FirmwareSandbox box;
    std::unique_ptr<FirmwareManager> firmware =
        std::make_unique<FirmwareManager>(box.paths(), clock, scheduler);
    Hero7Endpoint endpoint;
    int streamPort = 8554;
    std::unique_ptr<Rig> rig;
    int syncs = 0;
    QStringList barriers;
};

} // namespace zf::test
