/*
 * Builds the configuration sheet of one board camera and keeps it up to date. The constructor
 * makes the fixed sections once; later signals from the board, the Rig, Bluetooth and the Wi-Fi
 * form lead to refresh() or refreshWifi(), which read the state again and leave texts that are
 * already right alone. User input goes the other way, into the form or through controller() to the
 * board. The setting pickers are the one part that is torn down and rebuilt, when the model calls
 * for another list. The board or the Rig can go away while the sheet is open, so handlers check
 * for them at each use.
 */
#include "ui/Hero3ConfigView.h"

#include "board/BoardModel.h"
#include "catalog/CameraName.h"
#include "catalog/GoProModels.h"
#include "catalog/Hero3Settings.h"
#include "catalog/NumSettings.h"
#include "editor/CYDLayoutEditor.h"
#include "platform/PlatformWords.h"
#include "rig/Rig.h"
#include "serial/SerialPort.h"
#include "style/Symbols.h"
#include "style/ViewStyle.h"
#include "ui/BoardCard.h"
#include "ui/ElidedLabel.h"
#include "ui/FirmwareSection.h"
#include "ui/FormState.h"
#include "ui/Hero3ModeSection.h"
#include "ui/ModelPicker.h"
#include "ui/NameField.h"
#include "ui/OutputSettings.h"
#include "ui/SettingPicker.h"
#include "ui/SheetHeader.h"
#include "ui/SheetState.h"
#include "ui/USBSpeedSettings.h"
#include "ui/WakeWifiButton.h"
#include "ui/WrapLabel.h"
#include "wifi/GoProBLE.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zf {

namespace {

// Stands in when the Rig no longer has the camera, so the model lookups in refreshWifi() and
// refreshSettings() still have an id to work with.
const QString fallbackModel = QStringLiteral("hero3plus-black");

// Refreshes run on each board report, mostly with nothing new for a given label, so an equal text
// is not set again.
void setTextIfChanged(ElidedLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

void setTextIfChanged(WrapLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

// The grid comes without a parent; the caller has to add it to a layout, which then owns it.
// Column 0 holds the labels, and column 1 takes the spare width.
QGridLayout* fieldGrid()
{
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnStretch(1, 1);
    return grid;
}

} // namespace

// The order matters: m_layoutSheet exists before buildCameraSections() connects a button to it,
// and refresh() comes last because it touches widgets from the build steps without checking that
// they are there.
Hero3ConfigView::Hero3ConfigView(Rig& rig, BoardModel& board, const QString& camID,
                                 const QString& boardLabel, GoProBLE& ble, QWidget* parent)
    : ConfigSheet(tr("Configure ") + board.displayName(), boardLabel, parent), m_rig(&rig),
      m_board(&board), m_camID(camID), m_ble(&ble), m_layoutSheet(new SheetState(this))
{
    setObjectName(QStringLiteral("boardSheet"));

    buildName();
    addSection(new ModelPicker(rig, camID));
    buildBoardFacts();
    buildWifi();
    buildCameraSections();

    // A container of its own, so that rebuildSettings() can empty and refill this column while the
    // settings keep their place between the fixed sections above and the result line below.
    m_settingsArea = new QWidget;
    m_settingsArea->setObjectName(QStringLiteral("cameraSettingsArea"));
    m_settingsColumn = new QVBoxLayout(m_settingsArea);
    m_settingsColumn->setContentsMargins(0, 0, 0, 0);
    m_settingsColumn->setSpacing(14);
    addSection(m_settingsArea);

    // Stands outside m_settingsArea, so a rebuild of the pickers does not delete it.
    QGroupBox* last = addSection(QStringLiteral("settingResultSection"), QString());
    auto* lastColumn = new QVBoxLayout(last);
    m_result = captionLabel(QStringLiteral("settingResult"), QString(), last);
    lastColumn->addWidget(m_result);

    connect(&board, &BoardModel::changed, this, &Hero3ConfigView::refresh);
    // The Rig destroys the controller of a removed camera; from then on nothing may reach it.
    connect(&board, &QObject::destroyed, this, &Hero3ConfigView::boardDestroyed);
    // Queued, so it runs from the event loop once the destructor is done. By then controller()
    // returns null, and the redraw shows the state without a board.
    connect(&board, &QObject::destroyed, this, &Hero3ConfigView::refresh, Qt::QueuedConnection);
    connect(&rig, &Rig::camerasChanged, this, &Hero3ConfigView::refresh);
    connect(&ble, &GoProBLE::changed, this, &Hero3ConfigView::refreshWifi);
    connect(&form(), &FormState::changed, this, &Hero3ConfigView::refreshWifi);
    connect(m_layoutSheet, &SheetState::changed, this, &Hero3ConfigView::presentLayoutEditor);
    refresh();
}

Hero3ConfigView::~Hero3ConfigView() = default;

// Gives the board only while it and the Rig are alive and the Rig still names this same object for
// the camera's id. Handlers ask again at each use and do nothing on null, so a late click or edit
// cannot reach a board that no longer belongs to this camera.
BoardModel* Hero3ConfigView::controller() const
{
    // A removed camera's board may outlive it for a moment; it no longer speaks for the camera.
    if (!m_board || !m_rig || m_rig->board(m_camID) != m_board.data())
        return nullptr;
    return m_board.data();
}

void Hero3ConfigView::boardDestroyed()
{
    // Runs while the controller (maybe the whole Rig) is going away: touch nothing of theirs.
    m_name->setEnabled(false);
    m_save->setEnabled(false);
    m_wake->setEnabled(false);
    // Null unless the shown model uses the legacy API; rebuildSettings() decides that.
    if (m_videoMode)
        m_videoMode->setEnabled(false);
    for (const Picker& entry : m_pickers)
        entry.picker->setEnabled(false);
}

CYDLayoutEditor* Hero3ConfigView::layoutEditor() const
{
    return m_layoutEditor;
}

void Hero3ConfigView::buildName()
{
    QGroupBox* section = addSection(QStringLiteral("name"), tr("Name"));
    auto* column = new QVBoxLayout(section);
    m_name = new NameField(section);
    m_name->setObjectName(QStringLiteral("cameraName"));
    m_name->setAccessibleName(tr("Camera name"));
    m_name->setPlaceholderText(tr("Camera name"));
    m_name->setText(m_board->displayName());
    // setText() leaves the cursor at the end, which would scroll a long name so that its beginning
    // is out of sight.
    m_name->setCursorPosition(0);
    auto* grid = fieldGrid();
    grid->addWidget(new QLabel(tr("Camera name"), section), 0, 0);
    grid->addWidget(m_name, 0, 1);
    column->addLayout(grid);
    column->addWidget(
        captionLabel(QStringLiteral("nameCaption"),
                     tr("Shown in the app and on the CYD screen (first 11 characters)."), section));
    // An edit goes straight to the board, without a save step. The refresh that may follow finds
    // the field already holding that name and leaves the cursor where it is.
    connect(m_name, &NameField::nameEdited, this, [this](const QString& text) {
        if (BoardModel* board = controller())
            board->setDisplayName(text);
    });
}

void Hero3ConfigView::buildBoardFacts()
{
    m_boardFacts = addSection(QStringLiteral("board"), tr("Board"));
    auto* grid = fieldGrid();
    (new QVBoxLayout(m_boardFacts))->addLayout(grid);
    int row = 0;
    // Adds a caption and an empty value on the next grid row and returns the value label for
    // refreshBoardFacts() to fill. The row counter is captured by reference and moves on after the
    // second widget, so the three calls below land on rows 0, 1 and 2.
    const auto addLine = [&](const QString& label, const QString& name) {
        auto* value = new ElidedLabel(QString(), m_boardFacts);
        value->setObjectName(name);
        grid->addWidget(new QLabel(label, m_boardFacts), row, 0);
        grid->addWidget(value, row++, 1);
        return value;
    };
    m_chip = addLine(tr("Chip"), QStringLiteral("chip"));
    m_commands = addLine(tr("Camera commands"), QStringLiteral("cameraCommands"));
    m_bluetooth = addLine(tr("Bluetooth wake"), QStringLiteral("bluetoothWake"));
}

void Hero3ConfigView::buildWifi()
{
    QGroupBox* section = addSection(QStringLiteral("cameraWifi"), tr("Camera Wi-Fi"));
    auto* column = new QVBoxLayout(section);
    auto* grid = fieldGrid();
    column->addLayout(grid);

    m_savedSSID = new ElidedLabel(QString(), section);
    m_savedSSID->setObjectName(QStringLiteral("savedOnBoard"));
    grid->addWidget(new QLabel(tr("Saved on board"), section), 0, 0);
    grid->addWidget(m_savedSSID, 0, 1);

    m_ssid = new QLineEdit(section);
    m_ssid->setObjectName(QStringLiteral("wifiName"));
    m_ssid->setAccessibleName(tr("Wi-Fi name"));
    m_ssid->setPlaceholderText(tr("Wi-Fi name"));
    grid->addWidget(new QLabel(tr("Wi-Fi name"), section), 1, 0);
    grid->addWidget(m_ssid, 1, 1);

    auto* passwordRow = new QHBoxLayout;
    passwordRow->setContentsMargins(0, 0, 0, 0);
    passwordRow->setSpacing(4);
    m_password = new QLineEdit(section);
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setAccessibleName(tr("Password"));
    m_password->setPlaceholderText(tr("Password"));
    m_password->setEchoMode(QLineEdit::Password);
    passwordRow->addWidget(m_password, 1);
    m_showPassword = new QToolButton(section);
    m_showPassword->setObjectName(QStringLiteral("showPassword"));
    m_showPassword->setAutoRaise(true);
    // Tab still reaches the button, but a click does not take the focus out of the password field
    // while the user is typing.
    m_showPassword->setFocusPolicy(Qt::TabFocus);
    passwordRow->addWidget(m_showPassword);
    grid->addWidget(new QLabel(tr("Password"), section), 2, 0);
    grid->addLayout(passwordRow, 2, 1);

    m_save = new QPushButton(tr("Save to board and reconnect"), section);
    m_save->setObjectName(QStringLiteral("saveWifi"));
    column->addWidget(m_save, 0, Qt::AlignLeft);

    m_wifiError = new WrapLabel(QString(), section);
    m_wifiError->setObjectName(QStringLiteral("wifiError"));
    style::setFont(m_wifiError, style::Text::caption);
    style::setTextColor(m_wifiError, style::red());
    column->addWidget(m_wifiError);

    m_wake = new WakeWifiButton(
        *m_ble, [this] { wake(); }, section);
    m_wake->setObjectName(QStringLiteral("wake"));
    column->addWidget(m_wake);

    m_wifiCaption = captionLabel(QStringLiteral("wifiCaption"), QString(), section);
    column->addWidget(m_wifiCaption);

    // Typing goes to the form only; the fields are set back only when the form holds other text.
    connect(m_ssid, &QLineEdit::textEdited, &form(), &FormState::setSsid);
    // textEdited is not emitted for setText(), so when refreshWifi() writes a field, that text
    // does not come back into the form.
    connect(m_password, &QLineEdit::textEdited, &form(), &FormState::setPassword);
    // The click only flips the flag in the form; refreshWifi() then sets the echo mode, icon and
    // tooltip from it, so the three cannot drift apart.
    connect(m_showPassword, &QToolButton::clicked, this,
            [this] { form().setShowPassword(!form().showPassword()); });
    connect(m_save, &QPushButton::clicked, this, &Hero3ConfigView::saveWifi);
    // Return in the password field is the save button (when it can be pressed), never "Done",
    // which would drop what was typed.
    setReturnAction(m_password, [this] { saveWifi(); });
}

void Hero3ConfigView::buildCameraSections()
{
    // The four sections below are made together or not at all. refreshCameraSections() relies on
    // this when it tests m_output alone.
    const std::optional<CameraConfig> cam = m_rig->config(m_camID);
    if (!cam)
        return;
    m_output = new OutputSettings(*m_rig, m_camID);
    addSection(m_output);

    m_firmware = new FirmwareSection(*m_rig, *m_board, m_camID, m_rig->services().firmware);
    // A name the section gave itself is kept; this one is only for a section without any.
    if (m_firmware->objectName().isEmpty())
        m_firmware->setObjectName(QStringLiteral("boardFirmware"));
    addSection(m_firmware);
    // Filled once here. The sheet's own refresh() shows or hides this section but does not ask it
    // to redraw.
    m_firmware->refresh();

    m_cydScreen = addSection(QStringLiteral("cydScreen"), tr("CYD screen"));
    auto* column = new QVBoxLayout(m_cydScreen);
    auto* edit = new QPushButton(tr("Edit screen layout\u2026"), m_cydScreen);
    edit->setObjectName(QStringLiteral("editLayout"));
    column->addWidget(edit, 0, Qt::AlignLeft);
    column->addWidget(captionLabel(
        QStringLiteral("layoutCaption"),
        tr("Choose how many and which cameras the CYD shows, and move or resize every part of its "
           "screen, for landscape and portrait. Add a Wi-Fi signal part to see how well it reaches "
           "its camera."),
        m_cydScreen));
    // The button only sets the flag. The editor is opened by presentLayoutEditor(), which runs on
    // the change signal of m_layoutSheet.
    connect(edit, &QPushButton::clicked, m_layoutSheet,
            [sheet = m_layoutSheet] { sheet->setConfiguring(true); });

    m_usbSpeed = new USBSpeedSettings(*m_rig, m_camID);
    if (m_usbSpeed->objectName().isEmpty())
        m_usbSpeed->setObjectName(QStringLiteral("usbSpeed"));
    addSection(m_usbSpeed);
}

void Hero3ConfigView::showEvent(QShowEvent* event)
{
    ConfigSheet::showEvent(event);
    // A widget can get more than one show event in its life. Only the first one gets past this
    // check, so the name typed since then is not overwritten and the board is not asked again.
    if (m_appeared)
        return;
    m_appeared = true;
    // Filled once per showing; later reports leave what the user types alone.
    BoardModel* board = controller();
    // Goes through the form rather than the field, so the changed signal brings it to the screen
    // in refreshWifi(). A missing board or a board that has not reported a name gives an empty
    // text.
    form().setSsid(board ? board->boardSSID().value_or(QString()) : QString());
    // Straight to the port: asking for the board's facts is not worth a log line.
    if (board && board->connected())
        board->port().send(QByteArrayLiteral("STATUS\n"));
}

// Runs on every change of the board or the Rig's cameras, so each step has to cope with a missing
// board or camera and must not disturb what the user is typing or a list that is open.
void Hero3ConfigView::refresh()
{
    refreshName();
    refreshBoardFacts();
    refreshWifi();
    refreshCameraSections();
    refreshSettings();
    // Comes after refreshSettings(), which may just have replaced rows and their labels.
    lineUpLabels();
}

void Hero3ConfigView::refreshName()
{
    BoardModel* board = controller();
    // Without a controller the field is turned off and keeps the last name, as do the title and
    // the subtitle.
    m_name->setEnabled(board != nullptr);
    if (!board)
        return;
    const QString& name = board->displayName();
    // What the user types is already the stored name; only a change from elsewhere is shown.
    if (m_name->text() != name) {
        m_name->setText(name);
        m_name->setCursorPosition(0);
    }
    const QString title = tr("Configure ") + name;
    if (windowTitle() != title)
        setTitle(title);
    // The card's subtitle as it reads now: a model chosen here shows at once. A removed
    // camera keeps the last one.
    if (const std::optional<CameraConfig> cam = m_rig ? m_rig->config(m_camID) : std::nullopt)
        header()->setSubtitle(BoardCard::subtitle(cam->model, cam->kind));
}

void Hero3ConfigView::refreshBoardFacts()
{
    BoardModel* board = controller();
    // A missing board counts as an empty chip. This one test therefore covers both cases, and past
    // the return below the board pointer is known not to be null.
    const QString chip = board ? board->chip() : QString();
    m_boardFacts->setVisible(!chip.isEmpty());
    if (chip.isEmpty())
        return;
    setTextIfChanged(m_chip, chip);
    // An ellipsis stands for a value the board has not given yet.
    setTextIfChanged(m_commands,
                     board->boardGen().isEmpty() ? QStringLiteral("\u2026") : board->boardGen());
    setTextIfChanged(m_bluetooth,
                     board->boardHasBLE() ? tr("Yes") : PlatformWords::bluetoothWakeByComputer());
}

// Also runs on its own for each change of the form or of Bluetooth, so it takes everything from
// the form, board and Rig and nothing from an earlier refresh step.
void Hero3ConfigView::refreshWifi()
{
    BoardModel* board = controller();
    const bool connected = board && board->connected();
    const std::optional<QString> reported = board ? board->boardSSID() : std::nullopt;
    // Three cases: a reported name is shown even when the board is not connected now, a connected
    // board without a report shows an ellipsis, and otherwise the user is told to connect it.
    setTextIfChanged(m_savedSSID, reported    ? *reported
                                  : connected ? QStringLiteral("\u2026")
                                              : tr("Connect the board to see"));

    const FormState& f = form();
    // The comparison matters while typing: setText() with the same text would still move the
    // cursor to the end, so an edit in the middle of the name would jump.
    if (m_ssid->text() != f.ssid())
        m_ssid->setText(f.ssid());
    if (m_password->text() != f.password())
        m_password->setText(f.password());
    const QLineEdit::EchoMode echo = f.showPassword() ? QLineEdit::Normal : QLineEdit::Password;
    // The icon test is for the first pass. The field already starts in password mode, so the echo
    // modes are equal then, and without this test the button would stay blank until its first
    // click.
    if (m_password->echoMode() != echo || m_showPassword->icon().isNull()) {
        // Same field either way, so the cursor and what is typed stay put.
        m_password->setEchoMode(echo);
        m_showPassword->setIcon(
            Symbols::icon(f.showPassword() ? QStringLiteral("eye.slash") : QStringLiteral("eye")));
        m_showPassword->setToolTip(f.showPassword() ? tr("Hide password") : tr("Show password"));
        m_showPassword->setAccessibleName(m_showPassword->toolTip());
    }

    // Every reason the button is off that the user can mend in the fields is said under it.
    const QStringList refusals = wifiRefusals(f.ssid(), f.password());
    // An empty name is tested on its own, so it turns the button off even when it brings no
    // refusal and thus no text under the button.
    m_save->setEnabled(connected && refusals.isEmpty() && !f.ssid().isEmpty());
    setTextIfChanged(m_wifiError, refusals.join(QLatin1Char(' ')));
    m_wifiError->setVisible(!refusals.isEmpty());

    const std::optional<CameraConfig> cam = m_rig ? m_rig->config(m_camID) : std::nullopt;
    const GoProModel& model = GoProModels::model(cam ? cam->model : fallbackModel);
    m_wake->setVisible(model.api == GoProAPI::openGoPro);
    m_wake->setEnabled(connected);
    setTextIfChanged(m_wifiCaption,
                     model.api == GoProAPI::legacy
                         ? tr("Use the camera's Wi-Fi name and password. The board saves them, so "
                              "this picks which camera it drives. The password is also used for "
                              "every camera command.")
                         : tr("Use the camera's Wi-Fi name and password (on the camera: "
                              "Preferences \u2192 Wireless Connections \u2192 Camera Info). The "
                              "board saves them."));
}

void Hero3ConfigView::refreshCameraSections()
{
    const std::optional<CameraConfig> cam = m_rig ? m_rig->config(m_camID) : std::nullopt;
    // Null when the sections were not built or are already gone; the four pointers are cleared
    // together below.
    if (!m_output)
        return;
    if (!cam) {
        // A removed camera's id is never given out again: these sections are gone for good.
        for (QWidget* section :
             std::initializer_list<QWidget*>{m_output, m_firmware, m_cydScreen, m_usbSpeed}) {
            // deleteLater() waits for the event loop, so the section is hidden first to vanish at
            // once. The pointers are cleared in the same pass, so a refresh before the real
            // deletion does not touch them.
            section->hide();
            section->deleteLater();
        }
        m_output = nullptr;
        m_firmware = nullptr;
        m_cydScreen = nullptr;
        m_usbSpeed = nullptr;
        // An open layout editor works on the removed camera too, so its flag is taken back along
        // with the sections.
        if (m_layoutSheet->configuring())
            m_layoutSheet->setConfiguring(false);
        return;
    }
    // By kind: a cyd camera shows all four sections, a board camera all but the CYD screen, and a
    // hero7 camera just the output section.
    m_output->setVisible(true);
    m_firmware->setVisible(cam->kind != CameraKind::hero7);
    m_cydScreen->setVisible(cam->kind == CameraKind::cyd);
    m_usbSpeed->setVisible(cam->kind == CameraKind::cyd || cam->kind == CameraKind::board);
}

QGroupBox* Hero3ConfigView::pickerSection(const QString& objectName, const QString& title)
{
    // The field grid has to stay the first item of the section's layout, because addPicker in
    // rebuildSettings() fetches it from there with an unchecked cast.
    auto* section = new QGroupBox(title, m_settingsArea);
    section->setObjectName(objectName);
    (new QVBoxLayout(section))->addLayout(fieldGrid());
    m_settingsColumn->addWidget(section);
    return section;
}

void Hero3ConfigView::rebuildSettings(const QString& modelID)
{
    const GoProModel& model = GoProModels::model(modelID);
    // The pointers are dropped before the widgets go, so neither refreshSettings() nor
    // boardDestroyed() can reach a picker that waits for deletion.
    m_pickers.clear();
    m_videoMode = nullptr;
    // Forgets what the old mode section showed, so refreshSettings() draws a new one even if the
    // board's values are unchanged.
    m_shownMode = {};
    // takeAt() hands over the layout item but not the widget in it, so both are released: the item
    // now, the widget once control is back in the event loop.
    while (QLayoutItem* item = m_settingsColumn->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }

    // Adds one labelled picker to a section and records it in m_pickers. The code is the key under
    // which refreshSettings() looks up the board's value; the numeric flag picks which of the two
    // value maps is read and which board call sends a choice.
    const auto addPicker = [this](QGroupBox* section, const QString& name, const QString& code,
                                  std::vector<SettingPicker::Row> rows, bool numeric) {
        auto* picker = new SettingPicker(name, std::move(rows), true, section);
        picker->setObjectName(QStringLiteral("setting") + code);
        auto* grid = static_cast<QGridLayout*>(section->layout()->itemAt(0)->layout());
        // rowCount() is past the last used row, so each picker gets a new row below the ones
        // before it.
        const int row = grid->rowCount();
        auto* label = new QLabel(name, section);
        label->setBuddy(picker);
        grid->addWidget(label, row, 0);
        grid->addWidget(picker, row, 1);
        if (numeric) {
            // For numeric settings the code was made from the setting's id with QString::number(),
            // so toInt() gives that id back. It is captured by value because the handler outlives
            // this function.
            const int id = code.toInt();
            connect(picker, &SettingPicker::chosen, this, [this, id](const QVariant& value) {
                BoardModel* board = controller();
                // A negative value is not sent; the text branch below leaves out an empty one in
                // the same way.
                if (board && value.toInt() >= 0)
                    board->setNumeric(id, value.toInt());
            });
        } else {
            connect(picker, &SettingPicker::chosen, this, [this, code](const QVariant& value) {
                BoardModel* board = controller();
                if (board && !value.toString().isEmpty())
                    board->setCamera(code, value.toString());
            });
        }
        m_pickers.push_back({picker, code, numeric});
    };

    if (model.api == GoProAPI::legacy) {
        // The mode section hands over a whole list of commands, which goes to the board in one
        // call instead of one setCamera() per command.
        m_videoMode = new Hero3ModeSection(
            [this](std::vector<Hero3Command> commands) {
                if (BoardModel* board = controller())
                    board->setCameraSequence(std::move(commands));
            },
            m_settingsArea);
        m_settingsColumn->addWidget(m_videoMode);
        const auto addHero3 = [&](const QString& objectName, const QString& title,
                                  const std::vector<Hero3Setting>& settings) {
            QGroupBox* section = pickerSection(objectName, title);
            for (const Hero3Setting& setting : settings) {
                std::vector<SettingPicker::Row> rows;
                for (const Hero3Option& option : setting.options)
                    rows.push_back({option.label, option.hex});
                addPicker(section, setting.name, setting.code, std::move(rows), false);
            }
        };
        addHero3(QStringLiteral("moreVideoSettings"), tr("More video settings"),
                 Hero3Settings::video(model.id));
        // The doubled ampersand shows as a single one; alone it would mark a shortcut letter in
        // the group box title.
        addHero3(QStringLiteral("photoAndTimeLapse"), tr("Photo && time-lapse"),
                 Hero3Settings::capture());
        addHero3(QStringLiteral("camera"), tr("Camera"), Hero3Settings::camera());
    } else {
        // Other APIs have a single section whose list depends on the API alone, which is why the
        // key in refreshSettings() leaves out the model for them.
        QGroupBox* section = pickerSection(QStringLiteral("cameraSettings"), tr("Camera settings"));
        const std::vector<NumSetting>& settings = NumSettings::forAPI(model.api);
        for (const NumSetting& setting : settings) {
            std::vector<SettingPicker::Row> rows;
            for (const NumOption& option : setting.options)
                rows.push_back({option.label, option.value});
            addPicker(section, setting.name, QString::number(setting.id), std::move(rows), true);
        }
    }
}

void Hero3ConfigView::refreshSettings()
{
    const std::optional<CameraConfig> cam = m_rig ? m_rig->config(m_camID) : std::nullopt;
    const GoProModel& model = GoProModels::model(cam ? cam->model : fallbackModel);
    // Pickers are rebuilt only when their list changes; an open list survives every redraw.
    const QString key = rawValue(model.api) + (model.api == GoProAPI::legacy
                                                   ? (model.id.endsWith(QLatin1String("black"))
                                                          ? QStringLiteral(":black")
                                                          : QStringLiteral(":other"))
                                                   : QString());
    // For the legacy API the key ends in ":black" or ":other", so changing between two legacy
    // models with the same ending keeps the pickers, while crossing from one to the other rebuilds
    // them. The key is stored first, so the next refresh with the same model skips this.
    if (key != m_settingsKey) {
        m_settingsKey = key;
        rebuildSettings(model.id);
    }

    BoardModel* board = controller();
    const bool connected = board && board->connected();
    const QMap<QString, QString> values = board ? board->settingValues() : QMap<QString, QString>();
    // The section rebuilds its lists when refreshed: only when what it shows has changed, so a
    // list the user has open survives the board's status lines.
    if (m_videoMode && (model.id != m_shownMode.modelID || values != m_shownMode.values ||
                        connected != m_shownMode.enabled || !m_shownMode.drawn)) {
        m_shownMode = {model.id, values, connected, true};
        m_videoMode->refresh(model.id, values, connected);
    }
    const QMap<QString, qint64> numbers = board ? board->numValues() : QMap<QString, qint64>();
    for (const Picker& entry : m_pickers) {
        // Stays empty when the board holds no value under this code. It is passed on even then, so
        // the picker learns that nothing is known.
        std::optional<QVariant> accepted;
        if (entry.numeric) {
            if (const auto it = numbers.constFind(entry.code); it != numbers.cend())
                accepted = QVariant(it.value());
        } else if (const auto it = values.constFind(entry.code); it != values.cend()) {
            accepted = QVariant(it.value());
        }
        entry.picker->setAccepted(accepted);
        entry.picker->setEnabled(connected);
    }

    const QString result = board ? board->lastSettingResult() : QString();
    // The board's last result comes first; until there is one, the line explains what the pickers
    // show, which differs by API.
    setTextIfChanged(m_result,
                     !result.isEmpty() ? result
                     : model.api == GoProAPI::legacy
                         ? tr("The camera can't report its current settings, so these show the "
                              "last value set from this app.")
                         : tr("Values the camera doesn't have are refused, and show "
                              "\u201crefused\u201d here."));
}

void Hero3ConfigView::saveWifi()
{
    BoardModel* board = controller();
    // Return in the password field gets here without the button, so the conditions that turn the
    // button off are checked through its state.
    if (!board || !m_save->isEnabled())
        return;
    // Must come before the password is cleared, since both texts are read from the form here.
    board->setWifi(form().ssid(), form().password());
    // Clearing the form also empties the field, through its changed signal. The network name
    // stays.
    form().setPassword(QString());
}

void Hero3ConfigView::wake()
{
    BoardModel* board = controller();
    if (!board || !board->connected())
        return;
    // A board with its own Bluetooth does the wake itself; otherwise the computer's Bluetooth is
    // used, and the network it finds is passed to the board below.
    if (board->boardHasBLE()) {
        board->send(QStringLiteral("BLEWAKE"), false);
        return;
    }
    if (!m_ble)
        return;
    // The wake may end after the sheet has closed or the camera has gone.
    m_ble->wakeWifi([rig = m_rig, camID = m_camID, target = QPointer<BoardModel>(board)](
                        std::optional<QString> ssid, std::optional<QString> password) {
        // Only to the board that still runs this camera.
        if (!rig || !target || rig->board(camID) != target.data())
            return;
        // Both values must have come back and the name must not be empty; an empty password is let
        // through.
        if (ssid && !ssid->isEmpty() && password)
            target->setWifi(*ssid, *password);
    });
}

void Hero3ConfigView::presentLayoutEditor()
{
    // Runs on each change of the sheet's flag, to open as well as to close. The editor is made by
    // the function passed in, which gives null once the Rig is gone, as the editor takes it by
    // reference.
    present(*m_layoutSheet, m_layoutEditor, [this]() -> CYDLayoutEditor* {
        if (!m_rig)
            return nullptr;
        auto* editor = new CYDLayoutEditor(*m_rig, m_camID, this);
        editor->setObjectName(QStringLiteral("layoutEditor"));
        return editor;
    });
}

} // namespace zf
