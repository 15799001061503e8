/*
 * Builds one camera card in the constructor and afterwards only rewrites it in refresh(), which
 * reads the Rig and the BoardModel and sets texts, visibility and enabled states from them.
 * Presses go the other way: the slots change the model or send the board a text command, and the
 * card shows the outcome once refresh() reads it back. The widgets therefore hold no state of
 * their own that counts. Rig and BoardModel are held through QPointers, so the slots check them
 * before use.
 */
#include "ui/BoardCard.h"

#include "board/BoardModel.h"
#include "rig/Rig.h"
#include "serial/SerialPort.h"
#include "ui/CardHeader.h"
#include "ui/Hero3ConfigView.h"
#include "ui/SheetState.h"
#include "ui/ConnectionLabel.h"
#include "ui/ElidedLabel.h"
#include "ui/LivePreviewSection.h"
#include "ui/PowerRow.h"
#include "ui/RecordDot.h"
#include "ui/StatusRow.h"
#include "style/Symbols.h"
#include "style/ChoicePicker.h"
#include "style/ViewStyle.h"
#include "ui/WrapLabel.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zf {

namespace {

// The value is stored twice: in the object name ("modeVIDEO") and in the "segment" property, which
// the click handler and refresh() read back. The button text is free to change without affecting
// either.
QPushButton* segment(const QString& text, const QString& value, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QStringLiteral("mode") + value);
    button->setCheckable(true);
    style::setSegment(button);
    button->setProperty("segment", value);
    style::setCompact(button);
    return button;
}

// Takes over `value` by making the row its parent, so callers may create it without one. The
// stretch between the two pushes the value to the right edge. To hide the value together with its
// label, hide the returned row.
QWidget* labelledRow(const QString& label, QWidget* value, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* name = new QLabel(label, row);
    style::setSecondary(name);
    layout->addWidget(name);
    layout->addStretch(1);
    value->setParent(row);
    layout->addWidget(value, 0);
    return row;
}

} // namespace

// The card keeps `ble` as a plain reference, so that object has to outlive the card. All child
// widgets are created here, before the refresh() at the end writes to them.
BoardCard::BoardCard(Rig& rig, BoardModel& board, const QString& camID, GoProBLE& ble,
                      QWidget* parent)
    : QGroupBox(parent), m_rig(&rig), m_board(&board), m_camID(camID), m_ble(ble),
      m_sheet(nullptr)
{
    setObjectName(QStringLiteral("boardCard"));
    // First, so every text made below is chosen against the card's fill.
    style::setCard(this);
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);

    auto* header = new CardHeader(this);
    m_name = header->name();
    m_subtitle = header->subtitle();
    m_dot = header->dot();
    // The header owns the sheet state. Until this line m_sheet is null, and sheet() dereferences
    // it without a check.
    m_sheet = header->sheet();
    connect(m_sheet, &SheetState::changed, this, &BoardCard::presentSheet);
    column->addWidget(header);

    // Port row.
    auto* portRow = new QHBoxLayout;
    portRow->setSpacing(6);
    m_ports = new ChoicePicker(this);
    m_ports->setObjectName(QStringLiteral("port"));
    m_ports->setAccessibleName(tr("Port"));
    // The width hint comes from six characters instead of the longest entry, so a long port name
    // does not widen the card. The expanding policy and the stretch then give the picker whatever
    // the row has left.
    m_ports->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_ports->setMinimumContentsLength(6);
    m_ports->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    portRow->addWidget(m_ports, 1);
    m_refresh = new QToolButton(this);
    m_refresh->setObjectName(QStringLiteral("refreshPorts"));
    m_refresh->setIcon(Symbols::icon(QStringLiteral("arrow.clockwise")));
    m_refresh->setAccessibleName(tr("Refresh ports"));
    m_refresh->setToolTip(tr("Refresh ports"));
    portRow->addWidget(m_refresh);
    column->addLayout(portRow);

    m_connect = new QPushButton(tr("Connect"), this);
    m_connect->setObjectName(QStringLiteral("connect"));
    m_connect->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    style::setCompact(m_connect);
    column->addWidget(m_connect, 0, Qt::AlignLeft);

    m_error = new WrapLabel(QString(), this);
    m_error->setObjectName(QStringLiteral("error"));
    style::setFont(m_error, style::Text::caption);
    style::setTextColor(m_error, style::red());
    column->addWidget(m_error);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    m_usb = new StatusRow(tr("USB"), false, this);
    m_usb->setObjectName(QStringLiteral("usb"));
    m_wifi = new StatusRow(tr("Wi-Fi"), false, this);
    m_wifi->setObjectName(QStringLiteral("wifi"));
    m_camera = new StatusRow(tr("Camera"), false, this);
    m_camera->setObjectName(QStringLiteral("camera"));
    column->addWidget(m_usb);
    column->addWidget(m_wifi);
    column->addWidget(m_camera);

    m_ssid = new ElidedLabel;
    m_ssid->setObjectName(QStringLiteral("network"));
    // The row is kept as a member because refresh() hides it, label included, while the board has
    // no SSID. The mode row below stays visible, so no pointer to it is needed.
    m_networkRow = labelledRow(tr("Network"), m_ssid, this);
    column->addWidget(m_networkRow);
    m_mode = new ElidedLabel;
    m_mode->setObjectName(QStringLiteral("mode"));
    column->addWidget(labelledRow(tr("Mode"), m_mode, this));

    // Everything that needs a connected board.
    m_controls = new QWidget(this);
    m_controls->setObjectName(QStringLiteral("controls"));
    auto* controls = new QVBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    auto* segments = new QHBoxLayout;
    segments->setSpacing(0);
    m_video = segment(tr("Video"), QStringLiteral("VIDEO"), m_controls);
    m_photo = segment(tr("Photo"), QStringLiteral("PHOTO"), m_controls);
    m_lapse = segment(tr("Lapse"), QStringLiteral("TIMELAPSE"), m_controls);
    // The handler hangs on clicked, which setChecked() does not emit. With toggled, refresh()
    // would send a MODE command each time it moved the selection.
    for (QPushButton* button : {m_video, m_photo, m_lapse}) {
        button->setAccessibleDescription(tr("Mode"));
        segments->addWidget(button, 1);
        connect(button, &QPushButton::clicked, this,
                [this, button] { modeChosen(button->property("segment").toString()); });
    }
    controls->addLayout(segments);

    auto* powerRow = new PowerRow(m_controls);
    m_powerRow = powerRow;
    m_powerOn = powerRow->on();
    m_powerOff = powerRow->off();
    controls->addWidget(m_powerRow);

    m_record = new QPushButton(tr("Record"), m_controls);
    m_record->setObjectName(QStringLiteral("record"));
    style::setLarge(m_record);
    controls->addWidget(m_record);
    column->addWidget(m_controls);

    m_live = new LivePreviewSection(rig, rig.live(), camID, this);
    m_live->setObjectName(QStringLiteral("livePreview"));
    column->addWidget(m_live);

    // activated comes only from a choice by the user, not from the index that refresh() sets. The
    // path is taken from the item data, since the visible text is shortened by portLabel().
    connect(m_ports, &QComboBox::activated, this, [this](int index) {
        if (m_board && index >= 0)
            m_board->setSelectedPort(m_ports->itemData(index).toString());
        refresh();
    });
    connect(m_refresh, &QToolButton::clicked, this, [this] {
        if (m_rig)
            m_rig->refreshPorts();
    });
    connect(m_connect, &QPushButton::clicked, this, &BoardCard::connectPressed);
    connect(m_powerOn, &QPushButton::clicked, this, [this] {
        if (m_board)
            m_board->send(QStringLiteral("POWER ON"), false);
    });
    connect(m_powerOff, &QPushButton::clicked, this, [this] {
        if (m_board)
            m_board->send(QStringLiteral("POWER OFF"), false);
    });
    // The wanted state is the opposite of the status at the moment of the press, not of the
    // button's text. The text follows when refresh() reads a changed status.
    connect(m_record, &QPushButton::clicked, this, [this] {
        if (m_board)
            m_board->setRecording(!m_board->status().rec);
    });
    connect(&board, &BoardModel::changed, this, &BoardCard::refresh);
    connect(&rig, &Rig::changed, this, &BoardCard::refresh);
    refresh();
}

// Examples: "/dev/cu.usbserial-10" becomes "usbserial-10", "/dev/ttyUSB0" becomes "ttyUSB0", and
// "COM3" stays as it is. The result is for display only; the full path travels as item data.
QString BoardCard::portLabel(const QString& path)
{
    QString label = path;
    label.remove(QStringLiteral("/dev/cu."));
    // This platform's devices ("/dev/ttyUSB0") by their short name, as the cu. paths are.
    if (label.startsWith(QStringLiteral("/dev/")))
        label.remove(0, 5);
    return label;
}

// Both "TIMELAPSE" and "MULTI" select the third segment. Any other text, an empty one included,
// falls back to "VIDEO", so the result always names one of the three segments. The comparison is
// case-sensitive.
QString BoardCard::modeSegment(const QString& reportedMode)
{
    if (reportedMode == QStringLiteral("PHOTO"))
        return QStringLiteral("PHOTO");
    if (reportedMode == QStringLiteral("TIMELAPSE") || reportedMode == QStringLiteral("MULTI"))
        return QStringLiteral("TIMELAPSE");
    return QStringLiteral("VIDEO");
}

QString BoardCard::subtitle(const QString& model, CameraKind kind)
{
    return GoProModels::model(model).name + QStringLiteral(" \u00b7 ") + connectionLabel(kind);
}

// May be called at any time and repeatedly, as it overwrites the widgets from the current state.
// If the Rig or board is gone, or the Rig no longer has a configuration for this id, it returns
// early and the card keeps its last contents.
void BoardCard::refresh()
{
    if (!m_rig || !m_board)
        return;
    const auto config = m_rig->config(m_camID);
    if (!config)
        return;
    // One reading of the status for everything below.
    const CamStatus status = m_board->status();
    const bool connected = m_board->connected();
    const GoProAPI api = GoProModels::model(config->model).api;

    m_name->setText(m_board->displayName());
    m_subtitle->setText(subtitle(config->model, config->kind));
    m_dot->setRecording(status.rec);

    // The picker lists the Rig's ports; a selection outside them shows as no selection.
    const QStringList& ports = m_rig->ports();
    // Compares paths in order and stops at the first difference, so a refresh for some other
    // reason leaves the items alone. With items a, b and ports a, c the loop ends after index 1
    // and the list is rebuilt.
    bool same = m_ports->count() == ports.size();
    for (int i = 0; same && i < ports.size(); ++i)
        same = m_ports->itemData(i).toString() == ports.at(i);
    if (!same) {
        // An open error is about the list it was made with; a new list makes it stale.
        if (m_portsListed && m_board->error())
            m_board->clearError();
        // False until the picker is first filled, so an error already present when the card was
        // made survives that first fill.
        m_portsListed = true;
        // Filling an empty combo box makes it select its first item on its own. The blocker keeps
        // that passing index from listeners, and the block below then sets the real one.
        const QSignalBlocker blocker(m_ports);
        m_ports->clear();
        for (const QString& path : ports)
            m_ports->addItem(portLabel(path), path);
    }
    {
        const QSignalBlocker blocker(m_ports);
        // Done on every refresh, since the board's selection can change while the list stays the
        // same. For a port that is not listed indexOf() gives -1, which clears the selection.
        m_ports->setCurrentIndex(static_cast<int>(ports.indexOf(m_board->selectedPort())));
    }
    // While connected, neither the port nor the list can be changed from here; the user has to
    // disconnect first.
    m_ports->setEnabled(!connected);
    m_refresh->setEnabled(!connected);

    m_connect->setText(connected ? tr("Disconnect") : tr("Connect"));
    style::setCompact(m_connect);
    // Tests the board's own selection, not the picker's index, so a selected port that is missing
    // from the list still leaves the button enabled.
    m_connect->setEnabled(!m_board->selectedPort().isEmpty());

    const auto& error = m_board->error();
    // A hidden label takes no room in the column, so the card closes up when there is no error.
    m_error->setVisible(error.has_value());
    m_error->setText(error.value_or(QString()));

    m_usb->setOk(connected);
    m_wifi->setOk(status.wifi);
    m_camera->setOk(status.cam);

    const auto& ssid = m_board->boardSSID();
    m_networkRow->setVisible(ssid.has_value());
    m_ssid->setText(ssid.value_or(QString()));
    m_mode->setText(status.mode);

    // Disabling the container disables the mode, power and record buttons in one step. The live
    // preview sits outside it and is not affected.
    m_controls->setEnabled(connected);
    // Only the text depends on the API. The segment's value stays "TIMELAPSE", so a press sends
    // "MODE TIMELAPSE" under either name.
    m_lapse->setText(api == GoProAPI::gpControl ? tr("Multi") : tr("Lapse"));
    style::setCompact(m_lapse);
    // A click toggles a checkable button by itself, and the three are not in an exclusive group.
    // Setting all of them here undoes that toggle and leaves exactly one checked: "MULTI", for
    // example, checks only m_lapse.
    const QString selected = modeSegment(status.mode);
    for (QPushButton* button : {m_video, m_photo, m_lapse})
        button->setChecked(button->property("segment").toString() == selected);

    // Three cases: openGoPro shows no power row, legacy shows both buttons, and any other API
    // shows only the off button, labelled "Sleep". That button sends "POWER OFF" under both
    // labels.
    m_powerRow->setVisible(api != GoProAPI::openGoPro);
    m_powerOn->setVisible(api == GoProAPI::legacy);
    m_powerOff->setText(api == GoProAPI::legacy ? tr("Power off") : tr("Sleep"));
    style::setCompact(m_powerOff);

    m_record->setText(status.rec ? tr("Stop") : tr("Record"));
    style::setProminent(m_record, status.rec ? style::gray() : style::red());
}

// The direction is decided by the board's state at the moment of the press, not by the button's
// text. The closing refresh() shows the result at once, including an error the board may now hold.
void BoardCard::connectPressed()
{
    if (!m_board)
        return;
    if (m_board->connected()) {
        // Marked first so the board's tick leaves the port closed.
        m_board->setUserDisconnected(true);
        m_board->port().close();
    } else {
        m_board->connect(false);
    }
    refresh();
}

// The value is the segment's property, so pressing m_photo sends "MODE PHOTO".
void BoardCard::modeChosen(const QString& value)
{
    if (m_board)
        m_board->send(QStringLiteral("MODE ") + value, false);
    // The shown selection follows the board's next status line, not the press.
    refresh();
}

// Runs whenever the sheet state changes. The factory checks the pointers itself and yields null if
// the Rig or board is gone. m_sheetView is a QPointer, so it turns null by itself when the view is
// destroyed.
void BoardCard::presentSheet()
{
    present(*m_sheet, m_sheetView, [this]() -> Hero3ConfigView* {
        if (!m_rig || !m_board)
            return nullptr;
        // The sheet belongs to the window, so it stays open (and says so) when its camera goes.
        return new Hero3ConfigView(*m_rig, *m_board, m_camID, m_subtitle->text(), m_ble, window());
    });
}

} // namespace zf
