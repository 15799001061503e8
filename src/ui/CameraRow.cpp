/*
 * Shows one camera by its position in the Rig's list, not by its id. Button presses look up the
 * camera at that position and pass it to a Rig operation through act(). The row does not listen to
 * the Rig itself, so after a change its owner has to call refresh() or replace the row. Both
 * refresh() and setHighlighted() end up in paintInks(), which picks colours from m_visible and
 * m_highlighted.
 */
#include "ui/CameraRow.h"

#include "catalog/GoProModels.h"
#include "rig/Rig.h"
#include "ui/ConnectionLabel.h"
#include "ui/ElidedLabel.h"
#include "style/Symbols.h"
#include "style/ViewStyle.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace zf {

namespace {

// The icon set here is provisional; paintInks() replaces it with one in the right colour before
// the constructor ends.
QToolButton* borderless(const QString& symbol, const QString& name, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setIcon(Symbols::icon(symbol));
    return button;
}

} // namespace

// `row` must be zero or more and stays fixed for the life of the widget.
CameraRow::CameraRow(Rig& rig, int row, QWidget* parent)
    : QWidget(parent), m_rig(&rig), m_row(row), m_show(new QCheckBox(this)),
      m_name(new ElidedLabel(QString(), this)), m_subtitle(new ElidedLabel(QString(), this)),
      m_up(borderless(QStringLiteral("chevron.up"), QStringLiteral("moveUp"), this)),
      m_down(borderless(QStringLiteral("chevron.down"), QStringLiteral("moveDown"), this)),
      m_remove(borderless(QStringLiteral("trash"), QStringLiteral("remove"), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 2, 6, 2);
    layout->setSpacing(10);

    m_show->setObjectName(QStringLiteral("show"));
    m_show->setAccessibleName(tr("Show"));
    m_show->setToolTip(tr("Show this camera"));
    layout->addWidget(m_show);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_name->setObjectName(QStringLiteral("name"));
    m_subtitle->setObjectName(QStringLiteral("subtitle"));
    style::setFont(m_subtitle, style::Text::caption);
    titles->addWidget(m_name);
    titles->addWidget(m_subtitle);
    layout->addLayout(titles, 1);

    m_up->setAccessibleName(tr("Move up"));
    m_up->setToolTip(tr("Move up"));
    m_down->setAccessibleName(tr("Move down"));
    m_down->setToolTip(tr("Move down"));
    m_remove->setAccessibleName(tr("Remove this camera"));
    m_remove->setToolTip(tr("Remove this camera"));
    layout->addWidget(m_up);
    layout->addWidget(m_down);
    layout->addWidget(m_remove);

    // clicked is emitted for the user's press but not for the setChecked() in refresh(), so
    // showing the state does not write it back to the Rig.
    connect(m_show, &QCheckBox::clicked, this, [this](bool on) {
        act([on](Rig& target, const CameraConfig& config) { target.setVisible(config, on); });
    });
    connect(m_up, &QToolButton::clicked, this, [this] {
        act([](Rig& target, const CameraConfig& config) { target.move(config, -1); });
    });
    connect(m_down, &QToolButton::clicked, this, [this] {
        act([](Rig& target, const CameraConfig& config) { target.move(config, 1); });
    });
    connect(m_remove, &QToolButton::clicked, this, [this] {
        act([](Rig& target, const CameraConfig& config) { target.remove(config); });
    });
    // Called on its own first, so the row has its colours even if refresh() finds no camera at
    // this position and returns early.
    paintInks();
    refresh();
}

// Does nothing once the Rig is gone or the list has become too short for this position.
void CameraRow::act(const std::function<void(Rig&, const CameraConfig&)>& operation)
{
    if (!m_rig || m_row >= static_cast<int>(m_rig->cameras().size()))
        return;
    // A copy: the operation changes the list it came from.
    const CameraConfig config = m_rig->cameras().at(static_cast<std::size_t>(m_row));
    operation(*m_rig, config);
    // The row may be gone by now; the list rebuilds its rows.
}

void CameraRow::setHighlighted(bool highlighted)
{
    if (highlighted == m_highlighted)
        return;
    m_highlighted = highlighted;
    paintInks();
}

// A hidden camera's name takes the secondary ink, the same as its subtitle, so it looks dimmed
// both on and off the selection.
void CameraRow::paintInks()
{
    using style::Ink;
    // On the selection's colour the texts and symbols take the highlighted-text colour.
    const Ink primary = m_highlighted ? Ink::highlightedText : Ink::text;
    const Ink secondary = m_highlighted ? Ink::highlightedSecondary : Ink::secondary;
    style::setTextColor(m_name, m_visible ? primary : secondary);
    style::setTextColor(m_subtitle, secondary);
    // Off the selection the colour is invalid, which leaves the arrows to the default of
    // Symbols::icon, while the trash symbol turns red. On the selection all three share one
    // colour, adjusted to read on the highlight.
    const QColor symbols = m_highlighted
                               ? style::readable(palette().color(QPalette::HighlightedText),
                                                 palette().color(QPalette::Highlight))
                               : QColor();
    m_up->setIcon(Symbols::icon(QStringLiteral("chevron.up"), symbols));
    m_down->setIcon(Symbols::icon(QStringLiteral("chevron.down"), symbols));
    m_remove->setIcon(
        Symbols::icon(QStringLiteral("trash"), m_highlighted ? symbols : style::red()));
}

void CameraRow::refresh()
{
    if (!m_rig || m_row >= static_cast<int>(m_rig->cameras().size()))
        return;
    const auto& cameras = m_rig->cameras();
    const CameraConfig& config = cameras.at(static_cast<std::size_t>(m_row));
    m_show->setChecked(config.visible);
    m_name->setText(m_rig->name(config));
    // Has to be set before paintInks(), which chooses the name's ink by it.
    m_visible = config.visible;
    paintInks();
    m_subtitle->setText(GoProModels::model(config.model).name + QStringLiteral(" \u00b7 ") +
                        connectionLabel(config.kind));
    // The range check above means the list is not empty, so front() and back() exist. A single
    // camera is both, which disables both arrows.
    m_up->setEnabled(!(config == cameras.front()));
    m_down->setEnabled(!(config == cameras.back()));
}

} // namespace zf
