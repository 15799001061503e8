#include "ui/FirmwareSection.h"

#include "board/BoardModel.h"
#include "firmware/FirmwareManager.h"
#include "platform/PlatformWords.h"
#include "rig/Rig.h"
#include "style/ChoicePicker.h"
#include "style/ViewStyle.h"
#include "ui/WrapLabel.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>

namespace zf {

namespace {

bool isSeparator(QChar c)
{
    return c.isSpace() || c == u',';
}

// A failure reason: red caption text that wraps anywhere (paths and tool output have long words)
// and can be selected and copied.
QTextEdit* reasonText(QWidget* parent)
{
    auto* text = new QTextEdit(parent);
    text->setObjectName(QStringLiteral("reason"));
    text->setReadOnly(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setFocusPolicy(Qt::ClickFocus);
    text->setFrameShape(QFrame::NoFrame);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setLineWrapMode(QTextEdit::WidgetWidth);
    text->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text->document()->setDocumentMargin(0);
    text->viewport()->setAutoFillBackground(false);
    text->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    style::setFont(text, style::Text::caption);
    style::setTextColor(text, style::red());
    // As tall as its wrapped text, so it reads like a label rather than a text box.
    QObject::connect(text->document()->documentLayout(),
                     &QAbstractTextDocumentLayout::documentSizeChanged, text,
                     [text](const QSizeF& size) {
                         text->setFixedHeight(static_cast<int>(std::ceil(size.height())));
                     });
    text->hide();
    return text;
}

// The locale's long date with the month abbreviated and no weekday (e.g. "MMM d, yyyy").
QString abbreviatedDateFormat(const QLocale& locale)
{
    const QString format = locale.dateFormat(QLocale::LongFormat);
    QString result;
    bool afterWeekday = false;
    for (qsizetype i = 0; i < format.size();) {
        const QChar c = format[i];
        if (c == u'\'') {
            // Quoted text is copied as it stands ("''" is a quote).
            qsizetype end = i + 1;
            while (end < format.size() && format[end] != u'\'')
                ++end;
            result += format.mid(i, end + 1 - i);
            i = end + 1;
            afterWeekday = false;
            continue;
        }
        qsizetype run = 1;
        while (i + run < format.size() && format[i + run] == c)
            ++run;
        if (c == u'd' && run >= 3) {
            // The weekday goes, with the separator that follows it.
            afterWeekday = true;
        } else if (!(afterWeekday && isSeparator(c))) {
            result += c == u'M' && run >= 4 ? QStringLiteral("MMM") : format.mid(i, run);
            afterWeekday = false;
        }
        i += run;
    }
    // A weekday at the end leaves the separator before it.
    while (!result.isEmpty() && isSeparator(result.back()))
        result.chop(1);
    return result;
}

// The locale's short time with seconds after the minutes (e.g. "h:mm:ss AP").
QString timeWithSeconds(const QLocale& locale)
{
    QString format = locale.timeFormat(QLocale::ShortFormat);
    if (!format.contains(u's')) {
        const qsizetype minutes = format.indexOf(QStringLiteral("mm"));
        if (minutes >= 0)
            format.insert(minutes + 2, QStringLiteral(":ss"));
    }
    return format;
}

bool isBusy(FirmwareState::Kind kind)
{
    using Kind = FirmwareState::Kind;
    return kind == Kind::queued || kind == Kind::building || kind == Kind::flashing;
}

} // namespace

FirmwareSection::FirmwareSection(Rig& rig, BoardModel& board, const QString& camID,
                                 FirmwareManager& fw, QWidget* parent)
    : QGroupBox(tr("Board firmware"), parent), m_rig(&rig), m_board(&board), m_camID(camID),
      m_fw(&fw), m_chipLabel(new QLabel(tr("Chip"), this)), m_chip(new ChoicePicker(this)),
      m_status(new WrapLabel(QString(), this)), m_reason(reasonText(this)),
      m_flash(new QPushButton(tr("Flash to board"), this)),
      m_rebuild(new QPushButton(tr("Build again"), this)),
      m_show(new QPushButton(tr("Show files"), this)),
      m_note(captionLabel(QStringLiteral("note"), QString(), this))
{
    setObjectName(QStringLiteral("boardFirmware"));
    auto* column = new QVBoxLayout(this);

    // Label and value rows in a grid: a form layout squeezes its fields once a wrapped text grows.
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    m_chip->setObjectName(QStringLiteral("chip"));
    m_chip->setAccessibleName(tr("Chip"));
    for (const BoardChip chip : allBoardChips())
        m_chip->addItem(chipLabel(chip), rawValue(chip));
    m_chipLabel->setBuddy(m_chip);
    grid->addWidget(m_chipLabel, 0, 0);
    grid->addWidget(m_chip, 0, 1);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setAccessibleName(tr("Files"));
    grid->addWidget(new QLabel(tr("Files"), this), 1, 0, Qt::AlignTop);
    grid->addWidget(m_status, 1, 1);
    column->addLayout(grid);
    column->addWidget(m_reason);

    auto* buttons = new QHBoxLayout;
    m_flash->setObjectName(QStringLiteral("flashToBoard"));
    m_rebuild->setObjectName(QStringLiteral("buildAgain"));
    m_show->setObjectName(QStringLiteral("showFiles"));
    for (QPushButton* button : {m_flash, m_rebuild, m_show}) {
        button->setAutoDefault(false);
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    column->addWidget(m_note);

    connect(m_chip, &QComboBox::activated, this, &FirmwareSection::chooseChip);
    connect(m_flash, &QPushButton::clicked, this, [this] {
        const std::optional<CameraConfig> cam = config();
        if (cam && m_fw && m_board)
            m_fw->flash(*cam, m_board.data());
    });
    connect(m_rebuild, &QPushButton::clicked, this, [this] {
        const std::optional<CameraConfig> cam = config();
        if (cam && m_fw)
            m_fw->build(*cam);
    });
    connect(m_show, &QPushButton::clicked, this, [this] {
        const std::optional<CameraConfig> cam = config();
        if (cam && m_fw)
            m_fw->showInFinder(*cam);
    });

    connect(&fw, &FirmwareManager::changed, this, &FirmwareSection::refresh);
    connect(&board, &BoardModel::changed, this, &FirmwareSection::refresh);
    connect(&rig, &Rig::camerasChanged, this, &FirmwareSection::refresh);
    refresh();
}

std::optional<CameraConfig> FirmwareSection::config() const
{
    return m_rig ? m_rig->config(m_camID) : std::nullopt;
}

void FirmwareSection::chooseChip(int index)
{
    std::optional<CameraConfig> cam = config();
    const std::optional<BoardChip> chip = boardChipFromRaw(m_chip->itemData(index).toString());
    if (!cam || !chip || !m_fw)
        return;
    // Taking the chip it already has is no request to build.
    if (*chip == cam->chip)
        return;
    cam->chip = *chip;
    m_rig->update(*cam);
    // A build of this camera that is running keeps its old chip; the manager drops this request.
    m_fw->build(*cam);
}

void FirmwareSection::refresh()
{
    const std::optional<CameraConfig> cam = config();
    if (!cam || !isBoardKind(cam->kind) || !m_fw) {
        // A removed camera's id is never given out again.
        hide();
        return;
    }
    const FirmwareState state = m_fw->state(*cam);
    const bool canBuild = m_fw->canBuild(*cam);
    const bool hasFiles = m_fw->hasFiles(*cam);
    const QString port = m_board ? m_board->selectedPort() : QString();
    const bool busy = isBusy(state.kind);

    const bool anyESP = cam->kind == CameraKind::board;
    m_chipLabel->setVisible(anyESP);
    m_chip->setVisible(anyESP);
    m_chip->setCurrentIndex(m_chip->findData(rawValue(cam->chip)));

    m_status->setText(statusText(state, canBuild));
    const bool failed =
        state.kind == FirmwareState::Kind::failed || state.kind == FirmwareState::Kind::flashFailed;
    if (failed && m_reason->toPlainText() != state.message)
        m_reason->setPlainText(state.message);
    m_reason->setVisible(failed);

    // Neither a build tool with the sketch nor images that come with the app: say how to get
    // firmware rather than promise a copy.
    const bool noSource = !canBuild && !m_fw->bundled(*cam);
    const std::optional<FirmwareSpec> recipe = FirmwareManager::spec(*cam);
    const QString sketch = recipe ? recipe->sketch : QStringLiteral("?");

    setButtonEnabled(m_flash, hasFiles && !busy && !port.isEmpty() && !m_board.isNull());
    m_rebuild->setText(canBuild   ? tr("Build again")
                       : noSource ? tr("Try again")
                                  : tr("Copy again"));
    setButtonEnabled(m_rebuild, !busy);
    setButtonEnabled(m_show, hasFiles);
    giveFocusBack();

    QString source;
    if (noSource) {
        source = PlatformWords::noFirmwareImage(sketch, m_fw->files().paths().sketchbook,
                                                m_fw->imageFolder(*cam)) +
                 tr(" Flashing uses the port ");
    } else {
        source = (canBuild ? tr("Built from ") + sketch : tr("Comes with the app")) +
                 tr(" when the camera was added, ready to flash. Flashing uses the port ");
    }
    m_note->setText(source + (port.isEmpty() ? tr("(none picked)") : port) +
                    tr(" and keeps the board's saved settings."));
}

void FirmwareSection::setButtonEnabled(QPushButton* button, bool enabled)
{
    if (!enabled && button->isEnabled() && window()->focusWidget() == button) {
        // Qt would hand the focus to the next control of the sheet, scroll there, and the next
        // Space or Return would press that control. The section takes it (out of the Tab order)
        // and the place on screen stays.
        m_heldFocus = button;
        setFocusPolicy(Qt::ClickFocus);
        setFocus(Qt::OtherFocusReason);
    }
    button->setEnabled(enabled);
}

void FirmwareSection::giveFocusBack()
{
    if (!m_heldFocus || !m_heldFocus->isEnabled())
        return;
    if (window()->focusWidget() == this)
        m_heldFocus->setFocus(Qt::OtherFocusReason);
    dropFocusHold();
}

void FirmwareSection::dropFocusHold()
{
    m_heldFocus = nullptr;
    setFocusPolicy(Qt::NoFocus);
}

void FirmwareSection::focusOutEvent(QFocusEvent* event)
{
    QGroupBox::focusOutEvent(event);
    // The user took the focus elsewhere: nothing to give back.
    if (m_heldFocus && window()->focusWidget() != this)
        dropFocusHold();
}

QString FirmwareSection::statusText(const FirmwareState& state, bool canBuild,
                                    const QLocale& locale)
{
    using Kind = FirmwareState::Kind;
    switch (state.kind) {
    case Kind::none:
        return tr("Not built yet");
    case Kind::queued:
        return tr("Waiting to build\u2026");
    case Kind::building:
        // Waiting for another copy of the application to finish with this folder.
        if (!state.message.isEmpty())
            return state.message;
        return canBuild ? tr("Building\u2026 (about 2 minutes)")
                        : tr("Getting the files ready\u2026");
    case Kind::ready: {
        const QDateTime local = state.date.toLocalTime();
        return tr("Ready \u00b7 built ") +
               locale.toString(local.date(), abbreviatedDateFormat(locale)) + u' ' +
               locale.toString(local.time(), QLocale::ShortFormat);
    }
    case Kind::failed:
        // The time of the try, so that trying again visibly did something.
        if (state.date.isValid())
            return tr("Build failed \u00b7 tried ") +
                   locale.toString(state.date.toLocalTime().time(), timeWithSeconds(locale));
        return tr("Build failed");
    case Kind::flashing:
        if (!state.message.isEmpty())
            return state.message;
        return tr("Flashing\u2026");
    case Kind::flashed:
        return tr("Flashed ") +
               locale.toString(state.date.toLocalTime().time(), QLocale::ShortFormat);
    case Kind::flashFailed:
        return tr("Flash failed");
    }
    return {};
}

} // namespace zf
