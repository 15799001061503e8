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
#include "rig/Rig.h"
#include "serial/SerialPort.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>

namespace zf::test {

// The stored entries in an INI file, counting the writes per key and keeping their order.
class CountingStore final : public Store {
public:
    explicit CountingStore(const QString& path) : m_inner(path) {}

    QVariant value(const QString& key) const override { return m_inner.value(key); }
    void setValue(const QString& key, const QVariant& value) override
    {
        ++writes[key];
        written.append(key);
        m_inner.setValue(key, value);
    }
    void remove(const QString& key) override { m_inner.remove(key); }

    QMap<QString, int> writes;
    QStringList written;

private:
    SettingsStore m_inner;
};

// A Rig over its own stored entries, manual time, a firmware manager in a sandbox without a build
// tool, and a device folder the test fills with links to pseudo-terminals.
class RigFixture : public ::testing::Test {
protected:
    // Each test program polls its own camera ports, so programs running side by side under one
    // network namespace never see each other's requests.
    explicit RigFixture(int cameraPort = 18490)
    {
        endpoint.port = cameraPort;
        endpoint.openGoProPort = cameraPort + 1;
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(deviceDir()));
    }

    void TearDown() override
    {
        // Let queued port notices and build results arrive while everything still exists.
        pump(50);
    }

    QString deviceDir() const { return dir.filePath(QStringLiteral("dev")); }

    RigServices services()
    {
        return RigServices{clock, scheduler, store,       secrets,
                           wifi,  *firmware, deviceDir(), endpoint};
    }

    std::unique_ptr<Rig> makeRig()
    {
        auto rig = std::make_unique<Rig>(services());
        rig->init();
        return rig;
    }

    void storeCameras(const std::vector<CameraConfig>& cameras)
    {
        store.setValue(QStringLiteral("cameras"), CameraConfig::encodeList(cameras));
        store.writes.clear();
        store.written.clear();
    }

    static CameraConfig camera(const QString& id, CameraKind kind, qint64 port = 0,
                               bool visible = true)
    {
        CameraConfig config = CameraConfig::defaults(id, kind);
        config.outputPort = port;
        config.visible = visible;
        return config;
    }

    // A device entry named `name` in the device folder, linked to `target`.
    void addDevice(const QString& name, const QString& target)
    {
        ASSERT_TRUE(QFile::link(target, deviceDir() + QLatin1Char('/') + name));
    }

    // The log texts without their time of day.
    static QStringList texts(const Rig& rig)
    {
        return logTexts(rig.log(), QStringLiteral("<no time>"));
    }

    // Connects the rig's board to the pty and runs the 2.5 s follow-up.
    static void connectBoard(Rig& rig, ManualScheduler& scheduler, const QString& id, Pty& pty)
    {
        BoardModel* board = rig.board(id);
        ASSERT_NE(board, nullptr);
        board->setSelectedPort(pty.path());
        board->connect(false);
        ASSERT_TRUE(board->connected()) << board->error().value_or(QString()).toStdString();
        scheduler.advance(BoardModel::connectFollowUpSeconds);
    }

    // The next `count` lines the application wrote to the pty.
    static QList<QByteArray> lines(Pty& pty, int count)
    {
        QList<QByteArray> result;
        for (int i = 0; i < count; ++i)
            result.append(pty.readLine(10000).value_or(QByteArrayLiteral("<nothing>")));
        return result;
    }

    // Lines up to (not including) the marker written behind them; proves nothing else came.
    static QList<QByteArray> linesUntilMark(BoardModel& board, Pty& pty)
    {
        return zf::test::linesUntilMark(board.port(), pty);
    }

    // The board sends lines; returns once the rig has logged the trailing "LOG" barrier (taken
    // out of the log again).
    void boardSays(Rig& rig, Pty& pty, const QList<QByteArray>& sent)
    {
        ASSERT_TRUE(zf::test::boardSays(pty, sent, QStringLiteral("sync %1").arg(++syncs),
                                        [&] { return texts(rig); }));
    }

    static QList<QByteArray> utf8(const QStringList& list)
    {
        QList<QByteArray> result;
        for (const QString& line : list)
            result.append(line.toUtf8());
        return result;
    }

    QTemporaryDir dir;
    CountingStore store{dir.filePath(QStringLiteral("store.ini"))};
    ManualClock clock;
    ManualScheduler scheduler{clock};
    FakeSecretStore secrets;
    FakeWifiJoiner wifi;
    FirmwareSandbox box;
    std::unique_ptr<FirmwareManager> firmware =
        std::make_unique<FirmwareManager>(box.paths(), clock, scheduler);
    Hero7Endpoint endpoint;
    int syncs = 0;
};

} // namespace zf::test
