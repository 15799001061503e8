/*
 * Checks how a camera's kind, chip and id become a build recipe, a cache name, a folder and a
 * firmware state. Recipes, name cutting and version order come straight from FirmwareFiles
 * functions that need no disk. Folder lookups and states run on a FirmwareSandbox, whose paths go
 * into FirmwareFiles or FirmwareManager, so that results can be compared with box.paths(). The
 * tests share only the constant recipe table and build their own sandbox where they need one, so
 * their order does not matter.
 */
#include "FirmwareTestKit.h"
#include "ManualClock.h"
#include "ManualScheduler.h"
#include "firmware/FirmwareFiles.h"
#include "firmware/FirmwareManager.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace zf;
using zf::test::camera;
using zf::test::FirmwareSandbox;

namespace {

// cameraChip is the chip the camera is configured with, chip the one the recipe must end up with.
// They are separate because some kinds fix their own chip.
struct RecipeRow {
    CameraKind kind;
    BoardChip cameraChip;
    const char* sketch;
    const char* fqbn;
    BoardChip chip;
    const char* bootloader;
};

// The uno and cyd rows name a camera chip that contradicts the recipe on purpose: uno with esp32c6
// must still build for esp32s3. For board the camera's chip decides. The bootloader offset follows
// the recipe's chip: 0x1000 for esp32 and esp32s2, 0x0 for the others here.
const RecipeRow recipeRows[] = {
    {CameraKind::uno, BoardChip::esp32c6, "Quillet",
     "esp32:esp32:esp32s3:CDCOnBoot=cdc,USBMode=hwcdc", BoardChip::esp32s3, "0x0"},
    {CameraKind::cyd, BoardChip::esp32s3, "Pelmora", "esp32:esp32:esp32:PartitionScheme=min_spiffs",
     BoardChip::esp32, "0x1000"},
    {CameraKind::board, BoardChip::esp32, "Vendrix", "esp32:esp32:esp32", BoardChip::esp32,
     "0x1000"},
    {CameraKind::board, BoardChip::esp32s2, "Vendrix", "esp32:esp32:esp32s2:CDCOnBoot=cdc",
     BoardChip::esp32s2, "0x1000"},
    {CameraKind::board, BoardChip::esp32s3, "Vendrix", "esp32:esp32:esp32s3:CDCOnBoot=cdc",
     BoardChip::esp32s3, "0x0"},
    {CameraKind::board, BoardChip::esp32c3, "Vendrix", "esp32:esp32:esp32c3:CDCOnBoot=cdc",
     BoardChip::esp32c3, "0x0"},
    {CameraKind::board, BoardChip::esp32c6, "Vendrix", "esp32:esp32:esp32c6:CDCOnBoot=cdc",
     BoardChip::esp32c6, "0x0"},
};

} // namespace

TEST(FirmwareRecipes, RecipePerKindAndChip)
{
    for (const RecipeRow& row : recipeRows) {
        SCOPED_TRACE(rawValue(row.kind).toStdString() + " " +
                     rawValue(row.cameraChip).toStdString());
        const auto spec = FirmwareFiles::spec(camera("X", row.kind, row.cameraChip));
        // The next lines dereference the optional, so a missing recipe has to end the test here.
        ASSERT_TRUE(spec);
        EXPECT_EQ(*spec, (FirmwareSpec{row.sketch, row.fqbn, row.chip}));
        EXPECT_EQ(FirmwareFiles::bootloaderOffset(spec->chip), row.bootloader);
    }
    // A kind with no recipe gives an empty optional, not a default build.
    EXPECT_FALSE(FirmwareFiles::spec(camera("X", CameraKind::hero7)));
}

// The tag turns each ':', '=' and ',' of the fqbn into '_', so
// "esp32:esp32:esp32:PartitionScheme=min_spiffs" becomes one plain folder name. The underscore
// already in min_spiffs stays.
TEST(FirmwareRecipes, BuildCacheNamedBySketchAndFqbnTag)
{
    FirmwareSandbox box;
    const FirmwareFiles files(box.paths(), zf::test::ManualClock());
    const auto cyd = FirmwareFiles::spec(camera("CYD", CameraKind::cyd));
    EXPECT_EQ(files.buildCache(*cyd),
              box.paths().cache + "/build-Pelmora-esp32_esp32_esp32_PartitionScheme_min_spiffs");
    const auto uno = FirmwareFiles::spec(camera("Uno", CameraKind::uno));
    EXPECT_EQ(FirmwareFiles::fqbnTag(uno->fqbn), "esp32_esp32_esp32s3_CDCOnBoot_cdc_USBMode_hwcdc");
}

// A folder name is the kind, a dash and the first eight characters of the id, with slashes,
// backslashes and leading dots turned into '_'. "../../etc" is first cut to "../../et" and then
// becomes "___.._et": the dots in the middle stay, since without a separator they lead nowhere.
TEST(FirmwareRecipes, FolderNames)
{
    struct Row {
        CameraKind kind;
        QString id;
        QString folder;
    };
    const Row rows[] = {
        {CameraKind::uno, "Uno", "uno-Uno"},
        {CameraKind::cyd, "CYD", "cyd-CYD"},
        {CameraKind::board, "3F2504E0-4F89-11D3-9A0C-0305E82C3301", "board-3F2504E0"},
        {CameraKind::hero7, "1234567890", "hero7-12345678"},
        {CameraKind::board, "", "board-"},
        // Whole characters, never half of one.
        {CameraKind::board, QString::fromUtf8("😀😀😀😀😀😀😀😀😀"), QString::fromUtf8("board-😀😀😀😀😀😀😀😀")},
        // Stored ids can hold anything; none may lead out of the firmware folder.
        {CameraKind::board, "../../etc", "board-___.._et"},
        {CameraKind::board, "..", "board-__"},
        {CameraKind::cyd, "a\\b/c", "cyd-a_b_c"},
        {CameraKind::uno, ".hidden", "uno-_hidden"},
        {CameraKind::uno, "a.b", "uno-a.b"},
    };
    FirmwareSandbox box;
    const FirmwareFiles files(box.paths(), zf::test::ManualClock());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.id.toStdString());
        const CameraConfig cam = camera(row.id, row.kind);
        EXPECT_EQ(FirmwareFiles::folderName(cam), row.folder);
        const QString folder = files.folder(cam);
        EXPECT_EQ(folder, box.paths().firmware + "/" + row.folder);
        // Resolving the path and taking its parent proves that the folder lies directly in the
        // firmware folder, which comparing strings alone would not.
        EXPECT_EQ(QFileInfo(QDir::cleanPath(folder)).dir().path(), box.paths().firmware);
    }
}

// Both ids are cut to "ABCDEFGH", so files written for one camera count for the other too. The
// kind is part of the name, so a cyd with the same id stays apart.
TEST(FirmwareRecipes, CollidingPrefixesShareOneFolder)
{
    FirmwareSandbox box;
    const FirmwareFiles files(box.paths(), zf::test::ManualClock());
    const CameraConfig first = camera("ABCDEFGH-1", CameraKind::board);
    const CameraConfig second = camera("ABCDEFGH-2", CameraKind::board);
    EXPECT_EQ(files.folder(first), files.folder(second));
    FirmwareSandbox::writeFile(files.folder(first) + "/app.bin", "x");
    EXPECT_TRUE(files.hasFiles(second));
    EXPECT_FALSE(files.hasFiles(camera("ABCDEFGH-1", CameraKind::cyd)));
}

// What counts is app.bin: the cyd folder has the other two images and is refused, while
// board-esp32c3 is accepted with app.bin alone. Only board looks for a folder named after its
// chip.
TEST(FirmwareRecipes, BundledFolders)
{
    FirmwareSandbox box;
    box.addBundled("uno", {"app.bin", "bootloader.bin", "partitions.bin"});
    box.addBundled("cyd", {"bootloader.bin", "partitions.bin"});
    box.addBundled("board-esp32c3", {"app.bin"});
    const FirmwareFiles files(box.paths(), zf::test::ManualClock());
    const QString base = box.paths().resources + "/Firmware/";

    EXPECT_EQ(files.bundled(camera("U", CameraKind::uno, BoardChip::esp32c3)), base + "uno");
    EXPECT_EQ(files.bundled(camera("C", CameraKind::cyd)), std::nullopt);
    EXPECT_EQ(files.bundled(camera("B", CameraKind::board, BoardChip::esp32c3)),
              base + "board-esp32c3");
    EXPECT_EQ(files.bundled(camera("B", CameraKind::board, BoardChip::esp32c6)), std::nullopt);
    EXPECT_EQ(files.bundled(camera("H", CameraKind::hero7)), std::nullopt);

    // With no resources path there is nothing to look in, so even a kind that was found above
    // gives nothing.
    Paths noResources = box.paths();
    noResources.resources.clear();
    const FirmwareFiles bare(noResources, zf::test::ManualClock());
    EXPECT_EQ(bare.bundled(camera("U", CameraKind::uno)), std::nullopt);
}

TEST(FirmwareRecipes, DerivedAndHeldStates)
{
    FirmwareSandbox box;
    zf::test::ManualClock clock;
    zf::test::ManualScheduler scheduler(clock);
    FirmwareManager manager(box.paths(), clock, scheduler);
    const CameraConfig cam = camera("Uno", CameraKind::uno);

    EXPECT_FALSE(manager.hasFiles(cam));
    EXPECT_EQ(manager.state(cam), FirmwareState::none());

    const QString app = manager.folder(cam) + "/app.bin";
    FirmwareSandbox::writeFile(app, "image");
    // A fixed time in the past cannot be mistaken for the moment the file was written. The block
    // closes the file before the manager looks at it.
    const QDateTime stamp(QDate(2025, 5, 6), QTime(7, 8, 9));
    {
        QFile file(app);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }
    EXPECT_TRUE(manager.hasFiles(cam));
    EXPECT_EQ(manager.state(cam), FirmwareState::ready(stamp));
    // A ready state is worked out from app.bin's modification time on each query and not stored,
    // so the map of held states is still empty.
    EXPECT_TRUE(manager.states().isEmpty());

    // A flash asked for without a port holds a state, which wins over the folder from then on.
    struct NoPort final : FlashBoard {
        QString selectedPort() const override { return {}; }
        bool isConnected() const override { return false; }
        void release() override { ADD_FAILURE() << "board touched"; }
        void reconnect() override { ADD_FAILURE() << "board touched"; }
    };
    // The missing port is noticed before the board is released, so the change is signalled once
    // and neither release() nor reconnect() may run.
    int changes = 0;
    QObject::connect(&manager, &FirmwareManager::changed, [&] { ++changes; });
    manager.flash(cam, std::make_shared<NoPort>());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(manager.state(cam), FirmwareState::flashFailed("Pick the board's USB port first"));
    // Without the held state, removing app.bin would turn the answer into none().
    QFile::remove(app);
    EXPECT_EQ(manager.state(cam), FirmwareState::flashFailed("Pick the board's USB port first"));
    EXPECT_EQ(manager.state(camera("Other", CameraKind::uno)), FirmwareState::none());
}

// Times compare as instants, so local time and UTC are equal while one millisecond more is not.
// Two cases with the same payload still differ.
TEST(FirmwareRecipes, StatesCompareCaseAndPayload)
{
    const QDateTime t(QDate(2026, 1, 2), QTime(9, 30));
    EXPECT_EQ(FirmwareState::ready(t), FirmwareState::ready(t.toUTC()));
    EXPECT_NE(FirmwareState::ready(t), FirmwareState::flashed(t));
    EXPECT_NE(FirmwareState::ready(t), FirmwareState::ready(t.addMSecs(1)));
    EXPECT_NE(FirmwareState::failed("a"), FirmwareState::failed("A"));
    EXPECT_NE(FirmwareState::failed("a"), FirmwareState::flashFailed("a"));
    EXPECT_EQ(FirmwareState::queued(), FirmwareState::queued());
}

// Runs of digits compare as numbers, so 3.0.10 comes before 3.0.9. They may be longer than a
// 64-bit integer holds: the 21-digit number must sort above the 20-digit one.
TEST(FirmwareRecipes, NumericDescendingOrder)
{
    struct Row {
        QStringList in;
        QStringList out;
    };
    const Row rows[] = {
        {{"2.0.17", "3.0.7", "3.0.10"}, {"3.0.10", "3.0.7", "2.0.17"}},
        {{"3.0.9", "3.1.0", "3.0.10"}, {"3.1.0", "3.0.10", "3.0.9"}},
        {{"4.7.0", "5.0.2", "10.0.0"}, {"10.0.0", "5.0.2", "4.7.0"}},
        {{"b", "a2", "a10", "a"}, {"b", "a10", "a2", "a"}},
        {{"99999999999999999999.1", "100000000000000000000.0"},
         {"100000000000000000000.0", "99999999999999999999.1"}},
        // Equal by value: the earlier name stays first.
        {{"1.01", "1.1"}, {"1.01", "1.1"}},
        {{}, {}},
    };
    for (const Row& row : rows)
        EXPECT_EQ(FirmwareFiles::sortNumericDescending(row.in), row.out)
            << row.in.join(' ').toStdString();
}

// Length is counted in visible characters: e plus its combining accent is one, so a prefix of 2
// holds three code units.
TEST(FirmwareRecipes, PrefixKeepsWholeCharacters)
{
    EXPECT_EQ(FirmwareFiles::prefix("abc", 8), "abc");
    EXPECT_EQ(FirmwareFiles::prefix("abcdefghij", 8), "abcdefgh");
    EXPECT_EQ(FirmwareFiles::prefix(QString::fromUtf8("e\u0301tage"), 2),
              QString::fromUtf8("e\u0301t"));
}
