/*
 * Shows a camera's accepted video mode and field of view, and turns each pick into a command list
 * for the send callback. refresh() stores the model id and the values, and redraw() sets the
 * controls from that stored state. The pick handlers note the choice, redraw so that the control
 * falls back to the accepted value, and then send. A pick therefore shows up only once refresh()
 * brings it back as accepted.
 */
#include "ui/Hero3ModeSection.h"

#include "style/ChoicePicker.h"
#include "style/ViewStyle.h"
#include "ui/WrapLabel.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zf {

namespace {

QString fovName(const QString& code)
{
    const auto& names = Hero3Modes::fovNames();
    const auto found = names.find(code);
    return found == names.end() ? QString() : found->second;
}

} // namespace

// m_controls is declared before the widgets placed in it, and members are initialised in
// declaration order; moving it below them in the header would hand them an unset parent.
Hero3ModeSection::Hero3ModeSection(Send send, QWidget* parent)
    : QGroupBox(tr("Video mode"), parent), m_send(std::move(send)),
      m_none(captionLabel(QStringLiteral("noModes"),
                     tr("This model has no video mode menu here \u2014 set it on the camera."),
                     this)),
      m_controls(new QWidget(this)), m_mode(new ChoicePicker(m_controls)),
      m_fovLabel(new QLabel(tr("Field of view"), m_controls)), m_fovValue(new QLabel(m_controls)),
      m_fov(new ChoicePicker(m_controls)), m_safest(new QPushButton(m_controls))
{
    setObjectName(QStringLiteral("videoMode"));
    auto* column = new QVBoxLayout(this);
    column->addWidget(m_none);
    column->addWidget(m_controls);

    auto* inner = new QVBoxLayout(m_controls);
    inner->setContentsMargins(0, 0, 0, 0);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    m_mode->setObjectName(QStringLiteral("resolutionAndFrameRate"));
    m_mode->setAccessibleName(tr("Resolution and frame rate"));
    grid->addWidget(new QLabel(tr("Resolution and frame rate"), m_controls), 0, 0);
    grid->addWidget(m_mode, 0, 1);
    m_fovValue->setObjectName(QStringLiteral("fieldOfViewValue"));
    m_fov->setObjectName(QStringLiteral("fieldOfView"));
    m_fov->setAccessibleName(tr("Field of view"));
    grid->addWidget(m_fovLabel, 1, 0);
    // The text and the picker share one grid cell; redraw() shows at most one of them.
    grid->addWidget(m_fovValue, 1, 1);
    grid->addWidget(m_fov, 1, 1);
    inner->addLayout(grid);
    m_safest->setObjectName(QStringLiteral("safestMode"));
    inner->addWidget(m_safest, 0, Qt::AlignLeft);
    inner->addWidget(captionLabel(QStringLiteral("note"),
                             tr("Only the combinations this model supports are listed. PAL frame "
                                "rates also switch the camera to PAL."),
                             m_controls));

    // activated fires for the user's picks only, so clear() and setCurrentIndex() in redraw() send
    // nothing. It also fires when the shown row is picked again, which the handlers allow for.
    connect(m_mode, &QComboBox::activated, this, &Hero3ModeSection::chooseMode);
    connect(m_fov, &QComboBox::activated, this, &Hero3ModeSection::chooseFov);
    connect(m_safest, &QPushButton::clicked, this, [this] {
        if (const std::optional<Hero3VideoMode> safest = Hero3Modes::safeDefault(m_modelID))
            m_send(Hero3Modes::commands(*safest, QStringLiteral("00")));
    });
    redraw();
}

void Hero3ModeSection::refresh(const QString& modelID, const QMap<QString, QString>& values,
                               bool enabled)
{
    m_modelID = modelID;
    m_values = values;
    setEnabled(enabled);
    redraw();
}

// Both values are needed: with "VV" known but "FS" missing, or with a pair the model's list lacks,
// there is no current mode and redraw() shows the dash row.
std::optional<Hero3VideoMode> Hero3ModeSection::currentMode() const
{
    const auto vv = m_values.constFind(QStringLiteral("VV"));
    const auto fs = m_values.constFind(QStringLiteral("FS"));
    if (vv == m_values.constEnd() || fs == m_values.constEnd())
        return std::nullopt;
    for (const Hero3VideoMode& mode : Hero3Modes::modes(m_modelID)) {
        if (mode.vv == *vv && mode.fs == *fs)
            return mode;
    }
    return std::nullopt;
}

std::optional<QString> Hero3ModeSection::acceptedFov() const
{
    const auto fv = m_values.constFind(QStringLiteral("FV"));
    return fv == m_values.constEnd() ? std::nullopt : std::optional<QString>(*fv);
}

void Hero3ModeSection::redraw()
{
    const std::vector<Hero3VideoMode>& modes = Hero3Modes::modes(m_modelID);
    m_none->setVisible(modes.empty());
    m_controls->setVisible(!modes.empty());
    if (modes.empty())
        return;

    const std::optional<Hero3VideoMode> current = currentMode();
    m_mode->clear();
    // The dash row carries an empty string, which is what findData() looks for below when there is
    // no current mode.
    if (!current)
        m_mode->addItem(QStringLiteral("\u2014"), QString());
    for (const Hero3VideoMode& mode : modes) {
        const bool pal = mode.pal.value_or(false);
        m_mode->addItem(mode.label + (pal ? QStringLiteral("  (PAL)") : QString()),
                        mode.identity());
    }
    m_mode->setCurrentIndex(m_mode->findData(current ? current->identity() : QString()));

    // The number of codes decides this row: none shows the fixed text, one shows its name, two or
    // more show the picker. Without a current mode all three widgets are hidden.
    m_fovLabel->setVisible(current.has_value());
    m_fovValue->setVisible(current && current->fovs.size() < 2);
    m_fov->setVisible(current && current->fovs.size() >= 2);
    m_fov->clear();
    if (current && current->fovs.isEmpty()) {
        m_fovValue->setText(tr("Fixed in this mode"));
    } else if (current && current->fovs.size() == 1) {
        m_fovValue->setText(fovName(current->fovs.front()));
    } else if (current) {
        for (const QString& code : current->fovs) {
            const QString name = fovName(code);
            m_fov->addItem(name.isEmpty() ? code : name, code);
        }
        const std::optional<QString> fv = acceptedFov();
        // With codes A, B, C and B accepted, row 1 is selected. A missing value, or one this mode
        // doesn't offer, selects row 0; picking that row still sends, as chooseFov() compares with
        // the accepted value, not with the row.
        m_fov->setCurrentIndex(fv && current->fovs.contains(*fv) ? m_fov->findData(*fv) : 0);
    }

    const std::optional<Hero3VideoMode> safest = Hero3Modes::safeDefault(m_modelID);
    m_safest->setVisible(safest.has_value());
    if (safest)
        m_safest->setText(tr("Use the safest mode (") + safest->label + tr(" Wide)"));
}

void Hero3ModeSection::chooseMode(int index)
{
    // Read before redraw(), which refills the list and may add or drop the dash row, so the index
    // might no longer fit.
    const QString identity = m_mode->itemData(index).toString();
    const std::optional<Hero3VideoMode> current = currentMode();
    // The control shows what the camera accepted, never the choice on its way.
    redraw();
    if (current && current->identity() == identity)
        return;
    for (const Hero3VideoMode& mode : Hero3Modes::modes(m_modelID)) {
        if (mode.identity() == identity) {
            m_send(Hero3Modes::commands(mode, acceptedFov()));
            return;
        }
    }
    // The "—" row stands for no accepted mode and sends nothing.
}

void Hero3ModeSection::chooseFov(int index)
{
    const QString code = m_fov->itemData(index).toString();
    const std::optional<QString> fv = acceptedFov();
    redraw();
    if (code.isEmpty() || (fv && *fv == code))
        return;
    // Only the field of view goes out; the mode is not sent again.
    m_send({{QStringLiteral("FV"), code}});
}

} // namespace zf
