/*
 * Checks the live view of a camera card at two levels. The parameterised cases give
 * LiveSessionView::statusText() a message and counters and compare the exact string, without a
 * window. The other tests open a window, click the card's controls and compare the widgets with
 * the session that the rig's LiveManager holds. Starting and stopping show in that session at
 * once, while texts that follow its counters are read after pumping events.
 */
#include "UiFixture.h"
#include "rig/LiveManager.h"
#include "rig/LiveSession.h"
#include "ui/LivePreviewSection.h"
#include "ui/LiveSessionView.h"
#include "ui/VideoView.h"
#include "ui/WrapLabel.h"
#include "video/TSVideoPipeline.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace zf;
using namespace zf::test;

namespace {

// Input and expected text of one status line. Characters outside ASCII are written as UTF-8 bytes,
// so both strings go through QString::fromUtf8() before use.
struct StatusCase {
    const char* message;
    int fps;
    int restarts;
    int badChunks;
    const char* expected;
};

class StatusText : public testing::TestWithParam<StatusCase> {};

class LiveViewTest : public UiFixture {
protected:
    LiveViewTest() : UiFixture(18640) {}

    void openBoardCamera(bool output = false)
    {
        CameraConfig config = camera("A", CameraKind::board);
        config.outputHost = "127.0.0.1";
        config.outputPort = 5001;
        config.outputEnabled = output;
        storeCameras({config});
        open();
    }

    QWidget* card() const { return boardCard("A"); }
    // Null while no live view runs for "A"; the tests use this to tell started from stopped.
    LiveSession* session() const { return rig().live().session("A"); }
};

} // namespace

TEST_P(StatusText, ReadsExactly)
{
    const StatusCase c = GetParam();
    EXPECT_EQ(
        LiveSessionView::statusText(QString::fromUtf8(c.message), c.fps, c.restarts, c.badChunks),
        QString::fromUtf8(c.expected));
}

// Counters are added only to the exact message "Live": "live" and the waiting text come back
// unchanged, even with restarts and damaged chunks. After "Live" the frame rate is shown even at
// 0, while a restart or chunk count of 0 is left out. The order is rate, restarts, chunks.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusText,
    testing::Values(
        StatusCase{"Live", 30, 0, 3,
                   "Live \xc2\xb7 30 fps \xc2\xb7 3 damaged chunks \xe2\x80\x94 if this keeps "
                   "climbing, lower \xe2\x9a\x99\xef\xb8\x8e \xe2\x86\x92 USB speed"},
        StatusCase{"Live", 25, 2, 0, "Live \xc2\xb7 25 fps \xc2\xb7 restarted 2\xc3\x97"},
        StatusCase{
            "Live", 12, 1, 4,
            "Live \xc2\xb7 12 fps \xc2\xb7 restarted 1\xc3\x97 \xc2\xb7 4 damaged chunks "
            "\xe2\x80\x94 if this keeps climbing, lower \xe2\x9a\x99\xef\xb8\x8e \xe2\x86\x92 "
            "USB speed"},
        StatusCase{"Live", 0, 0, 0, "Live \xc2\xb7 0 fps"},
        StatusCase{"Waiting for video\xe2\x80\xa6", 30, 1, 1, "Waiting for video\xe2\x80\xa6"},
        StatusCase{"", 30, 0, 0, ""}, StatusCase{"live", 30, 0, 0, "live"}));

TEST_F(LiveViewTest, WatchLiveShowsTheVideoAndStopEndsIt)
{
    openBoardCamera();
    auto* watch = child<QPushButton>(card(), "watchLive");
    ASSERT_NE(watch, nullptr);
    EXPECT_EQ(watch->text(), "Watch live");
    EXPECT_EQ(child<LiveSessionView>(card(), "liveSession"), nullptr);
    EXPECT_NE(child<QWidget>(card(), "outputRow"), nullptr);

    click(watch);
    ASSERT_NE(session(), nullptr);
    EXPECT_FALSE(watch->isVisible());
    auto* live = child<LiveSessionView>(card(), "liveSession");
    ASSERT_NE(live, nullptr);
    // The widget must show the very layer of the session's pipeline, so the pointers are compared.
    EXPECT_EQ(child<VideoView>(live, "video")->layer(), session()->pipeline()->layer());
    EXPECT_EQ(child<WrapLabel>(live, "liveStatus")->text(), session()->message());
    EXPECT_EQ(session()->message(), "Connect the board to start live view.");

    click(child<QPushButton>(live, "stop"));
    EXPECT_EQ(session(), nullptr);
    EXPECT_TRUE(watch->isVisible());
    // The session is gone right after the click, but its view only has to be gone once events have
    // settled.
    settle();
    EXPECT_EQ(child<LiveSessionView>(card(), "liveSession"), nullptr);
}

TEST_F(LiveViewTest, StatusLineFollowsTheSession)
{
    openBoardCamera();
    click(child<QPushButton>(card(), "watchLive"));
    ASSERT_NE(session(), nullptr);
    // The session is driven by hand with no board connected, so no frames arrive and the rate
    // stays 0 in both texts.
    session()->setMessage("Live");
    session()->addRestart();
    session()->addRestart();
    pump();
    auto* status = child<WrapLabel>(card(), "liveStatus");
    EXPECT_EQ(status->text(),
              QString::fromUtf8("Live \xc2\xb7 0 fps \xc2\xb7 restarted 2\xc3\x97"));
    // The label found before is read again, so the line has to change in place and not be replaced
    // by a new widget.
    session()->addBadChunks(3);
    pump();
    EXPECT_EQ(
        status->text(),
        QString::fromUtf8("Live \xc2\xb7 0 fps \xc2\xb7 restarted 2\xc3\x97 \xc2\xb7 3 damaged "
                          "chunks \xe2\x80\x94 if this keeps climbing, lower "
                          "\xe2\x9a\x99\xef\xb8\x8e \xe2\x86\x92 USB speed"));
}

TEST_F(LiveViewTest, StreamOutStoresTheSwitchAndStartsTheLiveView)
{
    openBoardCamera();
    auto* streamOut = child<QCheckBox>(card(), "streamOut");
    auto* hint = child<WrapLabel>(card(), "obsHint");
    EXPECT_FALSE(streamOut->isChecked());
    EXPECT_FALSE(hint->isVisible());

    click(streamOut);
    // The switch must reach both the running configuration and the stored one, or it would be lost
    // at the next start.
    EXPECT_TRUE(rig().config("A")->outputEnabled);
    EXPECT_TRUE(storedCameras().at(0).outputEnabled);
    ASSERT_NE(session(), nullptr);
    EXPECT_TRUE(streamOut->isChecked());
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ(hint->text(), QString::fromUtf8("OBS: Media Source \xe2\x86\x92 untick Local File "
                                              "\xe2\x86\x92 Input: udp://127.0.0.1:5001, format "
                                              "mpegts"));

    // Off leaves the live view running; on again only applies the output.
    LiveSession* running = session();
    click(streamOut);
    EXPECT_FALSE(rig().config("A")->outputEnabled);
    // The pointer is compared, so a live view stopped along with the output would show here as
    // null.
    EXPECT_EQ(session(), running);
    EXPECT_FALSE(hint->isVisible());
    click(streamOut);
    EXPECT_EQ(session(), running);
    EXPECT_TRUE(rig().config("A")->outputEnabled);
}

TEST_F(LiveViewTest, CopyPutsTheExactAddressOnTheClipboard)
{
    openBoardCamera();
    EXPECT_EQ(child<QLineEdit>(card(), "address")->text(), "udp://127.0.0.1:5001");
    // Other text goes in first, so that the check after the click can't pass on what the clipboard
    // already held.
    QGuiApplication::clipboard()->setText("something else");
    auto* copy = child<QToolButton>(card(), "copyAddress");
    EXPECT_EQ(copy->toolTip(), "Copy the address");
    click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "udp://127.0.0.1:5001");

    // An empty host shows as nothing between the slashes and the colon.
    CameraConfig config = *rig().config("A");
    config.outputHost.clear();
    config.outputPort = 5009;
    // config is a copy, so the new host and port reach the card only through update(). The copy
    // button must then give the new address, not the one it had when the card was built.
    rig().update(config);
    EXPECT_EQ(child<QLineEdit>(card(), "address")->text(), "udp://:5009");
    click(copy);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "udp://:5009");
}

TEST_F(LiveViewTest, ClosingTheWindowWithLiveViewsRunning)
{
    storeCameras({camera("A", CameraKind::board), camera("W", CameraKind::hero7)});
    open();
    click(child<QPushButton>(boardCard("A"), "watchLive"));
    click(child<QPushButton>(hero7Card("W"), "watchLive"));
    // Both live views, one on each kind of card, must really be running, or closing the window
    // would prove nothing.
    ASSERT_EQ(rig().live().sessionIDs().size(), 2);
    // The window goes with its Rig and every live view; nothing may outlive them.
    view.reset();
    // Lets events run that were still queued when the window went. Getting through this without a
    // crash is the actual check; SUCCEED() only marks the end.
    pump(50);
    SUCCEED();
}
