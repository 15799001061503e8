/*
 * Runs the window with one Wi-Fi camera stored under the ID "W" and compares its card with the
 * Hero7Model behind it. Tests of the look alone open the window and read the buttons. Tests of
 * requests start a FakeCamera before the window, so that the first status poll is answered, then
 * press buttons and look at the paths the fake camera received. Answers arrive asynchronously: a
 * test waits on the model's state first and pumps events before it reads texts from the card.
 */
#include "FakeCamera.h"
#include "UiFixture.h"
#include "catalog/GoProModels.h"
#include "platform/PlatformWords.h"
#include "ui/ElidedLabel.h"
#include "ui/StatusRow.h"
#include "ui/WrapLabel.h"
#include "wifi/Hero7Model.h"

#include <QPushButton>

using namespace zf;
using namespace zf::test;

namespace {

constexpr quint16 cameraPort = 18630;

class Hero7CardTest : public UiFixture {
protected:
    // The fake cameras below listen on this same port and on the next one, 18630 and 18631.
    Hero7CardTest() : UiFixture(cameraPort) {}

    Hero7Card& openCamera(const QString& model)
    {
        storeCameras({camera("W", CameraKind::hero7, model)});
        open();
        return *hero7Card("W");
    }

    // Dereferences what the rig holds for "W", so it may be called only after openCamera() has
    // stored that camera.
    Hero7Model& hero7() const { return *rig().hero7("W"); }

    // Opens the card with `camera` answering, once the window's first status poll has been
    // answered, and forgets that poll.
    void openAnswered(FakeCamera& camera, const QString& model)
    {
        // An ASSERT here ends only this helper, so callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop the test too.
        ASSERT_TRUE(camera.isListening());
        openCamera(model);
        ASSERT_TRUE(waitUntil([&] { return hero7().reachable(); }));
        // Exactly one request may have come by now. The tests count paths and look at the last
        // one, so they need a known, empty start.
        ASSERT_EQ(camera.paths(), QStringList({statusPath}));
        camera.clear();
    }

    // A status poll, due now that the poll interval has passed.
    void pollNow()
    {
        ASSERT_TRUE(hero7().isPolling());
        // Moves the fixture's scheduler on instead of sleeping. The poll's outcome still comes
        // later, so callers wait for its effect.
        scheduler.advance(Hero7Model::pollInterval);
    }

    static inline const QString statusPath = QStringLiteral("/gp/gpControl/status");
    QPushButton* button(const QString& name) const
    {
        return child<QPushButton>(hero7Card("W"), name);
    }
    QString result() const { return child<WrapLabel>(hero7Card("W"), "lastResult")->text(); }
};

// One command family as the card should show it. powerOffText is compared only where powerOff is
// true, so the hero12-black row can leave it empty.
struct FamilyCase {
    const char* model;
    const char* third;
    bool locate;
    bool powerOn;
    bool powerOff;
    const char* powerOffText;
};

class Hero7CardFamily : public Hero7CardTest, public testing::WithParamInterface<FamilyCase> {};

} // namespace

// Visibility is checked for all three optional buttons, while enabling is checked for every button
// in the card, hidden ones included, since findChildren() returns those as well.
TEST_P(Hero7CardFamily, ButtonsFollowTheCommandFamily)
{
    const FamilyCase c = GetParam();
    openCamera(c.model);
    EXPECT_EQ(button("video")->text(), "Video");
    EXPECT_EQ(button("photo")->text(), "Photo");
    EXPECT_EQ(button("lapse")->text(), c.third);
    EXPECT_EQ(button("locate")->isVisible(), c.locate);
    EXPECT_EQ(button("powerOn")->isVisible(), c.powerOn);
    EXPECT_EQ(button("powerOff")->isVisible(), c.powerOff);
    if (c.powerOff) {
        EXPECT_EQ(button("powerOff")->text(), c.powerOffText);
    }
    // No button is ever disabled.
    for (QPushButton* shown : hero7Card("W")->findChildren<QPushButton*>())
        EXPECT_TRUE(shown->isEnabled()) << shown->objectName().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Families, Hero7CardFamily,
    testing::Values(FamilyCase{"hero3-black", "Lapse", false, true, true, "Power off"},
                    FamilyCase{"hero7-white", "Multi", true, false, true, "Sleep"},
                    FamilyCase{"hero12-black", "Lapse", false, false, false, ""}));

TEST_F(Hero7CardTest, ModelChangeRelabelsTheCardAtOnce)
{
    openCamera("hero7-white");
    EXPECT_EQ(button("lapse")->text(), "Multi");
    rig().setModel("W", "hero3plus-black");
    // Nothing is pumped between setModel() and these checks, so the card must follow within the
    // call itself.
    EXPECT_EQ(button("lapse")->text(), "Lapse");
    EXPECT_FALSE(button("locate")->isVisible());
    EXPECT_TRUE(button("powerOn")->isVisible());
    EXPECT_EQ(button("powerOff")->text(), "Power off");
    EXPECT_EQ(child<ElidedLabel>(hero7Card("W"), "subtitle")->text(),
              GoProModels::model("hero3plus-black").name + " \u00b7 " +
                  PlatformWords::wifiConnection());
}

TEST_F(Hero7CardTest, UnreachableCameraShowsTheFailureText)
{
    openCamera("hero7-white");
    EXPECT_TRUE(result().isEmpty());
    EXPECT_FALSE(child<WrapLabel>(hero7Card("W"), "lastResult")->isVisible());
    click(button("video"));
    // No FakeCamera exists in this test, so the press has to end in a failure. The explicit limit
    // of 8000 leaves time for that.
    ASSERT_TRUE(waitUntil([&] { return !hero7().lastResult().isEmpty(); }, 8000));
    pump();
    EXPECT_EQ(result(), hero7().lastResult());
    EXPECT_TRUE(result().startsWith("Can't reach the camera"));
    EXPECT_TRUE(child<WrapLabel>(hero7Card("W"), "lastResult")->isVisible());
    EXPECT_EQ(child<StatusRow>(hero7Card("W"), "camera")->valueText(), "\u2014");
}

TEST_F(Hero7CardTest, ButtonsSendTheirRequestsAndShowTheResult)
{
    // Has to listen before the window opens, or the first poll would find nobody and
    // openAnswered() would fail.
    FakeCamera camera(QHostAddress(QStringLiteral("10.5.5.9")), {cameraPort, cameraPort + 1});
    ASSERT_NO_FATAL_FAILURE(openAnswered(camera, "hero7-white"));

    click(button("photo"));
    ASSERT_TRUE(waitUntil([&] { return hero7().lastResult() == "Photo mode"; }));
    pump();
    EXPECT_EQ(result(), "Photo mode");
    EXPECT_TRUE(camera.paths().contains("/gp/gpControl/command/mode?p=1"));

    // Locate: a 200 leaves the result as it was; a refusal shows the code. A poll the camera
    // drops first leaves it unreachable, so the locate's answer shows once it has been handled.
    camera.route(cameraPort, statusPath, FakeCamera::Reply::of(FakeCamera::Reply::Kind::close));
    ASSERT_NO_FATAL_FAILURE(pollNow());
    ASSERT_TRUE(waitUntil([&] { return !hero7().reachable(); }));
    click(button("locate"));
    ASSERT_TRUE(waitUntil([&] { return hero7().reachable(); }));
    pump();
    EXPECT_EQ(camera.paths().last(), "/gp/gpControl/command/system/locate?p=1");
    EXPECT_EQ(result(), "Photo mode");
    camera.route(cameraPort, "/gp/gpControl/command/system/locate?p=1",
                 FakeCamera::Reply::code(500));
    // The same path now answers 500, and that number must reach the text: "Camera said 500".
    click(button("locate"));
    ASSERT_TRUE(waitUntil([&] { return hero7().lastResult() == "Camera said 500"; }));
    pump();
    EXPECT_EQ(result(), "Camera said 500");

    // Record follows the model's recording flag, not the press.
    EXPECT_EQ(button("record")->text(), "Record");
    click(button("record"));
    ASSERT_TRUE(waitUntil([&] { return hero7().recording(); }));
    pump();
    EXPECT_EQ(button("record")->text(), "Stop");
    EXPECT_EQ(camera.paths().last(), "/gp/gpControl/command/shutter?p=1");
    // Pressed only after recording() has turned true: the request depends on that state, p=1 to
    // start and p=0 to stop.
    click(button("record"));
    ASSERT_TRUE(waitUntil([&] { return !hero7().recording(); }));
    EXPECT_EQ(camera.paths().last(), "/gp/gpControl/command/shutter?p=0");
}

TEST_F(Hero7CardTest, TwoQuickRecordPressesEachStartARequest)
{
    FakeCamera camera(QHostAddress(QStringLiteral("10.5.5.9")), {cameraPort, cameraPort + 1});
    ASSERT_NO_FATAL_FAILURE(openAnswered(camera, "hero7-white"));
    doubleClick(button("record"));
    ASSERT_TRUE(camera.waitForRequests(2));
    // The first answer has to be in before the poll, so that the model has handled at least one
    // press.
    ASSERT_TRUE(waitUntil([&] { return !hero7().lastResult().isEmpty(); }));
    // A poll sent afterwards comes behind whatever the presses sent.
    ASSERT_NO_FATAL_FAILURE(pollNow());
    ASSERT_TRUE(waitUntil([&] { return camera.paths().contains(statusPath); }));
    const QStringList paths = camera.paths();
    // Paths are in order of arrival. With two presses and then the poll, indexOf() gives 2 and
    // mid(0, 2) holds just the presses; a third request sent by them would make the size 3.
    const QStringList pressed = paths.mid(0, paths.indexOf(statusPath));
    EXPECT_EQ(pressed.size(), 2) << paths.join(' ').toStdString();
    for (const QString& path : pressed)
        EXPECT_TRUE(path.startsWith("/gp/gpControl/command/shutter?p=")) << path.toStdString();
    pump();
    // Whether the second press starts or stops depends on how far the first had got, so the label
    // is compared with the model rather than with a fixed word.
    EXPECT_EQ(button("record")->text(), hero7().recording() ? "Stop" : "Record");
}
