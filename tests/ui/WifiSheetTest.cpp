// The configuration sheet of a camera on the computer's own Wi-Fi, opened from its card over a real
// Rig: cameras are HTTP servers on 10.5.5.9, passwords go to the real Secret Service.
#include "FakeCamera.h"
#include "PickerHands.h"
#include "UiFixture.h"
#include "catalog/Hero3Modes.h"
#include "catalog/NumSettings.h"
#include "platform/Keychain.h"
#include "platform/MacWiFi.h"
#include "platform/PlatformWords.h"
#include "rig/LogLineCap.h"
#include "ui/BusyMark.h"
#include "ui/ElidedLabel.h"
#include "ui/FormState.h"
#include "ui/Hero7ConfigView.h"
#include "ui/SettingPicker.h"
#include "ui/SheetHeader.h"
#include "ui/WrapLabel.h"
#include "wifi/Hero7SettingsList.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>
#include <QUuid>

using namespace zf;
using namespace zf::test;
using Reply = FakeCamera::Reply;

namespace {

constexpr quint16 cameraPort = 18700;
// Ceiling of a wait for real I/O (sockets, the Secret Service, a child process), one a Debug build
// with sanitizers meets on a starved machine; a passing wait ends at once. A keyring operation
// (over D-Bus, to a keyring daemon as starved as the test) has a time limit of its own; a join or
// a save takes a few of them in turn.
constexpr int keyringPatience = 120000;
constexpr int patience = 5 * keyringPatience;

const QString savedLabel = PlatformWords::passwordSaved();
const QString notJoined = QStringLiteral("Join the camera's Wi-Fi first.");
const QString joinNow = QStringLiteral("Join this Wi-Fi now");
const QString joining = QStringLiteral("Joining\u2026");
const QString refused = QStringLiteral("Wi-Fi names can't contain tabs or line breaks.");
const QString nameTooLong =
    QStringLiteral("Wi-Fi names can have at most 32 bytes (accented letters "
                   "and symbols take 2 to 4 each); this one has %1.");
const QString passwordTooLong = QStringLiteral("Wi-Fi passwords can have at most 64 characters.");

// The application's own service in the system's password store, with a time limit that a
// keyring on a starved machine meets.
Keychain patientKeychain()
{
    return Keychain(QStringLiteral("Zanfrey"), keyringPatience);
}

// The system's password store, counting the operations still on their way.
class CountedKeychain final : public SecretStore {
public:
    QCoro::Task<std::optional<QString>> get(QString account) override
    {
        const std::shared_ptr<int> count = m_inFlight;
        ++*count;
        std::optional<QString> value = co_await m_store.get(std::move(account));
        --*count;
        co_return value;
    }
    QCoro::Task<> set(QString value, QString account) override
    {
        const std::shared_ptr<int> count = m_inFlight;
        ++*count;
        co_await m_store.set(std::move(value), std::move(account));
        --*count;
    }
    int inFlight() const { return *m_inFlight; }

private:
    Keychain m_store = patientKeychain();
    std::shared_ptr<int> m_inFlight = std::make_shared<int>(0);
};

class WifiSheetTest : public UiFixture {
protected:
    WifiSheetTest() : UiFixture(cameraPort) {}

    void TearDown() override
    {
        UiFixture::TearDown();
        // Secret Service answers still on their way end the reads and writes that wait for them.
        EXPECT_TRUE(waitUntil([&] { return keychain.inFlight() == 0; }, patience));
    }

    // The window over the real Secret Service, or over `passwords` (a store that can stall), and
    // the fake joiner or `joiner`.
    void openWindow(const QString& model, SecretStore* passwords = nullptr,
                    WifiJoiner* joiner = nullptr)
    {
        storeCameras({camera(id, CameraKind::hero7, model)});
        const RigServices services{clock,
                                   scheduler,
                                   store,
                                   passwords ? *passwords : keychain,
                                   joiner ? *joiner : static_cast<WifiJoiner&>(wifi),
                                   *firmware,
                                   deviceDir(),
                                   endpoint};
        view = std::make_unique<ContentView>(services, ble);
        view->resize(1100, 900);
        view->show();
        pump();
        // As the window does after its first paint, which a slow run may not have reached yet.
        view->rig().startBackground();
    }

    // As a person does: the card's gear.
    Hero7ConfigView* openSheet()
    {
        Hero7Card* card = hero7Card(id);
        EXPECT_NE(card, nullptr);
        if (!card)
            return nullptr;
        click(child<QToolButton>(card, "configure"));
        Hero7ConfigView* sheet = card->sheetView();
        EXPECT_NE(sheet, nullptr);
        if (sheet) {
            EXPECT_TRUE(sheet->isVisible());
        }
        return sheet;
    }

    std::unique_ptr<FakeCamera> startCamera()
    {
        auto cam = std::make_unique<FakeCamera>(QHostAddress(QStringLiteral("10.5.5.9")),
                                                QList<quint16>{cameraPort, cameraPort + 1});
        EXPECT_TRUE(cam->isListening()) << "run the test through scripts/ns";
        return cam;
    }

    Hero7Model& hero7() const { return *rig().hero7(id); }
    QString account() const { return QStringLiteral("wifi.") + id + QStringLiteral(".password"); }
    std::optional<QString> keyringPassword()
    {
        return QCoro::waitFor(patientKeychain().get(account()));
    }
    // True once the keyring lists exactly `items` under the camera's account.
    bool keyringHolds(const QStringList& items)
    {
        return waitUntil([&] { return keyringItems(account()) == items; }, patience);
    }

    template <typename T> T* in(QWidget* sheet, const QString& name) const
    {
        T* found = sheet ? sheet->findChild<T*>(name) : nullptr;
        EXPECT_NE(found, nullptr) << name.toStdString();
        return found;
    }
    bool shows(QWidget* sheet, const QString& name) const
    {
        auto* found = sheet->findChild<QWidget*>(name);
        return found && found->isVisibleTo(sheet);
    }
    QString caption(QWidget* sheet, const QString& name) const
    {
        auto* label = sheet->findChild<WrapLabel*>(name);
        return label && label->isVisibleTo(sheet) ? label->text() : QString();
    }
    QPushButton* joinButton(QWidget* sheet) const { return in<QPushButton>(sheet, "join"); }
    QList<QGroupBox*> groupSections(QWidget* sheet) const
    {
        QList<QGroupBox*> shown;
        for (QGroupBox* section : sheet->findChildren<QGroupBox*>("settingsGroup")) {
            if (section->isVisibleTo(sheet))
                shown.append(section);
        }
        std::sort(shown.begin(), shown.end(), [sheet](QGroupBox* a, QGroupBox* b) {
            return a->mapTo(sheet, QPoint()).y() < b->mapTo(sheet, QPoint()).y();
        });
        return shown;
    }

    // Typing into a field that has the keyboard focus.
    static void type(QLineEdit* field, const QString& text)
    {
        ASSERT_NE(field, nullptr);
        field->setFocus();
        QTest::keyClicks(field, text);
        pump();
    }
    // Pasting, the way tabs, line breaks and any character reach a field.
    static void paste(QLineEdit* field, const QString& text)
    {
        ASSERT_NE(field, nullptr);
        QGuiApplication::clipboard()->setText(text);
        field->setFocus();
        field->selectAll();
        QTest::keySequence(field, QKeySequence::Paste);
        pump();
    }
    static void clear(QLineEdit* field)
    {
        ASSERT_NE(field, nullptr);
        field->setFocus();
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Backspace);
        pump();
    }

    // Lets a join held in the joiner go on, lets its pause for the camera pass once that has
    // begun, and waits for the join's result.
    void finishJoin(Hero7ConfigView* sheet)
    {
        ASSERT_TRUE(wifi.hold) << "the join must wait in the joiner";
        ASSERT_TRUE(waitUntil([&] { return wifi.heldJoins() == 1; }, patience));
        const std::size_t timers = scheduler.pending();
        wifi.release();
        ASSERT_TRUE(waitUntil([&] { return scheduler.pending() == timers + 1; }, patience));
        scheduler.advance(3.0);
        ASSERT_TRUE(waitUntil([&] { return !sheet->form().joining(); }, patience));
        pump();
    }

    // What one status poll asks the camera, in its model's command family (a legacy path goes on
    // with the stored password).
    QStringList pollPaths() const
    {
        switch (hero7().api()) {
        case GoProAPI::legacy:
            return {QStringLiteral("/camera/se?t=")};
        case GoProAPI::gpControl:
            return {QStringLiteral("/gp/gpControl/status")};
        case GoProAPI::openGoPro:
            break;
        }
        return {QStringLiteral("/gopro/camera/keep_alive"), QStringLiteral("/gopro/camera/state")};
    }
    // True once the camera has had the last request of a status poll.
    bool pollSeen(const FakeCamera& camera) const
    {
        const QString last = pollPaths().last();
        const QStringList paths = camera.paths();
        return std::any_of(paths.begin(), paths.end(),
                           [&](const QString& path) { return path.startsWith(last); });
    }

    // Everything stored in the INI file, as another program would read it.
    QString storedEverything()
    {
        store.flush();
        QFile file(dir.filePath(QStringLiteral("store.ini")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QString all = QString::fromUtf8(file.readAll());
        QSettings settings(dir.filePath(QStringLiteral("store.ini")), QSettings::IniFormat);
        for (const QString& key : settings.allKeys())
            all += QLatin1Char('\n') + key + QLatin1Char('=') + settings.value(key).toString();
        return all;
    }

    // An id of its own per test, so the keyring never shows another test's item.
    const QString id = QStringLiteral("W") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    CountedKeychain keychain;
};

struct FamilyCase {
    const char* model;
    bool legacy;
    bool wake;
};

class WifiSheetFamily : public WifiSheetTest, public testing::WithParamInterface<FamilyCase> {};

} // namespace

TEST_P(WifiSheetFamily, SectionsFollowTheCommandFamilyAndShowingStartsNoRequest)
{
    const FamilyCase c = GetParam();
    auto camera = startCamera();
    store.setValue("name." + id, QStringLiteral("Left helmet"));
    openWindow(c.model);
    ASSERT_TRUE(waitUntil([&] { return hero7().reachable() && pollSeen(*camera); }, patience));
    camera->clear();

    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    // The next poll's requests are the first the camera gets after the sheet opened.
    scheduler.advance(Hero7Model::pollInterval);
    ASSERT_TRUE(waitUntil([&] { return pollSeen(*camera); }, patience));
    EXPECT_EQ(camera->paths(), pollPaths()) << camera->paths().join(", ").toStdString();

    EXPECT_EQ(in<ElidedLabel>(sheet, "title")->text(), "Configure Left helmet");
    EXPECT_EQ(in<WrapLabel>(sheet, "subtitle")->text(), PlatformWords::talksOverWifi());

    // Sections in the order of the form.
    QStringList order = {"name", "cameraModel", "cameraWifi", "streamOutput"};
    order += c.legacy ? QStringList{"videoMode", "legacyResult"} : QStringList{"cameraSettings"};
    int y = -1;
    for (const QString& name : order) {
        auto* section = in<QGroupBox>(sheet, name);
        ASSERT_NE(section, nullptr);
        EXPECT_TRUE(section->isVisibleTo(sheet)) << name.toStdString();
        const int top = section->mapTo(sheet, QPoint()).y();
        EXPECT_GT(top, y) << name.toStdString();
        y = top;
    }
    EXPECT_EQ(in<QGroupBox>(sheet, "name")->title(), "Name");
    EXPECT_EQ(in<QGroupBox>(sheet, "cameraWifi")->title(), "Camera Wi-Fi");
    EXPECT_EQ(in<QLineEdit>(sheet, "cameraName")->text(), "Left helmet");
    EXPECT_EQ(caption(sheet, "wifiNote"), PlatformWords::leavesNormalWifi());
    EXPECT_EQ(in<QLabel>(sheet, "passwordLabel")->text(), "Password");
    EXPECT_EQ(in<QLineEdit>(sheet, "password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(caption(sheet, "joinMessage"), "");

    EXPECT_EQ(shows(sheet, "videoMode"), c.legacy);
    EXPECT_EQ(shows(sheet, "legacyResult"), c.legacy);
    EXPECT_EQ(shows(sheet, "cameraSettings"), !c.legacy);
    EXPECT_FALSE(shows(sheet, "reload"));
    EXPECT_TRUE(groupSections(sheet).isEmpty());
    if (c.legacy) {
        EXPECT_EQ(caption(sheet, "result"), notJoined);
        EXPECT_TRUE(in<QGroupBox>(sheet, "legacyResult")->title().isEmpty());
    } else {
        EXPECT_EQ(in<QGroupBox>(sheet, "cameraSettings")->title(), "Camera settings");
        EXPECT_EQ(in<QPushButton>(sheet, "loadSettings")->text(), "Load settings from camera");
        EXPECT_EQ(caption(sheet, "settingsMessage"), notJoined);
    }

    // The wake is offered for Open GoPro cameras only, reachable or not.
    EXPECT_EQ(shows(sheet, "wake"), c.wake);
    if (c.wake) {
        auto* wake = in<QPushButton>(sheet, "wakeWifi");
        EXPECT_EQ(wake->text(), "Wake camera Wi-Fi (Bluetooth)");
        EXPECT_TRUE(wake->isEnabled());
        camera.reset();
        scheduler.advance(Hero7Model::pollInterval);
        ASSERT_TRUE(waitUntil([&] { return !hero7().reachable(); }, patience));
        pump();
        EXPECT_TRUE(wake->isEnabled());
    }
}

INSTANTIATE_TEST_SUITE_P(Families, WifiSheetFamily,
                         testing::Values(FamilyCase{"hero3-black", true, false},
                                         FamilyCase{"hero7-black", false, false},
                                         FamilyCase{"hero11-black", false, true}));

TEST_F(WifiSheetTest, SaveAndJoinFollowTheFormAndTheStoredPassword)
{
    auto camera = startCamera();
    // Every join waits in the joiner until the test lets it end: "Joining…" is seen however fast
    // the keyring answers.
    wifi.hold = true;
    openWindow("hero7-black");
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    auto* ssid = in<QLineEdit>(sheet, "wifiName");
    auto* password = in<QLineEdit>(sheet, "password");
    auto* save = in<QPushButton>(sheet, "save");
    auto* join = joinButton(sheet);

    // Nothing to join and nothing to save yet.
    EXPECT_EQ(join->text(), joinNow);
    EXPECT_FALSE(join->isEnabled());
    EXPECT_FALSE(save->isEnabled());

    type(ssid, "GP24500456");
    EXPECT_EQ(hero7().ssid(), "GP24500456");
    EXPECT_EQ(store.value("wifi." + id + ".ssid").toString(), "GP24500456");
    EXPECT_TRUE(join->isEnabled());

    // Save: the field empties, the password is in the keyring, the label says so.
    type(password, "cake-9871");
    EXPECT_TRUE(save->isEnabled());
    EXPECT_EQ(sheet->form().password(), "cake-9871");
    click(save);
    EXPECT_EQ(password->text(), "");
    EXPECT_FALSE(save->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return in<QLabel>(sheet, "passwordLabel")->text() == savedLabel; },
                          patience));
    EXPECT_EQ(keyringPassword(), "cake-9871");
    EXPECT_TRUE(keyringHolds({"cake-9871"})) << keyringItems(account()).join('|').toStdString();

    // A join with a typed password stores it first and joins with it.
    type(password, "new-pass-1");
    click(join);
    EXPECT_EQ(join->text(), joining);
    EXPECT_FALSE(join->isEnabled());
    EXPECT_EQ(password->text(), "");
    finishJoin(sheet);
    EXPECT_EQ(wifi.calls, QStringList{"GP24500456|new-pass-1"});
    EXPECT_EQ(caption(sheet, "joinMessage"), QString::fromUtf8("Joined \u2014 camera found"));
    EXPECT_EQ(join->text(), joinNow);
    EXPECT_TRUE(join->isEnabled());
    EXPECT_EQ(in<QLabel>(sheet, "passwordLabel")->text(), savedLabel);
    EXPECT_TRUE(keyringHolds({"new-pass-1"})) << keyringItems(account()).join('|').toStdString();

    // An empty field joins with the stored password; the last result stays until this join ends.
    wifi.failure = QStringLiteral("Could not find network GP24500456.");
    click(join);
    EXPECT_EQ(join->text(), joining);
    EXPECT_EQ(caption(sheet, "joinMessage"), QString::fromUtf8("Joined \u2014 camera found"));
    ASSERT_TRUE(waitUntil([&] { return wifi.heldJoins() == 1; }, patience));
    pump();
    EXPECT_EQ(join->text(), joining);
    wifi.release();
    ASSERT_TRUE(waitUntil([&] { return !sheet->form().joining(); }, patience));
    pump();
    EXPECT_EQ(wifi.calls.last(), "GP24500456|new-pass-1");
    EXPECT_EQ(password->text(), "");
    EXPECT_EQ(caption(sheet, "joinMessage"), "Could not find network GP24500456.");

    // An emptied Wi-Fi name can't be joined.
    clear(ssid);
    EXPECT_EQ(hero7().ssid(), "");
    EXPECT_FALSE(join->isEnabled());

    // Never in the stored entries nor in the log.
    EXPECT_FALSE(storedEverything().contains("new-pass-1"));
    EXPECT_FALSE(storedEverything().contains("cake-9871"));
    EXPECT_FALSE(rig().log().join('\n').contains("new-pass-1"));

    // A reopened sheet starts with an empty form and reads the keyring again.
    click(in<QPushButton>(sheet, "done"));
    settle();
    sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(caption(sheet, "joinMessage"), "");
    ASSERT_TRUE(waitUntil([&] { return in<QLabel>(sheet, "passwordLabel")->text() == savedLabel; },
                          patience));
}

TEST_F(WifiSheetTest, WakeFillsTheNameStoresThePasswordAndJoins)
{
    auto camera = startCamera();
    wifi.hold = true;
    openWindow("hero11-black");
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    hero7().setSsid("Old name");
    pump();
    auto* wake = in<QPushButton>(sheet, "wakeWifi");
    auto* password = in<QLineEdit>(sheet, "password");

    // A wake that reads no name changes nothing.
    click(wake);
    EXPECT_EQ(wake->text(), QString::fromUtf8("Waking\u2026"));
    EXPECT_FALSE(wake->isEnabled());
    cameraWakes(std::nullopt, std::nullopt);
    EXPECT_EQ(wake->text(), "Wake camera Wi-Fi (Bluetooth)");
    EXPECT_EQ(caption(sheet, "message"), "Camera Wi-Fi switched on");
    EXPECT_EQ(hero7().ssid(), "Old name");
    EXPECT_EQ(in<QLineEdit>(sheet, "wifiName")->text(), "Old name");
    EXPECT_TRUE(wifi.calls.isEmpty());
    EXPECT_EQ(joinButton(sheet)->text(), joinNow);
    EXPECT_EQ(keyringPassword(), std::nullopt);

    // A name and a password: both kept, the join starts at once; the typed password stays.
    type(password, "typed");
    click(wake);
    cameraWakes(QByteArray("GP24500456"), QByteArray("cake-9871"));
    EXPECT_EQ(hero7().ssid(), "GP24500456");
    EXPECT_EQ(store.value("wifi." + id + ".ssid").toString(), "GP24500456");
    EXPECT_EQ(in<QLineEdit>(sheet, "wifiName")->text(), "GP24500456");
    EXPECT_EQ(joinButton(sheet)->text(), joining);
    finishJoin(sheet);
    EXPECT_EQ(wifi.calls, QStringList{"GP24500456|cake-9871"});
    EXPECT_EQ(caption(sheet, "joinMessage"), QString::fromUtf8("Joined \u2014 camera found"));
    EXPECT_EQ(password->text(), "typed");
    EXPECT_TRUE(keyringHolds({"cake-9871"})) << keyringItems(account()).join('|').toStdString();
    // The sheet reads the keyring again once the password is stored.
    EXPECT_TRUE(waitUntil([&] { return in<QLabel>(sheet, "passwordLabel")->text() == savedLabel; },
                          patience));

    // A name with a line break from the camera is refused by the wake itself, with its reason.
    click(wake);
    cameraWakes(QByteArray("GP\nEvil"), QByteArray("x"));
    EXPECT_EQ(hero7().ssid(), "GP24500456");
    EXPECT_EQ(caption(sheet, "message"), GoProBLE::unusableText());
    EXPECT_EQ(wifi.calls.size(), 1);
    EXPECT_EQ(keyringPassword(), "cake-9871");

    // So are a name longer than 32 bytes, and an empty one.
    const QString euro = QStringLiteral("\u20ac");
    const std::pair<QByteArray, QString> refusedNames[] = {
        {euro.repeated(11).toUtf8(),
         "The camera's Wi-Fi name can't be used. " + nameTooLong.arg(33)},
        {QByteArray(), GoProBLE::emptyNameText()},
    };
    for (const auto& [name, message] : refusedNames) {
        SCOPED_TRACE(message.toStdString());
        click(wake);
        cameraWakes(name, QByteArray("other-pass"));
        EXPECT_EQ(caption(sheet, "message"), message);
        EXPECT_EQ(hero7().ssid(), "GP24500456");
        EXPECT_EQ(in<QLineEdit>(sheet, "wifiName")->text(), "GP24500456");
        EXPECT_EQ(caption(sheet, "wifiNameError"), "");
        EXPECT_EQ(joinButton(sheet)->text(), joinNow);
        EXPECT_EQ(wifi.calls.size(), 1);
        EXPECT_EQ(keyringPassword(), "cake-9871");
    }
}

TEST_F(WifiSheetTest, LegacyVideoModeWaitsForTheCameraAndSendsTheWholeSequence)
{
    openWindow("hero3-black");
    ASSERT_TRUE(waitUntil([&] { return !hero7().reachable() && hero7().isPolling(); }, patience));
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    auto* mode = in<QComboBox>(sheet, "resolutionAndFrameRate");
    EXPECT_FALSE(mode->isEnabled());
    EXPECT_FALSE(in<QPushButton>(sheet, "safestMode")->isEnabled());
    EXPECT_EQ(caption(sheet, "result"), notJoined);

    // A password that needs encoding in the camera's paths.
    type(in<QLineEdit>(sheet, "password"), "pa ss&1");
    click(in<QPushButton>(sheet, "save"));
    ASSERT_TRUE(waitUntil([&] { return in<QLabel>(sheet, "passwordLabel")->text() == savedLabel; },
                          patience));

    auto camera = startCamera();
    scheduler.advance(Hero7Model::pollInterval);
    ASSERT_TRUE(waitUntil([&] { return hero7().reachable(); }, patience));
    pump();
    EXPECT_TRUE(mode->isEnabled());
    camera->clear();
    // The window's own timers (its polls and the like); the sequence's pause is one more.
    const std::size_t timers = scheduler.pending();

    const auto& modes = Hero3Modes::modes("hero3-black");
    const auto pal = std::find_if(modes.begin(), modes.end(),
                                  [](const Hero3VideoMode& m) { return m.pal.value_or(false); });
    ASSERT_NE(pal, modes.end());
    const std::vector<Hero3Command> sequence = Hero3Modes::commands(*pal, std::nullopt);
    choose(mode, pal->label + "  (PAL)");
    QStringList expected;
    for (const auto& [code, hex] : sequence)
        expected << "/camera/" + code + "?t=pa%20ss%261&p=%" + hex;
    const auto sent = [&] {
        QStringList paths;
        for (const QString& path : camera->paths()) {
            if (!path.startsWith("/camera/se?"))
                paths << path;
        }
        return paths;
    };
    for (qsizetype i = 1; i <= expected.size(); ++i) {
        SCOPED_TRACE(i);
        // The command answered and the pause after it begun, also after the last one.
        ASSERT_TRUE(waitUntil([&] { return scheduler.pending() == timers + 1; }, patience));
        EXPECT_EQ(sent().size(), i);
        scheduler.advance(Hero7Model::sequencePause);
    }
    ASSERT_TRUE(waitUntil([&] { return hero7().lastResult() == "Video mode set"; }, patience));
    pump();
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(caption(sheet, "result"), "Video mode set");
    EXPECT_EQ(mode->currentText(), pal->label + "  (PAL)");
    EXPECT_FALSE(shows(sheet, "cameraSettings"));
}

TEST_F(WifiSheetTest, LoadedSettingsShowOneSectionPerGroupAndFollowTheCamera)
{
    const auto listed = Hero7SettingsList::fromGpControl(testData("gpcontrol-hero7-black.json"));
    ASSERT_TRUE(listed && listed->size() >= 2);
    const Hero7Setting known = listed->at(0).settings.at(0);
    const Hero7Setting unknown = listed->at(0).settings.at(1);
    ASSERT_GE(known.options.size(), 2u);

    auto camera = startCamera();
    camera->route(cameraPort, "/gp/gpControl", Reply::ok(testData("gpcontrol-hero7-black.json")));
    // The first poll reports no values; the values come with the status read after the list.
    camera->route(cameraPort, "/gp/gpControl/status", Reply::ok("{\"status\":{}}"));
    openWindow("hero7-black");
    ASSERT_TRUE(waitUntil([&] { return hero7().reachable(); }, patience));
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    camera->route(
        cameraPort, "/gp/gpControl/status",
        Reply::ok(QStringLiteral("{\"status\":{\"8\":0,\"43\":0},\"settings\":{\"%1\":%2}}")
                      .arg(known.id)
                      .arg(known.options[0].value)
                      .toUtf8()));
    camera->clear();

    click(in<QPushButton>(sheet, "loadSettings"));
    ASSERT_TRUE(waitUntil([&] { return !hero7().groups().empty() && !hero7().current().empty(); },
                          patience));
    pump();
    EXPECT_EQ(camera->paths().first(), "/gp/gpControl");
    EXPECT_FALSE(shows(sheet, "cameraSettings"));
    EXPECT_TRUE(shows(sheet, "reload"));
    EXPECT_EQ(in<QPushButton>(sheet, "reloadSettings")->text(), "Reload from camera");
    const QList<QGroupBox*> sections = groupSections(sheet);
    ASSERT_EQ(sections.size(), qsizetype(listed->size()));
    for (std::size_t g = 0; g < listed->size(); ++g) {
        const Hero7SettingGroup& group = listed->at(g);
        EXPECT_EQ(sections[qsizetype(g)]->title(), group.name);
        const auto pickers = sections[qsizetype(g)]->findChildren<SettingPicker*>();
        ASSERT_EQ(pickers.size(), qsizetype(group.settings.size())) << group.name.toStdString();
        for (std::size_t s = 0; s < group.settings.size(); ++s) {
            EXPECT_EQ(pickers[qsizetype(s)]->objectName(),
                      "setting." + QString::number(group.settings[s].id));
            EXPECT_EQ(pickers[qsizetype(s)]->accessibleName(), group.settings[s].name);
        }
    }
    auto* knownPicker = in<SettingPicker>(sheet, "setting." + QString::number(known.id));
    auto* unknownPicker = in<SettingPicker>(sheet, "setting." + QString::number(unknown.id));
    EXPECT_FALSE(knownPicker->hasDashRow());
    EXPECT_EQ(knownPicker->currentText(), known.options[0].label);
    EXPECT_EQ(knownPicker->count(), qsizetype(known.options.size()));
    EXPECT_TRUE(unknownPicker->hasDashRow());
    EXPECT_EQ(unknownPicker->currentText(), QString::fromUtf8("\u2014"));
    EXPECT_EQ(caption(sheet, "lastResult"), "");

    // Choosing "—" sends nothing: the refused value's request, asked for after it, is the only
    // one the camera gets.
    camera->clear();
    choose(unknownPicker, QString::fromUtf8("\u2014"));

    // A refused value: exactly the one request, and the picker stays on the accepted value.
    const QString change = "/gp/gpControl/setting/" + QString::number(known.id) + "/" +
                           QString::number(known.options[1].value);
    camera->route(cameraPort, change, Reply::code(403));
    choose(knownPicker, known.options[1].label);
    EXPECT_EQ(knownPicker->currentText(), known.options[0].label);
    ASSERT_TRUE(waitUntil([&] { return hero7().lastResult() == "The camera refused that value"; },
                          patience));
    pump();
    EXPECT_EQ(camera->paths(), QStringList{change});
    EXPECT_EQ(knownPicker->currentText(), known.options[0].label);
    EXPECT_EQ(caption(sheet, "lastResult"), "The camera refused that value");

    // Accepted: the picker follows the camera.
    camera->route(cameraPort, change, Reply::ok());
    camera->clear();
    choose(knownPicker, known.options[1].label);
    ASSERT_TRUE(waitUntil([&] { return hero7().lastResult() == "Setting changed"; }, patience));
    pump();
    EXPECT_EQ(camera->paths(), QStringList{change});
    EXPECT_EQ(knownPicker->currentText(), known.options[1].label);
    EXPECT_EQ(caption(sheet, "lastResult"), "Setting changed");

    // A value reported for the unknown setting takes its "—" row away; the sections stay the
    // same widgets (nothing is rebuilt for a value).
    camera->route(cameraPort, "/gp/gpControl/status",
                  Reply::ok(QStringLiteral("{\"settings\":{\"%1\":%2,\"%3\":%4}}")
                                .arg(known.id)
                                .arg(known.options[1].value)
                                .arg(unknown.id)
                                .arg(unknown.options.at(0).value)
                                .toUtf8()));
    scheduler.advance(Hero7Model::pollInterval);
    ASSERT_TRUE(waitUntil([&] { return hero7().current().count(unknown.id) == 1; }, patience));
    pump();
    EXPECT_EQ(in<SettingPicker>(sheet, "setting." + QString::number(unknown.id)), unknownPicker);
    EXPECT_FALSE(unknownPicker->hasDashRow());
    EXPECT_EQ(unknownPicker->currentText(), unknown.options.at(0).label);

    // Reload asks the camera again.
    camera->clear();
    click(in<QPushButton>(sheet, "reloadSettings"));
    ASSERT_TRUE(camera->waitForRequests(1, patience));
    EXPECT_EQ(camera->paths().first(), "/gp/gpControl");
    ASSERT_TRUE(waitUntil([&] { return camera->paths().size() >= 2; }, patience));
    pump();
    EXPECT_EQ(groupSections(sheet).size(), qsizetype(listed->size()));
}

TEST_F(WifiSheetTest, OpenGoProSettingsGoToTheOpenGoProPort)
{
    auto camera = startCamera();
    const std::vector<NumSetting>& table = NumSettings::openGoPro();
    ASSERT_FALSE(table.empty());
    openWindow("hero11-black");
    ASSERT_TRUE(waitUntil([&] { return hero7().reachable() && pollSeen(*camera); }, patience));
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    camera->clear();
    // The list is the fixed table; the values come from the state read right after it.
    click(in<QPushButton>(sheet, "loadSettings"));
    EXPECT_FALSE(hero7().groups().empty());
    ASSERT_TRUE(waitUntil([&] { return pollSeen(*camera); }, patience));
    pump();
    const QList<QGroupBox*> sections = groupSections(sheet);
    ASSERT_EQ(sections.size(), 1);
    EXPECT_EQ(sections[0]->title(), "Settings");
    EXPECT_EQ(sections[0]->findChildren<SettingPicker*>().size(), qsizetype(table.size()));

    const auto first = Hero7SettingsList::fromTable(table).at(0).settings.at(0);
    auto* picker = in<SettingPicker>(sheet, "setting." + QString::number(first.id));
    ASSERT_TRUE(picker->hasDashRow());
    camera->clear();
    choose(picker, first.options.back().label);
    ASSERT_TRUE(waitUntil([&] { return hero7().lastResult() == "Setting changed"; }, patience));
    pump();
    ASSERT_EQ(camera->requests().size(), 1u);
    EXPECT_EQ(camera->requests()[0].port, cameraPort + 1);
    EXPECT_EQ(camera->requests()[0].path,
              QStringLiteral("/gopro/camera/setting?setting=%1&option=%2")
                  .arg(first.id)
                  .arg(first.options.back().value));
    EXPECT_FALSE(picker->hasDashRow());
    EXPECT_EQ(picker->currentText(), first.options.back().label);
}

struct PickerCase {
    const char* model;
    const char* chosen; // the picker a row is then taken from; empty: the first setting
};

class WifiSheetPickers : public WifiSheetTest, public testing::WithParamInterface<PickerCase> {};

TEST_P(WifiSheetPickers, PickersChangeOnlyOnAChoiceFromTheirOpenList)
{
    const PickerCase c = GetParam();
    auto camera = startCamera();
    openWindow(c.model);
    ASSERT_TRUE(waitUntil([&] { return hero7().reachable() && pollSeen(*camera); }, patience));
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    const bool legacy = hero7().api() == GoProAPI::legacy;
    QStringList pickers{"model", "smoothingBuffer"};
    if (legacy) {
        pickers << "resolutionAndFrameRate";
    } else {
        camera->clear();
        click(in<QPushButton>(sheet, "loadSettings"));
        // The state read that ends the load.
        ASSERT_TRUE(waitUntil([&] { return pollSeen(*camera); }, patience));
        for (const Hero7Setting& setting : hero7().groups().at(0).settings)
            pickers << "setting." + QString::number(setting.id);
    }
    pump();
    camera->clear();
    const QByteArray storedList = store.value("cameras").toByteArray();
    const QString result = hero7().lastResult();

    for (const QString& name : pickers) {
        SCOPED_TRACE(name.toStdString());
        auto* picker = in<QComboBox>(sheet, name);
        ASSERT_NE(picker, nullptr);
        sheet->reveal(picker);
        pump();
        pokeWithoutChoosing(picker);
    }
    pump();
    EXPECT_EQ(store.value("cameras").toByteArray(), storedList);
    EXPECT_EQ(hero7().lastResult(), result);

    // A row taken from the open list: one request, and the first the camera gets since the pokes
    // (a video mode's sequence waits in its pause after its first command).
    const std::size_t timers = scheduler.pending();
    auto* picker = in<QComboBox>(sheet, *c.chosen ? QString(c.chosen) : pickers.at(2));
    ASSERT_NE(picker, nullptr);
    chooseByKeys(picker, picker->itemText(picker->count() - 1));
    ASSERT_TRUE(waitUntil(
        [&] {
            return legacy ? scheduler.pending() == timers + 1
                          : hero7().lastResult() == "Setting changed";
        },
        patience));
    EXPECT_EQ(camera->paths().size(), 1) << camera->paths().join(' ').toStdString();
    EXPECT_EQ(store.value("cameras").toByteArray(), storedList);
    // A video mode's sequence goes on past each pause, once it has begun, to its end.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (scheduler.pending() == timers + 1)
                scheduler.advance(Hero7Model::sequencePause);
            return hero7().lastResult() == "Video mode set" ||
                   hero7().lastResult() == "Setting changed";
        },
        patience));
}

INSTANTIATE_TEST_SUITE_P(Families, WifiSheetPickers,
                         testing::Values(PickerCase{"hero3-black", "resolutionAndFrameRate"},
                                         PickerCase{"hero11-black", ""}));

TEST_F(WifiSheetTest, AChosenSettingShowsItIsPendingUntilTheCameraAnswers)
{
    // The request time-out: short enough for a brief wait on a silent camera, long enough for
    // a second choice to be answered on a starved machine while the first still waits.
    endpoint.timeout = 3.0;
    auto camera = startCamera();
    openWindow("hero11-black");
    ASSERT_TRUE(waitUntil([&] { return hero7().reachable() && pollSeen(*camera); }, patience));
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    camera->clear();
    click(in<QPushButton>(sheet, "loadSettings"));
    ASSERT_TRUE(waitUntil([&] { return pollSeen(*camera); }, patience));
    pump();
    const Hero7Setting first = hero7().groups().at(0).settings.at(0);
    auto* picker = in<SettingPicker>(sheet, "setting." + QString::number(first.id));
    auto* mark = in<BusyMark>(sheet, "pending." + QString::number(first.id));
    ASSERT_NE(mark, nullptr);
    EXPECT_FALSE(mark->isBusy());
    const QRect pickerAt = picker->geometry();
    const QRect markAt = mark->geometry();
    const auto path = [&](const Hero7Option& option) {
        return QStringLiteral("/gopro/camera/setting?setting=%1&option=%2")
            .arg(first.id)
            .arg(option.value);
    };

    // A camera that takes the request and never answers: pending until the time-out.
    camera->route(cameraPort + 1, path(first.options.back()), Reply::of(Reply::Kind::silent));
    camera->clear();
    choose(picker, first.options.back().label);
    // Shown from the choice on.
    EXPECT_TRUE(mark->isBusy());
    EXPECT_TRUE(mark->isVisible());
    EXPECT_FALSE(mark->toolTip().isEmpty());
    EXPECT_EQ(picker->geometry(), pickerAt) << "the row keeps its layout";
    EXPECT_EQ(mark->geometry(), markAt);
    ASSERT_TRUE(camera->waitForRequests(1, patience));
    ASSERT_TRUE(waitUntil([&] { return !mark->isBusy(); }, patience));
    EXPECT_FALSE(hero7().reachable());

    // Two choices on their way: pending until the last has ended, here the first, which the
    // camera ends by going away.
    camera->route(cameraPort + 1, path(first.options.front()), Reply::of(Reply::Kind::silent));
    camera->route(cameraPort + 1, path(first.options.back()), Reply::ok());
    camera->clear();
    choose(picker, first.options.front().label);
    choose(picker, first.options.back().label);
    ASSERT_TRUE(waitUntil(
        [&] { return hero7().lastResult() == "Setting changed" && camera->paths().size() == 2; },
        patience));
    EXPECT_TRUE(mark->isBusy());
    camera.reset();
    ASSERT_TRUE(waitUntil([&] { return !mark->isBusy(); }, patience));
    EXPECT_EQ(picker->geometry(), pickerAt);
}

TEST_F(WifiSheetTest, FieldsOfEverySectionStartInOneColumn)
{
    auto camera = startCamera();
    openWindow("hero11-black");
    ASSERT_TRUE(waitUntil([&] { return hero7().reachable() && pollSeen(*camera); }, patience));
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    const auto starts = [&](const QStringList& names) {
        QMap<QString, int> at;
        for (const QString& name : names) {
            auto* field = in<QWidget>(sheet, name);
            if (field)
                at.insert(name, field->mapTo(sheet, QPoint()).x());
        }
        return at;
    };
    const QStringList fields{"cameraName", "model", "wifiName",       "password",
                             "sendTo",     "port",  "smoothingBuffer"};
    QMap<QString, int> at = starts(fields);
    ASSERT_EQ(at.size(), fields.size());
    for (const QString& name : fields)
        EXPECT_EQ(at.value(name), at.value("cameraName")) << name.toStdString();

    // Loaded settings join the same column.
    camera->clear();
    click(in<QPushButton>(sheet, "loadSettings"));
    ASSERT_TRUE(waitUntil([&] { return pollSeen(*camera); }, patience));
    pump();
    const QString setting = "setting." + QString::number(hero7().groups().at(0).settings.at(0).id);
    at = starts(fields + QStringList{setting});
    for (const QString& name : fields + QStringList{setting})
        EXPECT_EQ(at.value(name), at.value("wifiName")) << name.toStdString();
}

TEST_F(WifiSheetTest, ChoosingAModelOfAnotherFamilyRedrawsTheSettingsSections)
{
    auto camera = startCamera();
    camera->route(cameraPort, "/gp/gpControl", Reply::ok(testData("gpcontrol-hero4-black.json")));
    openWindow("hero7-black");
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    click(in<QPushButton>(sheet, "loadSettings"));
    ASSERT_TRUE(waitUntil([&] { return !hero7().groups().empty(); }, patience));
    pump();
    ASSERT_FALSE(groupSections(sheet).isEmpty());
    EXPECT_FALSE(shows(sheet, "wake"));

    rig().setModel(id, "hero11-black");
    pump();
    EXPECT_TRUE(groupSections(sheet).isEmpty());
    EXPECT_FALSE(shows(sheet, "reload"));
    EXPECT_TRUE(shows(sheet, "cameraSettings"));
    EXPECT_TRUE(shows(sheet, "wake"));

    rig().setModel(id, "hero3-black");
    pump();
    EXPECT_FALSE(shows(sheet, "cameraSettings"));
    EXPECT_FALSE(shows(sheet, "wake"));
    EXPECT_TRUE(shows(sheet, "videoMode"));
    EXPECT_TRUE(shows(sheet, "legacyResult"));
    EXPECT_TRUE(shows(sheet, "streamOutput"));
}

TEST_F(WifiSheetTest, RenamingStoresTheNameAtEveryEdit)
{
    openWindow("hero7-black");
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    auto* name = in<QLineEdit>(sheet, "cameraName");
    clear(name);
    type(name, "Drone");
    EXPECT_EQ(hero7().displayName(), "Drone");
    EXPECT_EQ(store.value("name." + id).toString(), "Drone");
    EXPECT_EQ(in<ElidedLabel>(sheet, "title")->text(), "Configure Drone");
    EXPECT_EQ(child<ElidedLabel>(hero7Card(id), "name")->text(), "Drone");
    QTest::keyClick(name, Qt::Key_Backspace);
    pump();
    EXPECT_EQ(store.value("name." + id).toString(), "Dron");
    EXPECT_EQ(name->text(), "Dron");
}

TEST_F(WifiSheetTest, BadWifiNamesAreRefusedAndLongTextsKeepTheSheetsWidth)
{
    openWindow("hero11-black");
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    const int width = sheet->geometry().width();
    EXPECT_EQ(width, Hero7ConfigView::sheetWidth);
    auto* ssid = in<QLineEdit>(sheet, "wifiName");
    type(ssid, "GoodCam");
    ASSERT_EQ(hero7().ssid(), "GoodCam");

    for (const QString& bad : {QStringLiteral("Cam\tOne"), QStringLiteral("Cam\nOne"),
                               QStringLiteral("Cam\rOne"), QStringLiteral("Cam\r\n")}) {
        SCOPED_TRACE(bad.toStdString());
        paste(ssid, bad);
        EXPECT_EQ(ssid->text(), bad) << "the field keeps what was typed, to be corrected";
        EXPECT_EQ(caption(sheet, "wifiNameError"), refused);
        EXPECT_EQ(hero7().ssid(), "GoodCam");
        EXPECT_EQ(store.value("wifi." + id + ".ssid").toString(), "GoodCam");
        // Join would take the stored name, not the one shown.
        EXPECT_FALSE(joinButton(sheet)->isEnabled());
        sheet->findChild<QPushButton*>("join")->click();
        pump();
        EXPECT_TRUE(wifi.calls.isEmpty());
        EXPECT_FALSE(sheet->form().joining());
    }
    // Leaving the field puts the stored name back, and the note goes with the refused name.
    in<QLineEdit>(sheet, "cameraName")->setFocus();
    pump();
    EXPECT_EQ(ssid->text(), "GoodCam");
    EXPECT_EQ(caption(sheet, "wifiNameError"), "");
    EXPECT_TRUE(joinButton(sheet)->isEnabled()) << "the stored name, shown again, can be joined";
    // So does mending it in the field.
    paste(ssid, QStringLiteral("Cam\tOne"));
    EXPECT_EQ(caption(sheet, "wifiNameError"), refused);
    QTest::keyClick(ssid, Qt::Key_Home);
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(ssid, Qt::Key_Delete);
    pump();
    EXPECT_EQ(ssid->text(), "One");
    EXPECT_EQ(caption(sheet, "wifiNameError"), "");
    EXPECT_EQ(hero7().ssid(), "One");

    // Ten thousand characters everywhere a text goes: a name is refused and left in the field, a
    // camera name kept whole, a failure cut; the sheet as wide as before.
    const QString huge(10000, QLatin1Char('W'));
    paste(ssid, huge);
    EXPECT_EQ(hero7().ssid(), "One");
    EXPECT_EQ(caption(sheet, "wifiNameError"), nameTooLong.arg(10000));
    paste(in<QLineEdit>(sheet, "cameraName"), huge);
    EXPECT_TRUE(store.value("name." + id).toString() == huge);
    EXPECT_EQ(ssid->text(), "One");
    const QString failure = QStringLiteral("Could not find network ") + huge;
    wifi.failure = failure;
    click(joinButton(sheet));
    ASSERT_TRUE(waitUntil([&] { return !sheet->form().joining(); }, patience));
    pump();
    EXPECT_TRUE(caption(sheet, "joinMessage") == capLogLine(failure));
    // Left with a refused name in the field, in an active window (its end of editing comes as the
    // window goes, below).
    sheet->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(sheet, patience));
    paste(ssid, huge);
    sheet->resize(Hero7ConfigView::sheetWidth, Hero7ConfigView::sheetHeight);
    pump();
    EXPECT_EQ(sheet->geometry().width(), width);
    EXPECT_LE(sheet->minimumSizeHint().width(), width);
    auto* form = in<QScrollArea>(sheet, "form");
    EXPECT_LE(form->widget()->width(), form->viewport()->width());
    for (QWidget* control : sheet->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(sheet) || !form->widget()->isAncestorOf(control))
            continue;
        const int right = control->mapTo(form->widget(), QPoint(control->width(), 0)).x();
        EXPECT_LE(right, form->viewport()->width())
            << control->objectName().toStdString() << " " << control->metaObject()->className();
    }
    ASSERT_TRUE(ssid->hasFocus());
    view.reset();
    pump();
}

TEST_F(WifiSheetTest, NamesUpTo32BytesAndPasswordsUpTo64CharactersAreTaken)
{
    openWindow("hero7-black");
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    auto* ssid = in<QLineEdit>(sheet, "wifiName");
    auto* password = in<QLineEdit>(sheet, "password");
    auto* save = in<QPushButton>(sheet, "save");

    const QString euro = QStringLiteral("€");   // 3 bytes in UTF-8
    const QString umlaut = QStringLiteral("ü"); // 2 bytes, one character
    struct Case {
        QString name;
        QString password;
        bool nameTaken;
        bool saves;
        QString reason;
    };
    const Case cases[] = {
        {QString(32, 'n'), QString(), true, false, {}},
        {QString(33, 'n'), QString(), false, false, nameTooLong.arg(33)},
        {euro.repeated(10) + "nn", QString(), true, false, {}},
        {euro.repeated(11), QString(), false, false, nameTooLong.arg(33)},
        {umlaut.repeated(17), QString(), false, false, nameTooLong.arg(34)},
        {"Cam", QString(64, 'p'), true, true, {}},
        {"Cam", umlaut.repeated(64), true, true, {}},
        {"Cam", QString(65, 'p'), true, false, passwordTooLong},
        {QString(33, 'n'), QString(65, 'p'), false, false,
         nameTooLong.arg(33) + ' ' + passwordTooLong},
    };
    QString stored;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " / " + std::to_string(c.password.size()));
        if (c.password.isEmpty())
            clear(password);
        else
            paste(password, c.password);
        // Last, so the name field keeps the focus and what was typed in it.
        paste(ssid, c.name);
        if (c.nameTaken)
            stored = c.name;
        EXPECT_EQ(hero7().ssid(), stored);
        EXPECT_EQ(store.value("wifi." + id + ".ssid").toString(), stored);
        EXPECT_EQ(caption(sheet, "wifiNameError"), c.reason);
        EXPECT_EQ(joinButton(sheet)->isEnabled(), c.reason.isEmpty());
        EXPECT_EQ(save->isEnabled(), c.saves);
    }

    // A refused password is neither saved, nor joined with, nor kept when the sheet closes.
    paste(ssid, QStringLiteral("Cam"));
    paste(password, QString(65, 'p'));
    QTest::keyClick(password, Qt::Key_Return);
    click(joinButton(sheet));
    pump();
    EXPECT_TRUE(wifi.calls.isEmpty());
    EXPECT_FALSE(sheet->form().joining());
    EXPECT_EQ(password->text(), QString(65, 'p'));
    click(in<QPushButton>(sheet, "done"));
    settle();
    // The model's read comes after any write the sheet asked the same store for.
    EXPECT_EQ(QCoro::waitFor(hero7().password()), QString());
    EXPECT_EQ(keyringPassword(), std::nullopt);
}

TEST_F(WifiSheetTest, JoinRightAfterSaveJoinsWithTheSavedPassword)
{
    openWindow("hero7-black");
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    type(in<QLineEdit>(sheet, "wifiName"), "GP-Cam");
    auto* password = in<QLineEdit>(sheet, "password");
    // A join that fails at once ends without a pause for the camera.
    wifi.failure = QStringLiteral("Could not find network GP-Cam.");
    for (int i = 1; i <= 20; ++i) {
        SCOPED_TRACE(i);
        const QString secret = QStringLiteral("secret-%1").arg(i);
        paste(password, secret);
        // Save, then Join at once, while the keyring is still taking the password.
        QTest::mouseClick(in<QPushButton>(sheet, "save"), Qt::LeftButton);
        QTest::mouseClick(joinButton(sheet), Qt::LeftButton);
        EXPECT_EQ(password->text(), "");
        ASSERT_TRUE(waitUntil([&] { return !sheet->form().joining(); }, patience));
        ASSERT_EQ(wifi.calls.size(), i);
        EXPECT_EQ(wifi.calls.last(), "GP-Cam|" + secret);
    }
    EXPECT_TRUE(keyringHolds({"secret-20"})) << keyringItems(account()).join('|').toStdString();
}

TEST_F(WifiSheetTest, AJoinToolsFloodShowsItsLastLineAndLogsTheRest)
{
    // nmcli as the computer runs it, flooding its output before its verdict.
    QTemporaryDir toolDir;
    ASSERT_TRUE(toolDir.isValid());
    const QString tool = toolDir.filePath(QStringLiteral("nmcli"));
    const QString longLine = QString(3000, QLatin1Char('x')) + QStringLiteral("🇩🇪 end");
    const struct {
        const char* name;
        QByteArray output; // shell commands writing the join's output
        QString shown;
        QStringList logged; // the log's Wi-Fi join lines, without the camera's name
    } cases[] = {
        {"a flood, then the verdict and blank lines",
         "i=0; while [ $i -lt 20000 ]; do echo \"Warning: odd thing $i happened\"; "
         "i=$((i+1)); done\n"
         "echo 'Error: Connection activation failed: Secrets were required.'\n"
         "printf '\\n  \\n\\t\\n'\n",
         "Error: Connection activation failed: Secrets were required.",
         [] {
             QStringList lines;
             for (int i = 19980; i < 20000; ++i)
                 lines << QStringLiteral("Warning: odd thing %1 happened").arg(i);
             return lines;
         }()},
        {"a few lines",
         "echo 'Passwords or encryption keys are required.'\necho\n"
         "echo '  Error: No network with SSID \"GP-Cam\" found.  '\n",
         "Error: No network with SSID \"GP-Cam\" found.",
         {"Passwords or encryption keys are required."}},
        {"one endless last line",
         "echo 'Warning: first'\nprintf '%s\\n' '" + longLine.toUtf8() + "'\n",
         capLogLine(longLine),
         {"Warning: first"}},
    };
    // A starved shell takes its time over the flood: neither the join's own time limit nor the
    // wait for its end may cut it short.
    constexpr double floodSeconds = 300;
    MacWiFi joiner(MacWiFi::Tool::Nmcli, tool, floodSeconds);
    openWindow("hero7-black", nullptr, &joiner);
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    type(in<QLineEdit>(sheet, "wifiName"), "GP-Cam");
    const QString prefix = hero7().displayName() + QStringLiteral(", Wi-Fi join: ");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile script(tool);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\n"
                     "case \"$1\" in -t) echo wlan0:wifi; exit 0 ;; esac\n"
                     "while read -r line; do :; done\n" +
                     c.output + "exit 4\n");
        script.close();
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const qsizetype logged = rig().log().size();

        click(joinButton(sheet));
        ASSERT_TRUE(waitUntil([&] { return !sheet->form().joining(); },
                              int(floodSeconds * 1000) + patience));
        pump();
        EXPECT_EQ(caption(sheet, "joinMessage"), c.shown);

        QStringList joinLines;
        for (const QString& line : logTexts().mid(logged)) {
            if (line.startsWith(prefix))
                joinLines << line.mid(prefix.size());
        }
        QStringList expected = c.logged;
        if (std::string(c.name).starts_with("a flood")) {
            ASSERT_FALSE(joinLines.isEmpty());
            // What the tool's kept tail held before the last 20 lines is counted, not logged.
            EXPECT_TRUE(joinLines.first().startsWith(QStringLiteral("… ")))
                << joinLines.first().toStdString();
            EXPECT_TRUE(joinLines.first().endsWith(QStringLiteral(" earlier lines left out")));
            joinLines.removeFirst();
        }
        EXPECT_EQ(joinLines, expected);
    }
}

TEST_F(WifiSheetTest, PasswordsAreStoredExactlyAndOnlyInTheKeyring)
{
    wifi.hold = true;
    openWindow("hero7-black");
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    type(in<QLineEdit>(sheet, "wifiName"), "GP-Cam");
    QString printable;
    for (char16_t c = 0x20; c < 0x7f; ++c)
        printable += QChar(c);
    // Every printable ASCII character and some of other scripts, in two passwords of at most 64
    // characters; the second is joined with.
    const QString passwords[] = {
        printable.left(48) +
            QString::fromUtf8("P\u00e4ssw\u00f6rt \u2713 \u65e5\u672c\u8a9e \U0001F3A5"),
        printable.mid(48) + QString::fromUtf8("\u00e9\u00e8"),
    };
    for (const QString& secret : passwords) {
        SCOPED_TRACE(secret.toStdString());
        paste(in<QLineEdit>(sheet, "password"), secret);
        EXPECT_EQ(sheet->form().password(), secret);
        click(in<QPushButton>(sheet, "save"));
        ASSERT_TRUE(
            waitUntil([&] { return keyringItems(account()) == QStringList{secret}; }, patience));
        EXPECT_EQ(keyringPassword(), secret);
        EXPECT_EQ(QCoro::waitFor(hero7().password()), secret);
        EXPECT_TRUE(waitUntil(
            [&] { return in<QLabel>(sheet, "passwordLabel")->text() == savedLabel; }, patience));
    }

    click(joinButton(sheet));
    finishJoin(sheet);
    EXPECT_EQ(wifi.calls, QStringList{"GP-Cam|" + passwords[1]});

    const QString stored = storedEverything();
    for (const QString& secret : passwords)
        EXPECT_FALSE(stored.contains(secret));
    EXPECT_FALSE(stored.contains(QString::fromUtf8("P\u00e4ssw\u00f6rt")));
    EXPECT_FALSE(stored.contains("!\"#$%&'()*+,-./0123456789:;<=>?@ABC"));
    EXPECT_FALSE(stored.contains("PQRSTUVWXYZ[\\]^_`abc"));
    const QString log = rig().log().join('\n');
    EXPECT_FALSE(log.contains(QString::fromUtf8("P\u00e4ssw\u00f6rt")));
    EXPECT_FALSE(log.contains("0123456789:;<=>?@ABC"));
    EXPECT_FALSE(log.contains("PQRSTUVWXYZ[\\]^_`abc"));
}

TEST_F(WifiSheetTest, ReturnOrClosingKeepsATypedPasswordInTheKeyring)
{
    openWindow("hero7-black");
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    auto* password = in<QLineEdit>(sheet, "password");
    const auto savedAs = [&](const QString& secret) {
        return waitUntil([&] { return keyringItems(account()) == QStringList{secret}; }, patience);
    };

    // Return in the field saves, as "Save" does, and the sheet stays open.
    type(password, "first secret");
    QTest::keyClick(password, Qt::Key_Return);
    pump();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(hero7Card(id)->sheetView(), sheet);
    EXPECT_EQ(password->text(), QString());
    ASSERT_TRUE(savedAs("first secret")) << keyringItems(account()).join('|').toStdString();
    ASSERT_TRUE(waitUntil([&] { return in<QLabel>(sheet, "passwordLabel")->text() == savedLabel; },
                          patience));

    // Every way of closing keeps what was typed and not saved.
    struct Close {
        const char* name;
        std::function<void(Hero7ConfigView*)> close;
    };
    const std::vector<Close> closes{
        {"Done", [](Hero7ConfigView* s) { click(s->header()->doneButton()); }},
        {"Return elsewhere",
         [](Hero7ConfigView* s) {
             s->findChild<QLineEdit*>("cameraName")->setFocus();
             QTest::keyClick(s->findChild<QLineEdit*>("cameraName"), Qt::Key_Return);
         }},
        {"Escape", [](Hero7ConfigView* s) { QTest::keyClick(s, Qt::Key_Escape); }},
        {"the window's close button", [](Hero7ConfigView* s) { s->close(); }},
    };
    int n = 0;
    for (const Close& c : closes) {
        SCOPED_TRACE(c.name);
        const QString secret = QStringLiteral("typed then closed %1").arg(++n);
        type(password, secret);
        c.close(sheet);
        settle();
        EXPECT_EQ(hero7Card(id)->sheetView(), nullptr);
        ASSERT_TRUE(savedAs(secret)) << keyringItems(account()).join('|').toStdString();
        sheet = openSheet();
        ASSERT_NE(sheet, nullptr);
        password = in<QLineEdit>(sheet, "password");
        ASSERT_TRUE(waitUntil(
            [&] { return in<QLabel>(sheet, "passwordLabel")->text() == savedLabel; }, patience));
    }

    // Only the keyring ever holds it.
    const QString stored = storedEverything();
    const QString log = rig().log().join('\n');
    for (const QString& secret : {QStringLiteral("first secret"), QStringLiteral("typed then")}) {
        EXPECT_FALSE(stored.contains(secret));
        EXPECT_FALSE(log.contains(secret));
    }
}

TEST_F(WifiSheetTest, RemovedCameraLosesTheOutputSectionAndItsControls)
{
    auto camera = startCamera();
    camera->route(cameraPort, "/gp/gpControl", Reply::ok(testData("gpcontrol-hero4-black.json")));
    openWindow("hero7-black");
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    click(in<QPushButton>(sheet, "loadSettings"));
    ASSERT_TRUE(waitUntil([&] { return !hero7().groups().empty(); }, patience));
    pump();
    const qsizetype groups = groupSections(sheet).size();
    ASSERT_GT(groups, 0);

    // A join under way when the camera goes: past the joiner, in its pause for the camera.
    wifi.hold = true;
    type(in<QLineEdit>(sheet, "wifiName"), "GP-Cam");
    type(in<QLineEdit>(sheet, "password"), "typed");
    click(joinButton(sheet));
    ASSERT_TRUE(waitUntil([&] { return wifi.heldJoins() == 1; }, patience));
    const std::size_t timers = scheduler.pending();
    wifi.release();
    ASSERT_TRUE(waitUntil([&] { return scheduler.pending() == timers + 1; }, patience));

    const QPointer<Hero7ConfigView> open(sheet);
    rig().remove(*rig().config(id));
    pump();
    ASSERT_EQ(rig().hero7(id), nullptr);
    ASSERT_FALSE(open.isNull()) << "the sheet belongs to the window, not to the card";
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_FALSE(shows(sheet, "streamOutput"));
    for (const char* name : {"name", "cameraWifi", "settingsArea"})
        EXPECT_TRUE(shows(sheet, name)) << name;
    EXPECT_EQ(groupSections(sheet).size(), groups);
    EXPECT_EQ(in<QLineEdit>(sheet, "wifiName")->text(), "GP-Cam");
    for (const char* name :
         {"cameraName", "wifiName", "password", "save", "join", "reloadSettings"})
        EXPECT_FALSE(in<QWidget>(sheet, name)->isEnabled()) << name;
    for (SettingPicker* picker : sheet->findChildren<SettingPicker*>())
        EXPECT_FALSE(picker->isEnabled()) << picker->objectName().toStdString();

    // The join ends without its controller; nothing more is shown.
    scheduler.advance(3.0);
    ASSERT_TRUE(waitUntil([&] { return !sheet->form().joining(); }, patience));
    pump();
    EXPECT_EQ(joinButton(sheet)->text(), joinNow);
    EXPECT_FALSE(joinButton(sheet)->isEnabled());
    EXPECT_EQ(caption(sheet, "joinMessage"), "");

    click(in<QPushButton>(sheet, "done"));
    settle();
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(WifiSheetTest, TasksOutlivingTheSheetAndTheCameraTouchNeither)
{
    // A password store that stalls: every read waits until released.
    openWindow("hero11-black", &secrets);
    secrets.hold = true;
    Hero7ConfigView* sheet = openSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(secrets.heldReads(), 1u) << "the sheet reads whether a password is stored";
    type(in<QLineEdit>(sheet, "wifiName"), "GP-Cam");
    click(joinButton(sheet));
    EXPECT_EQ(joinButton(sheet)->text(), joining);
    click(in<QPushButton>(sheet, "wakeWifi"));
    EXPECT_TRUE(ble.busy());

    // The sheet closes, then the wake ends: the camera's network is still kept and joined.
    click(in<QPushButton>(sheet, "done"));
    settle();
    EXPECT_EQ(hero7Card(id)->sheetView(), nullptr);
    cameraWakes(QByteArray("GP-Woken"), QByteArray("woken-pass"));
    EXPECT_EQ(hero7().ssid(), "GP-Woken");

    // Then the camera goes too, and the store answers: every task that waited for it finds the
    // camera gone and ends there, neither joining nor pausing for the camera.
    const QPointer<Hero7Model> model(&hero7());
    rig().remove(*rig().config(id));
    pump();
    ASSERT_TRUE(model.isNull());
    ASSERT_GT(secrets.heldReads(), 1u);
    const std::size_t timers = scheduler.pending();
    secrets.release();
    pump();
    EXPECT_EQ(secrets.heldReads(), 0u);
    EXPECT_TRUE(wifi.calls.isEmpty()) << wifi.calls.join(", ").toStdString();
    EXPECT_EQ(scheduler.pending(), timers);
    EXPECT_EQ(secrets.items.value(account()), "woken-pass");
}
