/*
 * Edits a camera's stream output settings, with the Rig's stored configuration as the one source
 * of truth. The switch and the smoothing picker write at once through write(), while host and port
 * are checked by enterHost() and enterPort() when editing ends and are either stored or put back
 * with a note. Rig::camerasChanged leads to refresh(), which fills the widgets from the stored
 * values. The handlers listen to signals that only user actions emit or compare with the stored
 * value first, so filling the widgets doesn't cause another write.
 */
#include "ui/OutputSettings.h"

#include "platform/PlatformWords.h"
#include "rig/Rig.h"
#include "style/ChoicePicker.h"
#include "style/ViewStyle.h"
#include "ui/WrapLabel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QVBoxLayout>

namespace zf {

namespace {

QString smoothingLabel(double seconds)
{
    // The choices are exact literals, so comparing with 0 is reliable. Other values print in their
    // shortest form: 0.5 gives "0.5 s" and 2 gives "2 s".
    if (seconds == 0)
        return QStringLiteral("Off (lowest delay, may be choppy)");
    return QString::number(seconds) + QStringLiteral(" s");
}

WrapLabel* errorLabel(const QString& name, QWidget* parent)
{
    auto* label = new WrapLabel(QString(), parent);
    label->setObjectName(name);
    style::setFont(label, style::Text::caption);
    style::setTextColor(label, style::red());
    // Hidden until showError() gives it a text, so it takes no room in the grid.
    label->hide();
    return label;
}

// What was typed, short enough to quote in a note.
QString quoted(const QString& typed)
{
    // A text of 40 characters is quoted whole; one of 41 keeps its first 40 followed by an
    // ellipsis.
    const QString shortened = typed.size() > 40 ? typed.left(40) + QChar(0x2026) : typed;
    return QChar(0x201c) + shortened + QChar(0x201d);
}

QLocale portLocale()
{
    // The same locale writes the port into the field and reads it back, so the digits shown are
    // digits that can be parsed. Leaving out the group separator shows 5000 rather than 5,000.
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

const std::vector<double>& OutputSettings::smoothingChoices()
{
    // These values are exactly representable as doubles, which the == comparison in refresh()
    // relies on to find the stored choice.
    static const std::vector<double> choices{0, 0.5, 1, 2, 3, 5};
    return choices;
}

bool OutputSettings::isSendableHost(const QString& host)
{
    // An empty host passes, so the field can be cleared and the empty value stored.
    if (host.isEmpty())
        return true;
    // The output takes dotted decimals only (no name lookup), and the all-ones address is what
    // that conversion answers for anything it can't read.
    const QStringList parts = host.split(QLatin1Char('.'));
    // "1.2.3" has three parts and is refused here; "1..2.3" has four, one of them empty, and is
    // refused in the loop.
    if (parts.size() != 4)
        return false;
    int ones = 0;
    for (const QString& part : parts) {
        // At most three digits means toInt() below can't overflow: the largest value it sees is
        // 999.
        if (part.isEmpty() || part.size() > 3)
            return false;
        // Comparing with '0' and '9' refuses signs, blanks and digits of other scripts.
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        const int value = part.toInt();
        if (value > 255)
            return false;
        ones += value == 255;
    }
    return ones < 4;
}

OutputSettings::OutputSettings(Rig& rig, const QString& camID, QWidget* parent)
    : QGroupBox(tr("Stream output (OBS, VLC\u2026)"), parent), m_rig(&rig), m_camID(camID),
      m_enabled(new QCheckBox(tr("Send this camera's video out"), this)),
      m_host(new QLineEdit(this)), m_hostError(errorLabel(QStringLiteral("sendToError"), this)),
      m_port(new QLineEdit(this)), m_portError(errorLabel(QStringLiteral("portError"), this)),
      m_address(new QLabel(this)), m_smoothing(new ChoicePicker(this)),
      m_howTo(captionLabel(QStringLiteral("howTo"), QString(), this))
{
    setObjectName(QStringLiteral("streamOutput"));
    // Label and field rows in a grid, notes across both columns. (A form layout squeezes its
    // fields to nothing once a wrapped note grows.)
    auto* column = new QVBoxLayout(this);
    m_enabled->setObjectName(QStringLiteral("sendVideoOut"));
    column->addWidget(m_enabled);

    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    int row = 0;
    // Puts the label and field on the current row and then advances it. row is captured by
    // reference, so the error labels added between calls take the rows in between: host 0 and 1,
    // port 2 and 3, address 4, smoothing 5.
    const auto addField = [&](const QString& label, QWidget* field) {
        grid->addWidget(new QLabel(label, this), row, 0);
        grid->addWidget(field, row++, 1);
    };
    m_host->setObjectName(QStringLiteral("sendTo"));
    m_host->setAccessibleName(tr("Send to (address)"));
    m_host->setPlaceholderText(QStringLiteral("127.0.0.1"));
    addField(tr("Send to (address)"), m_host);
    grid->addWidget(m_hostError, row++, 0, 1, 2);

    m_port->setObjectName(QStringLiteral("port"));
    m_port->setAccessibleName(tr("Port"));
    m_port->setMaxLength(20);
    addField(tr("Port"), m_port);
    grid->addWidget(m_portError, row++, 0, 1, 2);

    m_address->setObjectName(QStringLiteral("address"));
    m_address->setTextInteractionFlags(Qt::TextSelectableByMouse);
    addField(tr("Address"), m_address);

    m_smoothing->setObjectName(QStringLiteral("smoothingBuffer"));
    // Its longest choice may be cut short rather than widen the sheet past its width when the
    // label column is wide.
    m_smoothing->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_smoothing->setMinimumContentsLength(14);
    m_smoothing->setAccessibleName(tr("Smoothing buffer"));
    for (const double seconds : smoothingChoices())
        m_smoothing->addItem(smoothingLabel(seconds), seconds);
    addField(tr("Smoothing buffer"), m_smoothing);
    column->addLayout(grid);

    column->addWidget(captionLabel(
        QStringLiteral("smoothingNote"),
        tr("Holds the video briefly and plays it out on the camera's own clock, so the output (and "
           "the preview) runs evenly even when the video arrives in bursts. Raise it if the output "
           "still stutters; lower it for less delay."),
        this));
    column->addWidget(m_howTo);

    // clicked and activated follow user actions only, so the setChecked() and setCurrentIndex()
    // calls in refresh() don't write anything back.
    connect(m_enabled, &QCheckBox::clicked, this,
            [this](bool on) { write([on](CameraConfig& c) { c.outputEnabled = on; }); });
    // textEdited is not emitted by setText(), so putting the stored value back after a refusal
    // leaves the note visible; the user's next edit clears it.
    connect(m_host, &QLineEdit::textEdited, this, [this] { showError(m_hostError, {}); });
    connect(m_host, &QLineEdit::editingFinished, this, &OutputSettings::enterHost);
    connect(m_port, &QLineEdit::textEdited, this, [this] { showError(m_portError, {}); });
    connect(m_port, &QLineEdit::editingFinished, this, &OutputSettings::enterPort);
    connect(m_smoothing, &QComboBox::activated, this, [this](int index) {
        // The number of seconds travels as item data, so the wording of the labels can change
        // without affecting what is stored.
        const double seconds = m_smoothing->itemData(index).toDouble();
        write([seconds](CameraConfig& c) { c.smoothing = seconds; });
    });
    connect(&rig, &Rig::camerasChanged, this, &OutputSettings::refresh);
    refresh();
}

std::optional<CameraConfig> OutputSettings::config() const
{
    return m_rig ? m_rig->config(m_camID) : std::nullopt;
}

void OutputSettings::write(const std::function<void(CameraConfig&)>& change)
{
    // Reads the configuration afresh for this change, so settings altered elsewhere since the last
    // refresh are kept. Nothing is written once the camera or the Rig is gone.
    std::optional<CameraConfig> edited = config();
    if (!edited)
        return;
    change(*edited);
    m_rig->update(*edited);
}

void OutputSettings::enterHost()
{
    // Blanks around a pasted address are dropped before the check, and the note quotes the trimmed
    // text.
    const QString typed = m_host->text().trimmed();
    const std::optional<CameraConfig> current = config();
    if (!current)
        return;
    // Written when typing ends: a part-typed address ("255.255.255.25") must never be kept.
    if (!isSendableHost(typed)) {
        showError(m_hostError, PlatformWords::notAnOutputAddress().arg(quoted(typed)));
        m_host->setText(current->outputHost);
        return;
    }
    // A refusal's note stays until the next edit; leaving the field restored to the stored value
    // ends editing once more.
    if (m_host->text() != typed)
        m_host->setText(typed);
    // Runs on Enter and again when focus leaves, so an unchanged host must not cause a second
    // write.
    if (typed == current->outputHost)
        return;
    showError(m_hostError, {});
    write([&typed](CameraConfig& c) { c.outputHost = typed; });
}

void OutputSettings::enterPort()
{
    const QString typed = m_port->text().trimmed();
    bool ok = false;
    // Read as a 64-bit number so that large entries such as 70000 parse and then fail the range
    // check; text that is no number, or overflows even that, clears ok. Both get the same note.
    const qlonglong port = portLocale().toLongLong(typed, &ok);
    const std::optional<CameraConfig> current = config();
    if (!current)
        return;
    if (!ok || port < 1 || port > 65535) {
        // The output sends nothing to a port outside this range, so such a port is never kept.
        showError(m_portError, tr("%1 is not a port. Enter a whole number from 1 to 65535. "
                                  "Nothing was changed.")
                                   .arg(quoted(typed)));
        m_port->setText(portLocale().toString(current->outputPort));
        return;
    }
    // Returns before the note is cleared. After a refusal the field holds the stored port again,
    // and leaving it ends editing once more; clearing first would remove the note before it could
    // be read.
    if (port == current->outputPort)
        return;
    showError(m_portError, {});
    write([port](CameraConfig& c) { c.outputPort = port; });
}

void OutputSettings::showError(WrapLabel* label, const QString& text)
{
    // An empty text both clears and hides the label, which is how callers take a note away.
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

void OutputSettings::refresh()
{
    const std::optional<CameraConfig> cam = config();
    if (!cam) {
        // A removed camera's id is never given out again.
        hide();
        return;
    }
    m_enabled->setChecked(cam->outputEnabled);
    // Text being typed stays as typed; it is written edit by edit.
    if (!m_host->hasFocus())
        m_host->setText(cam->outputHost);
    // Skipped while the field has focus, so a change elsewhere, such as the switch of this camera,
    // can't replace a half-typed port.
    if (!m_port->hasFocus())
        m_port->setText(portLocale().toString(cam->outputPort));
    // Built from the stored values, so it does not follow the typing in the fields until a new
    // host or port has been accepted.
    m_address->setText(
        QStringLiteral("udp://%1:%2").arg(cam->outputHost, QString::number(cam->outputPort)));
    // Stays -1 when the stored smoothing is not among the choices, for example 4; the picker then
    // shows no selection and the stored value is left as it is.
    int selected = -1;
    for (int i = 0; i < m_smoothing->count(); ++i) {
        if (m_smoothing->itemData(i).toDouble() == cam->smoothing)
            selected = i;
    }
    m_smoothing->setCurrentIndex(selected);
    // Set anew on each refresh because the text ends with the current port.
    m_howTo->setText(
        tr("MPEG-TS over UDP while live view is on. In OBS add a Media Source, untick Local File, "
           "enter the address and set Input Format to mpegts. In VLC: File \u2192 Open Network "
           "\u2192 udp://@:") +
        QString::number(cam->outputPort) + PlatformWords::outputHowToEnd());
}

} // namespace zf
