/*
 * Shows a camera's output switch and address as read from the configuration in the Rig. A click on
 * the switch writes a changed copy back and may start live view; signals from the Rig and its
 * LiveManager lead to refresh(), which brings the widgets up to date. place() moves the address
 * between the switch's line and a line of its own when the width or the text changes, with
 * m_oneLine recording where it is now.
 */
#include "ui/OutputRow.h"

#include "rig/LiveManager.h"
#include "rig/Rig.h"
#include "style/Symbols.h"
#include "style/ViewStyle.h"
#include "ui/WrapLabel.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace zf {

OutputRow::OutputRow(Rig& rig, const QString& camID, QWidget* parent)
    : QWidget(parent), m_rig(&rig), m_camID(camID), m_switch(new QCheckBox(tr("Stream out"), this)),
      m_address(new QLineEdit(this)), m_copy(new QToolButton(this)),
      m_hint(new WrapLabel(QString(), this))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    // Both layouts are kept because place() moves the address from one to the other.
    m_column = column;
    m_row = new QHBoxLayout;
    QHBoxLayout* row = m_row;
    row->setSpacing(6);
    m_switch->setObjectName(QStringLiteral("streamOut"));
    style::setMini(m_switch);
    m_switch->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    row->addWidget(m_switch);
    // Takes the room only while the address is on a line of its own.
    row->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));

    // Right-aligned between the switch and the copy button; read-only and frameless: reads like a
    // label, can be selected, never widens the card.
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setReadOnly(true);
    m_address->setFrame(false);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(style::font(this, style::Text::caption).pointSizeF());
    m_address->setFont(mono);
    QPalette palette = m_address->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    m_address->setPalette(palette);
    m_address->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Ignored makes the layout disregard the field's size hint, so a long address can't widen the
    // row; place() measures the text itself instead.
    m_address->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    row->addWidget(m_address, 1);

    m_copy->setObjectName(QStringLiteral("copyAddress"));
    m_copy->setAutoRaise(true);
    m_copy->setIcon(Symbols::icon(QStringLiteral("doc.on.doc")));
    m_copy->setToolTip(tr("Copy the address"));
    m_copy->setAccessibleName(tr("Copy the address"));
    row->addWidget(m_copy);
    column->addLayout(row);

    m_hint->setObjectName(QStringLiteral("obsHint"));
    style::setFont(m_hint, style::Text::caption2);
    style::setSecondary(m_hint);
    column->addWidget(m_hint);

    // clicked comes from the user only, while toggled would also follow the setChecked() in
    // refresh() and write the configuration again.
    connect(m_switch, &QCheckBox::clicked, this, &OutputRow::switched);
    connect(m_copy, &QToolButton::clicked, this, &OutputRow::copy);
    connect(&rig, &Rig::changed, this, &OutputRow::refresh);
    connect(&rig.live(), &LiveManager::changed, this, &OutputRow::refresh);
    refresh();
}

int OutputRow::oneLineWidth() const
{
    // Uses size hints and the text, not current geometry, so the result is the same in either
    // arrangement and place() can't flip back and forth. With a switch of 90, spacing 6, address
    // 200 and button 20, the row needs 322 pixels: at 321 the address gets its own line.
    const int spacing = m_row->spacing();
    return m_switch->sizeHint().width() + spacing + addressWidth() + spacing +
           m_copy->sizeHint().width();
}

int OutputRow::addressWidth() const
{
    return m_address->fontMetrics().horizontalAdvance(m_address->text()) + 12;
}

void OutputRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void OutputRow::place()
{
    const bool oneLine = width() >= oneLineWidth();
    // Most resizes don't cross the threshold and need no new layout. Moving the address can itself
    // lead to another resize, which ends here because m_oneLine is updated before the move.
    if (oneLine == m_oneLine)
        return;
    m_oneLine = oneLine;
    if (oneLine) {
        m_column->removeWidget(m_address);
        // Index 2 is after the switch (0) and the spacer (1) and before the copy button. It relies
        // on the order in which the constructor fills the row.
        m_row->insertWidget(2, m_address, 1);
        m_address->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    } else {
        m_row->removeWidget(m_address);
        // Index 1 is between the switch's row (0) and the hint.
        m_column->insertWidget(1, m_address);
        m_address->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    }
    // With the cursor at the start, a field too narrow for the address shows its beginning rather
    // than its end.
    m_address->setCursorPosition(0);
    updateGeometry();
}

QString OutputRow::address() const
{
    const auto config = m_rig ? m_rig->config(m_camID) : std::nullopt;
    if (!config)
        return {};
    // The two-argument arg() fills both places in one pass, so a host that happens to contain "%2"
    // is not replaced by the port.
    return QStringLiteral("udp://%1:%2")
        .arg(config->outputHost, QString::number(config->outputPort));
}

void OutputRow::refresh()
{
    const auto config = m_rig ? m_rig->config(m_camID) : std::nullopt;
    if (!config)
        return;
    m_switch->setChecked(config->outputEnabled);
    const QString shown = address();
    // Setting the text only when it differs keeps a selection the user has made in the field, as
    // this runs on any Rig or LiveManager change.
    if (m_address->text() != shown) {
        m_address->setText(shown);
        m_address->setCursorPosition(0);
        m_address->setToolTip(shown.size() > 40 ? shown.left(2000) : QString());
        place();
        updateGeometry();
    }
    m_hint->setVisible(config->outputEnabled);
    m_hint->setText(QStringLiteral("OBS: Media Source \u2192 untick Local File \u2192 Input: ") +
                    shown + QStringLiteral(", format mpegts"));
}

void OutputRow::switched(bool on)
{
    const auto config = m_rig ? m_rig->config(m_camID) : std::nullopt;
    if (!config) {
        refresh();
        return;
    }
    // The whole configuration is copied and one field changed, so update() hands the other
    // settings back as they were.
    CameraConfig updated = *config;
    updated.outputEnabled = on;
    // Read before update(), so it tells whether live view ran before the switch was clicked.
    const bool wasLive = m_rig->live().isLive(m_camID);
    m_rig->update(updated);
    // Switching on also starts live view if it was not running; switching off makes no call to
    // stop it. The Rig is tested again because update() has run other code in between.
    if (on && !wasLive && m_rig)
        m_rig->live().start(updated);
    refresh();
}

void OutputRow::copy()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(address());
}

} // namespace zf
