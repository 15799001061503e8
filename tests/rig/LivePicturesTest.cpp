// CYD pictures of live cameras: a board camera streams a real H.264 stream, CYD boards on
// pseudo-terminals show it in picture parts and receive "IMG" lines.
#include "DecodeStreams.h"
#include "LiveFixture.h"
#include "cyd/CYDLayout.h"

#include <QColor>
#include <QColorSpace>
#include <QPainter>

using namespace zf;
using namespace zf::test;

namespace {

const QString cam = QStringLiteral("Cam");
const QString cam2 = QStringLiteral("Cam2");
const QString cyd1 = QStringLiteral("CYD1");
const QString cyd2 = QStringLiteral("CYD2");

class LivePicturesTest : public LiveFixture {
protected:
    LivePicturesTest() : LiveFixture(18550) {}

    // The camera and two CYDs, all connected; the camera's live view runs.
    void SetUp() override
    {
        LiveFixture::SetUp();
        makeRig({camera(cam, CameraKind::board), camera(cam2, CameraKind::board),
                 camera(cyd1, CameraKind::cyd), camera(cyd2, CameraKind::cyd)});
        connectBoard(cam, camPty, QStringLiteral("ttyUSB0"));
        connectBoard(cam2, cam2Pty, QStringLiteral("ttyUSB3"));
        connectBoard(cyd1, pty1, QStringLiteral("ttyUSB1"));
        connectBoard(cyd2, pty2, QStringLiteral("ttyUSB2"));
        // Their default layouts would show the camera; each test says what they show.
        rig->setLayout(layout({picture(157, 88, cyd1)}), cyd1);
        rig->setLayout(layout({picture(157, 88, cyd2)}), cyd2);
        live().start(camera(cam, CameraKind::board));
        ASSERT_EQ(camPty.readLine(), "LIVE ON");
        live().start(camera(cam2, CameraKind::board));
        ASSERT_EQ(cam2Pty.readLine(), "LIVE ON");
    }

    LiveManager& live() { return rig->live(); }

    static CYDLayout layout(const std::vector<LayoutPart>& parts)
    {
        CYDLayout made;
        made.parts = parts;
        return made;
    }
    static LayoutPart picture(qint64 w, qint64 h, const QString& of = cam)
    {
        return LayoutPart::make(LayoutPart::Kind::picture, of, 0, 0, w, h);
    }

    // Streams pictures and waits until every packet has been through the decoder.
    void decodeSomeFrames(const QString& id = cam)
    {
        const auto& pipeline = live().session(id)->pipeline();
        const QByteArray ts = stream();
        const auto released = pipeline->releasedPackets() + std::uint64_t(ts.size() / 188);
        sendStream(id == cam ? camPty : cam2Pty, ts);
        ASSERT_TRUE(waitUntil([&] { return pipeline->releasedPackets() == released; }, 10000));
        // Decoding runs behind the release on a thread of its own.
        ASSERT_TRUE(waitUntil(
            [&] { return pipeline->decodeBacklog() == 0 && pipeline->totalFrames() > 0; }, 10000));
    }

    // "IMG" lines a CYD got since the last look, with their pictures.
    QList<QByteArray> imgLines(const QString& id, Pty& pty, QList<QByteArray>* pictures = nullptr)
    {
        QList<QByteArray> result;
        for (const QByteArray& line : linesUntilMark(*rig->board(id), pty, pictures)) {
            if (line.startsWith("IMG "))
                result.append(line);
        }
        return result;
    }

    Pty camPty;
    Pty cam2Pty;
    Pty pty1;
    Pty pty2;
};

bool near(QColor got, QColor want)
{
    return zf::test::nearColor(got, want, 40);
}

} // namespace

TEST_F(LivePicturesTest, TwoCYDsShowingTheCameraInEqualPartsShareOneEncode)
{
    rig->setLayout(layout({picture(157, 88)}), cyd1);
    rig->setLayout(layout({picture(157, 88)}), cyd2);
    imgLines(cyd1, pty1);
    imgLines(cyd2, pty2);
    decodeSomeFrames();

    tick();
    EXPECT_EQ(live().encodedPictures(), 1u);
    QList<QByteArray> first;
    QList<QByteArray> second;
    const QList<QByteArray> lines1 = imgLines(cyd1, pty1, &first);
    const QList<QByteArray> lines2 = imgLines(cyd2, pty2, &second);
    ASSERT_EQ(lines1.size(), 1);
    ASSERT_EQ(lines2.size(), 1);
    ASSERT_EQ(first.size(), 1);
    EXPECT_EQ(lines1[0], "IMG 0 " + QByteArray::number(first[0].size()));
    EXPECT_EQ(lines2, lines1);
    EXPECT_EQ(second, first);
    const QImage shown = QImage::fromData(first[0], "JPEG");
    EXPECT_EQ(shown.size(), QSize(157, 88));

    // No new frame since: nothing is encoded or sent.
    tick();
    EXPECT_EQ(live().encodedPictures(), 1u);
    EXPECT_TRUE(imgLines(cyd1, pty1).isEmpty());
}

TEST_F(LivePicturesTest, EmptyPartsGetNothing)
{
    rig->setLayout(layout({picture(0, 88), picture(157, 0)}), cyd1);
    imgLines(cyd1, pty1);
    decodeSomeFrames();
    tick();
    EXPECT_EQ(live().encodedPictures(), 0u);
    EXPECT_TRUE(imgLines(cyd1, pty1).isEmpty());
}

TEST_F(LivePicturesTest, FramesWaitUntilAScreenShowsTheCamera)
{
    // The CYDs show other cameras only.
    decodeSomeFrames();
    tick(4);
    EXPECT_EQ(live().encodedPictures(), 0u);
    EXPECT_TRUE(imgLines(cyd1, pty1).isEmpty());

    // Shown later: the frame decoded before is sent at the next tick, once.
    rig->setLayout(layout({picture(80, 60)}), cyd1);
    tick();
    EXPECT_EQ(live().encodedPictures(), 1u);
    QList<QByteArray> pictures;
    EXPECT_EQ(imgLines(cyd1, pty1, &pictures).size(), 1);
    ASSERT_EQ(pictures.size(), 1);
    EXPECT_EQ(QImage::fromData(pictures[0], "JPEG").size(), QSize(80, 60));
    tick();
    EXPECT_EQ(live().encodedPictures(), 1u);
}

// A CYD takes one picture at a time; its parts take turns, so every live picture on it moves.
TEST_F(LivePicturesTest, PartsOfOneScreenTakeTurns)
{
    rig->setLayout(layout({picture(157, 88), picture(80, 60, cam2), picture(80, 60)}), cyd1);
    imgLines(cyd1, pty1);
    decodeSomeFrames(cam);
    decodeSomeFrames(cam2);

    struct Step {
        const char* what;
        bool ack;       // the CYD acknowledges the previous picture first
        bool newFrames; // both cameras decode more pictures first
        QList<QByteArray> sent;
        quint64 encodes; // in total
    };
    const Step steps[] = {
        {"all waiting: the first part", false, false, {"IMG 0"}, 1},
        {"not acknowledged yet: nothing", false, false, {}, 1},
        {"the next part waiting longest", true, false, {"IMG 1"}, 2},
        {"the last part, same frame, other size", true, false, {"IMG 2"}, 3},
        {"every part has shown its camera's frame", true, false, {}, 3},
        {"new frames: the part that waited longest", true, true, {"IMG 0"}, 4},
        {"then the next", true, false, {"IMG 1"}, 5},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.ack)
            boardSays(pty1, {"ACK IMG"});
        if (step.newFrames) {
            decodeSomeFrames(cam);
            decodeSomeFrames(cam2);
        }
        tick();
        QList<QByteArray> got;
        for (const QByteArray& line : imgLines(cyd1, pty1))
            got.append(line.left(5));
        EXPECT_EQ(got, step.sent);
        EXPECT_EQ(live().encodedPictures(), step.encodes);
    }

    // Never acknowledged: the next picture goes 1.5 s after the last one.
    decodeSomeFrames(cam);
    tick(5);
    EXPECT_TRUE(imgLines(cyd1, pty1).isEmpty());
    tick();
    EXPECT_EQ(imgLines(cyd1, pty1).size(), 1);
}

TEST(SmallJPEGTest, StretchesTheFrameToThePart)
{
    const QImage frame = quadrants(1920, 1080);
    const auto jpeg = LiveManager::smallJPEG(VideoFrame::fromImage(frame), 200, 100);
    ASSERT_TRUE(jpeg);
    const QImage small = QImage::fromData(*jpeg, "JPEG");
    ASSERT_EQ(small.size(), QSize(200, 100));
    // Scaled by 200/1920 across and 100/1080 down: the quadrants fill the part, no bars.
    EXPECT_TRUE(near(small.pixelColor(2, 2), Qt::red));
    EXPECT_TRUE(near(small.pixelColor(197, 2), Qt::green));
    EXPECT_TRUE(near(small.pixelColor(2, 97), Qt::blue));
    EXPECT_TRUE(near(small.pixelColor(197, 97), Qt::white));
    EXPECT_TRUE(near(small.pixelColor(95, 45), Qt::red));
    EXPECT_TRUE(near(small.pixelColor(105, 55), Qt::white));
    // Plain JFIF: no colour profile travels to the board.
    EXPECT_FALSE(jpeg->contains("ICC_PROFILE"));
}

TEST(SmallJPEGTest, GivesNothingForEmptyOrImpossibleSizes)
{
    const QImage frame = quadrants(320, 240);
    struct Case {
        const char* name;
        QImage frame;
        int w;
        int h;
    };
    const Case cases[] = {
        {"no width", frame, 0, 88},
        {"no height", frame, 157, 0},
        {"negative", frame, -5, 10},
        {"wider than any screen", frame, 321, 10},
        {"taller than any screen", frame, 10, 100000},
        {"no frame", QImage(), 157, 88},
    };
    for (const Case& tc : cases) {
        SCOPED_TRACE(tc.name);
        EXPECT_FALSE(LiveManager::smallJPEG(VideoFrame::fromImage(tc.frame), tc.w, tc.h));
    }
    const auto full = LiveManager::smallJPEG(VideoFrame::fromImage(frame), 320, 320);
    ASSERT_TRUE(full);
    EXPECT_EQ(QImage::fromData(*full, "JPEG").size(), QSize(320, 320));
}

// A picture tagged with another colour space is turned into sRGB first.
TEST(SmallJPEGTest, OtherColourSpacesAreConvertedToSRGB)
{
    QImage frame(64, 64, QImage::Format_ARGB32);
    frame.fill(QColor(128, 128, 128));
    frame.setColorSpace(QColorSpace(QColorSpace::SRgbLinear));
    const auto jpeg = LiveManager::smallJPEG(VideoFrame::fromImage(frame), 16, 16);
    ASSERT_TRUE(jpeg);
    const QColor expected = frame.convertedToColorSpace(QColorSpace::SRgb).pixelColor(0, 0);
    const QColor got = QImage::fromData(*jpeg, "JPEG").pixelColor(8, 8);
    EXPECT_TRUE(near(got, expected));
    EXPECT_FALSE(near(QColor(128, 128, 128), expected)); // the case means something
}
