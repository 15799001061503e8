/*
 * Offers the serial speeds for one camera and stores the pick in its configuration. A pick fetches
 * the current configuration, changes only the speed and passes it to Rig::update; refresh() runs
 * at construction and on each camerasChanged to select the stored speed. The rig is held through a
 * QPointer, so a pick made after it is destroyed does nothing.
 */
#include "ui/USBSpeedSettings.h"

#include "rig/Rig.h"
#include "style/ChoicePicker.h"
#include "style/ViewStyle.h"
#include "ui/WrapLabel.h"

#include <QFormLayout>
#include <QVBoxLayout>

namespace zf {

USBSpeedSettings::USBSpeedSettings(Rig& rig, const QString& camID, QWidget* parent)
    : QGroupBox(tr("USB speed"), parent), m_rig(&rig), m_camID(camID), m_speed(new ChoicePicker(this))
{
    setObjectName(QStringLiteral("usbSpeed"));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    m_speed->setObjectName(QStringLiteral("speed"));
    m_speed->setAccessibleName(tr("Speed"));
    // Each row carries its speed as a number in the item data; the label with its commas is only
    // for display.
    m_speed->addItem(QStringLiteral("2,000,000 (default)"), qlonglong(2000000));
    m_speed->addItem(QStringLiteral("1,500,000"), qlonglong(1500000));
    m_speed->addItem(QStringLiteral("921,600"), qlonglong(921600));
    m_speed->addItem(QStringLiteral("115,200 (no live video)"), qlonglong(115200));
    form->addRow(tr("Speed"), m_speed);
    column->addLayout(form);

    auto* note = new WrapLabel(
        tr("Must match USB_BAUD in the board's sketch (Pelmora or Vendrix). Lower it (in both) if "
           "live video stutters or comes out garbled. Takes effect next time you connect."),
        this);
    note->setObjectName(QStringLiteral("note"));
    style::setFont(note, style::Text::caption);
    style::setSecondary(note);
    column->addWidget(note);

    // activated fires for a user's choice only, so the setCurrentIndex() call in refresh() does
    // not write the configuration back.
    connect(m_speed, &QComboBox::activated, this, [this](int index) {
        std::optional<CameraConfig> edited = m_rig ? m_rig->config(m_camID) : std::nullopt;
        if (!edited)
            return;
        edited->baud = m_speed->itemData(index).toLongLong();
        m_rig->update(*edited);
    });
    connect(&rig, &Rig::camerasChanged, this, &USBSpeedSettings::refresh);
    refresh();
}

void USBSpeedSettings::refresh()
{
    // A destroyed rig counts as a missing camera: both leave no configuration, and the section
    // hides.
    const std::optional<CameraConfig> cam = m_rig ? m_rig->config(m_camID) : std::nullopt;
    if (!cam) {
        // A removed camera's id is never given out again.
        hide();
        return;
    }
    // A stored speed that is none of the choices selects nothing.
    m_speed->setCurrentIndex(m_speed->findData(cam->baud));
}

} // namespace zf
