#pragma once

#include "FakeBleCentral.h"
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
#include "ui/BoardCard.h"
#include "ui/ContentView.h"
#include "ui/Hero7Card.h"
#include "wifi/GoProBLE.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QComboBox>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>

namespace zf::test {

// A main window's content over a real Rig: stored entries in an INI file, manual time, firmware
// in a sandbox without a build tool, a device folder of links to pseudo-terminals, and Wi-Fi
// cameras reached on 10.5.5.9 at ports of this test program's own.
class UiFixture : public ::testing::Test {
protected:
    explicit UiFixture(int cameraPort)
    {
        endpoint.port = cameraPort;
        endpoint.openGoProPort = cameraPort + 1;
        endpoint.timeout = 2.0;
    }

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(deviceDir()));
    }

    void TearDown() override
    {
        view.reset();
        pump(50);
    }

    QString deviceDir() const { return dir.filePath(QStringLiteral("dev")); }

    RigServices services()
    {
        return RigServices{clock, scheduler, store,       secrets,
                           wifi,  *firmware, deviceDir(), endpoint};
    }

    void storeCameras(const std::vector<CameraConfig>& cameras)
    {
        store.setValue(QStringLiteral("cameras"), CameraConfig::encodeList(cameras));
    }

    std::vector<CameraConfig> storedCameras() const
    {
        return CameraConfig::decodeList(store.value(QStringLiteral("cameras")).toByteArray())
            .value_or(std::vector<CameraConfig>{});
    }

    static CameraConfig camera(const QString& id, CameraKind kind, const QString& model = {},
                               bool visible = true)
    {
        CameraConfig config = CameraConfig::defaults(id, kind);
        if (!model.isEmpty())
            config.model = model;
        config.visible = visible;
        return config;
    }

    // Opens the content view at a roomy size.
    ContentView& open(QSize size = QSize(1100, 900))
    {
        view = std::make_unique<ContentView>(services(), ble);
        view->resize(size);
        view->show();
        pump();
        // The window starts its Rig's held-back work after its first paint, which a slow run may
        // not have reached yet; tests go on from the window with that work begun (the window's
        // own timing has tests of its own).
        view->rig().startBackground();
        return *view;
    }

    Rig& rig() const { return view->rig(); }

    void addDevice(const QString& name, const QString& target)
    {
        ASSERT_TRUE(QFile::link(target, deviceDir() + QLatin1Char('/') + name));
    }

    template <typename T> T* child(QObject* root, const QString& name) const
    {
        return root ? root->findChild<T*>(name) : nullptr;
    }

    BoardCard* boardCard(const QString& id) const
    {
        for (QWidget* card : view->cards()) {
            auto* board = qobject_cast<BoardCard*>(card);
            if (board && board->camID() == id)
                return board;
        }
        return nullptr;
    }

    Hero7Card* hero7Card(const QString& id) const
    {
        for (QWidget* card : view->cards()) {
            auto* hero7 = qobject_cast<Hero7Card*>(card);
            if (hero7 && hero7->camID() == id)
                return hero7;
        }
        return nullptr;
    }

    QStringList cardIDs() const
    {
        QStringList ids;
        for (QWidget* card : view->cards()) {
            if (auto* board = qobject_cast<BoardCard*>(card))
                ids << board->camID();
            else if (auto* hero7 = qobject_cast<Hero7Card*>(card))
                ids << hero7->camID();
        }
        return ids;
    }

    // A person opens the combo box, moves to the row showing `text` and takes it with Return (a
    // click straight after opening is ignored by the list).
    static void choose(QComboBox* combo, const QString& text)
    {
        ASSERT_NE(combo, nullptr);
        ASSERT_TRUE(combo->isEnabled()) << combo->objectName().toStdString();
        const int index = combo->findText(text);
        ASSERT_GE(index, 0) << text.toStdString();
        QTest::mouseClick(combo, Qt::LeftButton);
        pump();
        QAbstractItemView* list = combo->view();
        ASSERT_TRUE(list->isVisible());
        const QModelIndex row = list->model()->index(index, 0);
        list->scrollTo(row);
        list->setCurrentIndex(row);
        QTest::keyClick(list, Qt::Key_Return);
        pump();
    }

    // The camera's side of a Bluetooth wake that reads the given network; a part it leaves out
    // ends the wake by its time-out.
    void cameraWakes(std::optional<QByteArray> ssid, std::optional<QByteArray> password)
    {
        ASSERT_NE(bleScript->central, nullptr);
        FakeBleCentral& central = *bleScript->central;
        central.report(BleCentral::State::PoweredOn);
        BleCentral::Delegate& camera = central.delegate();
        const QString peripheral = QStringLiteral("P");
        camera.peripheralDiscovered({peripheral, QStringLiteral("GoPro 0456")});
        camera.peripheralConnected(peripheral);
        camera.servicesDiscovered(peripheral,
                                  {GoProBLE::controlService(), GoProBLE::wifiService()});
        camera.characteristicsDiscovered(peripheral, GoProBLE::controlService(),
                                         {GoProBLE::commandChar()});
        camera.characteristicsDiscovered(peripheral, GoProBLE::wifiService(),
                                         {GoProBLE::ssidChar(), GoProBLE::passChar()});
        camera.writeCompleted(peripheral, GoProBLE::controlService(), GoProBLE::commandChar(),
                              std::nullopt);
        if (ssid)
            camera.valueUpdated(peripheral, GoProBLE::wifiService(), GoProBLE::ssidChar(), ssid);
        if (password)
            camera.valueUpdated(peripheral, GoProBLE::wifiService(), GoProBLE::passChar(),
                                password);
        if (!ssid || !password)
            scheduler.advance(GoProBLE::timeoutSeconds);
        pump();
    }

    // A person's click, then the queued work it started.
    static void click(QAbstractButton* button)
    {
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isVisible()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
        pump();
    }

    // A quick double click: two clicks in a row, as a button sees them.
    static void doubleClick(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton);
        QTest::mouseClick(widget, Qt::LeftButton);
        pump();
    }

    // Runs the deletions that views post for their own controls.
    static void settle()
    {
        pump();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The log texts without their time of day.
    QStringList logTexts() const { return zf::test::logTexts(rig().log()); }

    // The board sends lines; returns once the Rig has logged the trailing "LOG" barrier.
    void boardSays(Pty& pty, const QList<QByteArray>& sent)
    {
        const QString sync = QStringLiteral("sync %1").arg(++syncs);
        // A starved Debug build may take longer than the shared helper's own ceiling.
        ASSERT_TRUE(zf::test::boardSays(pty, sent, sync, [this] { return logTexts(); }) ||
                    waitUntil(
                        [&] {
                            const QStringList shown = logTexts();
                            return !shown.isEmpty() && shown.last().endsWith(": " + sync);
                        },
                        60000));
        pump();
    }

    // Lines the application wrote to the board up to a marker written behind them.
    static QList<QByteArray> linesUntilMark(BoardModel& board, Pty& pty)
    {
        return zf::test::linesUntilMark(board.port(), pty);
    }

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
    // The computer's own Bluetooth wake, over a scripted central.
    std::shared_ptr<FakeBleCentral::Script> bleScript = std::make_shared<FakeBleCentral::Script>();
    GoProBLE ble{scheduler, FakeBleCentral::factory(bleScript)};
    int syncs = 0;
    std::unique_ptr<ContentView> view;
};

} // namespace zf::test
