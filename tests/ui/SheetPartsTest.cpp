#include "UiFixture.h"
#include "catalog/GoProModels.h"
#include "ui/ModelPicker.h"
#include "ui/WrapLabel.h"

#include <QAbstractItemView>
#include <QComboBox>

using namespace zf;
using namespace zf::test;

namespace {

class SheetPartsTest : public UiFixture {
protected:
    SheetPartsTest() : UiFixture(18670) {}

    // A section on its own, as a sheet would hold it, over the window's Rig.
    template <typename T> std::unique_ptr<T> section(const QString& camID)
    {
        auto made = std::make_unique<T>(rig(), camID);
        made->resize(480, made->sizeHint().height());
        made->show();
        pump();
        return made;
    }

    // A person opens the combo box, moves to the row showing `text` and takes it with Return (a
    // click straight after opening is ignored by the list).
    static void choose(QComboBox* combo, const QString& text)
    {
        ASSERT_NE(combo, nullptr);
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

    static QString shown(QWidget* root, const QString& name)
    {
        auto* label = root->findChild<WrapLabel*>(name);
        return label && label->isVisibleTo(root) ? label->text() : QString();
    }
};

const QString pairing = QString::fromUtf8(
    "This camera turns its Wi-Fi off when idle. Use Wake Wi-Fi (Bluetooth). Pair it once first: "
    "on the camera, Preferences \u2192 Wireless Connections \u2192 Connect Device \u2192 GoPro "
    "Quik App.");

} // namespace

TEST_F(SheetPartsTest, ModelPickerListsEveryFamilyUnderItsHeading)
{
    storeCameras({camera("A", CameraKind::hero7, "hero7-black")});
    open();
    auto picker = section<ModelPicker>("A");
    EXPECT_EQ(picker->title(), "Camera model");
    auto* combo = child<QComboBox>(picker.get(), "model");
    ASSERT_NE(combo, nullptr);

    QStringList expected;
    for (const GoProAPI api : allGoProAPIs()) {
        expected << QStringLiteral("# ") + (api == GoProAPI::legacy ? "HERO3-era commands"
                                            : api == GoProAPI::gpControl
                                                ? "gpControl (HERO4\u2013HERO8)"
                                                : "Open GoPro (HERO9 and newer)");
        for (const GoProModel& model : GoProModels::models(api))
            expected << model.name + QStringLiteral(" = ") + model.id;
    }
    QStringList listed;
    const QAbstractItemModel* entries = combo->model();
    for (int i = 0; i < combo->count(); ++i) {
        const QModelIndex index = entries->index(i, 0);
        const bool heading = !(entries->flags(index) & (Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        listed << (heading ? QStringLiteral("# ") + combo->itemText(i)
                           : combo->itemText(i) + QStringLiteral(" = ") +
                                 combo->itemData(i).toString());
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(combo->currentText(), "HERO7 Black");
}

TEST_F(SheetPartsTest, ModelPickerCaptionsFollowTheModel)
{
    const struct {
        const char* model;
        QString note;
        bool pairs;
    } cases[] = {
        {"hero2", "Basic control. Settings menus are for the HERO3 family.", false},
        {"max2", "Live view shows one lens.", true},
        {"hero9-black", {}, true},
        {"hero7-black", {}, false},
        {"no-such-camera", {}, false},
    };
    std::vector<CameraConfig> cameras;
    for (const auto& row : cases)
        cameras.push_back(camera(row.model, CameraKind::hero7, row.model));
    storeCameras(cameras);
    open();
    for (const auto& row : cases) {
        SCOPED_TRACE(row.model);
        auto picker = section<ModelPicker>(row.model);
        EXPECT_EQ(shown(picker.get(), "note"), row.note);
        EXPECT_EQ(shown(picker.get(), "pairing"), row.pairs ? pairing : QString());
        auto* combo = child<QComboBox>(picker.get(), "model");
        if (QString(row.model) == "no-such-camera")
            EXPECT_EQ(combo->currentIndex(), -1);
        else
            EXPECT_EQ(combo->currentData().toString(), row.model);
    }
}

TEST_F(SheetPartsTest, ChoosingAModelReachesTheRigAndTheStoredList)
{
    storeCameras({camera("A", CameraKind::hero7, "hero7-black"),
                  camera("B", CameraKind::board, "hero3-black")});
    open();
    auto picker = section<ModelPicker>("A");
    auto* combo = child<QComboBox>(picker.get(), "model");
    choose(combo, "HERO9 Black");

    EXPECT_EQ(rig().config("A")->model, "hero9-black");
    const std::vector<CameraConfig> stored = storedCameras();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].model, "hero9-black");
    EXPECT_EQ(stored[1].model, "hero3-black");
    EXPECT_EQ(rig().hero7("A")->modelID(), "hero9-black");
    EXPECT_EQ(logTexts().filter(" is now a ").join('|'), "HERO7 White is now a HERO9 Black");
    EXPECT_EQ(combo->currentText(), "HERO9 Black");
    EXPECT_EQ(shown(picker.get(), "pairing"), pairing);

    // Taking the model it already has changes nothing.
    choose(combo, "HERO9 Black");
    EXPECT_EQ(logTexts().filter(" is now a ").size(), 1);

    // Another view changing the model is shown here too.
    rig().setModel("A", "hero2");
    pump();
    EXPECT_EQ(combo->currentText(), "HERO2 + Wi-Fi BacPac");
    EXPECT_EQ(shown(picker.get(), "pairing"), QString());
}

TEST_F(SheetPartsTest, ModelPickerOfARemovedCameraShowsNothing)
{
    storeCameras({camera("A", CameraKind::hero7), camera("B", CameraKind::hero7)});
    open();
    auto picker = section<ModelPicker>("A");
    EXPECT_TRUE(picker->isVisible());
    rig().remove(*rig().config("A"));
    pump();
    EXPECT_FALSE(picker->isVisible());

    auto missing = std::make_unique<ModelPicker>(rig(), "gone");
    missing->show();
    missing->refresh();
    EXPECT_FALSE(missing->isVisible());
}
