/*
 * Builds a camera's card once and afterwards rewrites its texts, colours and visibility in
 * refresh(), which runs on each change signal of the camera model or the rig. A button press
 * starts a request on the model and changes nothing on the card itself; the outcome appears when
 * refresh() next reads the model. The configuration sheet is separate: it opens through the
 * header's sheet state and belongs to the window, not to the card.
 */
#include "ui/Hero7Card.h"

#include "catalog/GoProModels.h"
#include "rig/Rig.h"
#include "ui/CardHeader.h"
#include "ui/Hero7ConfigView.h"
#include "ui/SheetState.h"
#include "ui/ConnectionLabel.h"
#include "ui/ElidedLabel.h"
#include "ui/LivePreviewSection.h"
#include "ui/PowerRow.h"
#include "ui/RecordDot.h"
#include "ui/StatusRow.h"
#include "style/ViewStyle.h"
#include "ui/WrapLabel.h"
#include "wifi/Hero7Model.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zf {

namespace {

// Each press starts its own request; the task runs on after the call returns.
template <typename Start> void launch(QPointer<Hero7Model> hero7, Start start)
{
    // A QCoro task starts at once and isn't cancelled when its handle is dropped, so the local may
    // end here with the request still under way.
    if (hero7) [[maybe_unused]]
        QCoro::Task<> task = start(*hero7);
}

QCoro::Task<> toggleRecording(QPointer<Hero7Model> hero7)
{
    // Read when the task runs, so a second quick press sees what the first one set.
    if (hero7)
        co_await hero7->shutter(!hero7->recording());
}

QCoro::Task<> locate(QPointer<Hero7Model> hero7, int port)
{
    // Support isn't checked here; refresh() hides the button when canLocate() is false.
    if (hero7)
        co_await hero7->get(QStringLiteral("/gp/gpControl/command/system/locate?p=1"), port, false);
}

QPushButton* button(const QString& text, const QString& name, QWidget* parent)
{
    auto* made = new QPushButton(text, parent);
    made->setObjectName(name);
    style::setCompact(made);
    return made;
}

} // namespace

// The ble object is kept as a plain reference and must outlive the card, while the rig and the
// model sit in QPointers that turn null when they are destroyed.
Hero7Card::Hero7Card(Rig& rig, Hero7Model& hero7, const QString& camID, GoProBLE& ble,
                      QWidget* parent)
    : QGroupBox(parent), m_rig(&rig), m_hero7(&hero7), m_camID(camID), m_ble(ble),
      m_sheet(nullptr)
{
    setObjectName(QStringLiteral("hero7Card"));
    // First, so every text made below is chosen against the card's fill.
    style::setCard(this);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);

    // The header supplies the next four pointers; they must be fetched before the sheet is
    // connected and before the first refresh() writes through them.
    auto* header = new CardHeader(this);
    m_name = header->name();
    m_subtitle = header->subtitle();
    m_dot = header->dot();
    m_sheet = header->sheet();
    connect(m_sheet, &SheetState::changed, this, &Hero7Card::presentSheet);
    column->addWidget(header);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    m_camera = new StatusRow(tr("Camera"), false, this);
    m_camera->setObjectName(QStringLiteral("camera"));
    column->addWidget(m_camera);

    auto* modeRow = new QHBoxLayout;
    auto* modeLabel = new QLabel(tr("Mode"), this);
    style::setSecondary(modeLabel);
    modeRow->addWidget(modeLabel);
    modeRow->addStretch(1);
    m_mode = new ElidedLabel(QString(), this);
    m_mode->setObjectName(QStringLiteral("mode"));
    modeRow->addWidget(m_mode);
    column->addLayout(modeRow);

    auto* modes = new QHBoxLayout;
    modes->setSpacing(4);
    m_video = button(tr("Video"), QStringLiteral("video"), this);
    m_photo = button(tr("Photo"), QStringLiteral("photo"), this);
    m_lapse = button(tr("Lapse"), QStringLiteral("lapse"), this);
    m_locate = button(tr("Locate"), QStringLiteral("locate"), this);
    for (QPushButton* made : {m_video, m_photo, m_lapse, m_locate})
        modes->addWidget(made);
    modes->addStretch(1);
    column->addLayout(modes);

    auto* powerRow = new PowerRow(this);
    m_powerRow = powerRow;
    m_powerOn = powerRow->on();
    m_powerOff = powerRow->off();
    column->addWidget(m_powerRow);

    m_record = new QPushButton(tr("Record"), this);
    m_record->setObjectName(QStringLiteral("record"));
    style::setLarge(m_record);
    column->addWidget(m_record);

    m_result = new WrapLabel(QString(), this);
    m_result->setObjectName(QStringLiteral("lastResult"));
    style::setFont(m_result, style::Text::caption);
    style::setSecondary(m_result);
    column->addWidget(m_result);

    // refresh() leaves the live view alone; it gets the rig, the rig's live object and the camera
    // id here.
    m_live = new LivePreviewSection(rig, rig.live(), camID, this);
    m_live->setObjectName(QStringLiteral("livePreview"));
    column->addWidget(m_live);

    // Hands out a copy of the weak pointer on each press; launch() does nothing if it has turned
    // null.
    const auto model = [this] { return m_hero7; };
    connect(m_video, &QPushButton::clicked, this,
            [model] { launch(model(), [](Hero7Model& m) { return m.mode(0); }); });
    connect(m_photo, &QPushButton::clicked, this,
            [model] { launch(model(), [](Hero7Model& m) { return m.mode(1); }); });
    connect(m_lapse, &QPushButton::clicked, this,
            [model] { launch(model(), [](Hero7Model& m) { return m.mode(2); }); });
    connect(m_powerOn, &QPushButton::clicked, this,
            [model] { launch(model(), [](Hero7Model& m) { return m.power(true); }); });
    connect(m_powerOff, &QPushButton::clicked, this,
            [model] { launch(model(), [](Hero7Model& m) { return m.power(false); }); });
    connect(m_locate, &QPushButton::clicked, this, [this] {
        // Read on the press, so the request uses the port the rig holds at that moment; 80 is used
        // only when the rig is gone.
        const int port = m_rig ? m_rig->services().camera.port : 80;
        [[maybe_unused]] QCoro::Task<> task = locate(m_hero7, port);
    });
    connect(m_record, &QPushButton::clicked, this,
            [this] { [[maybe_unused]] QCoro::Task<> task = toggleRecording(m_hero7); });
    connect(&hero7, &Hero7Model::changed, this, &Hero7Card::refresh);
    connect(&rig, &Rig::changed, this, &Hero7Card::refresh);
    // The signals report later changes only, so the first fill has to be asked for.
    refresh();
}

void Hero7Card::refresh()
{
    // Once the model is gone the card keeps what it last drew.
    if (!m_hero7)
        return;
    const Hero7Model& hero7 = *m_hero7;
    const GoProModel& model = GoProModels::model(hero7.modelID());

    m_name->setText(hero7.displayName());
    m_subtitle->setText(model.name + QStringLiteral(" \u00b7 ") +
                        connectionLabel(CameraKind::hero7));
    m_dot->setRecording(hero7.recording());
    m_camera->setOk(hero7.reachable());
    m_mode->setText(hero7.mode());

    // The button keeps its object name and sends mode 2 under either label; only the text depends
    // on the command family.
    m_lapse->setText(model.api == GoProAPI::gpControl ? tr("Multi") : tr("Lapse"));
    style::setCompact(m_lapse);
    m_locate->setVisible(hero7.canLocate());

    // With both abilities the row offers power on and "Power off". With power off alone the button
    // reads "Sleep", and the card has no way to power the camera on. With neither, the whole row
    // is hidden.
    m_powerOn->setVisible(hero7.canPowerOn());
    m_powerOff->setVisible(hero7.canPowerOff());
    m_powerOff->setText(hero7.canPowerOn() ? tr("Power off") : tr("Sleep"));
    style::setCompact(m_powerOff);
    m_powerRow->setVisible(hero7.canPowerOn() || hero7.canPowerOff());

    // The label and toggleRecording() read the same flag, so "Stop" is shown while the model
    // reports a recording that a press would end.
    m_record->setText(hero7.recording() ? tr("Stop") : tr("Record"));
    style::setProminent(m_record, hero7.recording() ? style::gray() : style::red());

    m_result->setText(hero7.lastResult());
    m_result->setVisible(!hero7.lastResult().isEmpty());
}

void Hero7Card::presentSheet()
{
    // The sheet's constructor takes references, so both weak pointers are checked first and null
    // means no sheet. m_sheetView is weak as well and turns null when the sheet is deleted.
    present(*m_sheet, m_sheetView, [this]() -> Hero7ConfigView* {
        if (!m_rig || !m_hero7)
            return nullptr;
        // The sheet belongs to the window, so it stays open (and says so) when its camera goes.
        return new Hero7ConfigView(*m_rig, *m_hero7, m_camID, m_ble, window());
    });
}

} // namespace zf
