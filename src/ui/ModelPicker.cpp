/*
 * Fills a picker with the catalogue's models under family headings and keeps it in step with the
 * camera's stored configuration. A user's choice goes to Rig::setModel(); refresh(), run at
 * construction and on Rig::camerasChanged, reads the configuration back and sets the selection,
 * the remark and the pairing hint from it.
 */
#include "ui/ModelPicker.h"

#include "catalog/GoProModels.h"
#include "rig/Rig.h"
#include "ui/ConnectionLabel.h"
#include "style/ChoicePicker.h"
#include "style/ViewStyle.h"
#include "ui/WrapLabel.h"

#include <QComboBox>
#include <QFormLayout>
#include <QStandardItemModel>
#include <QVBoxLayout>

namespace zf {

ModelPicker::ModelPicker(Rig& rig, const QString& camID, QWidget* parent)
    : QGroupBox(tr("Camera model"), parent), m_rig(&rig), m_camID(camID),
      m_model(new ChoicePicker(this)), m_note(captionLabel(QStringLiteral("note"), QString(), this)),
      m_pairing(captionLabel(QStringLiteral("pairing"), QString(), this))
{
    setObjectName(QStringLiteral("cameraModel"));
    auto* column = new QVBoxLayout(this);
    auto* form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    m_model->setObjectName(QStringLiteral("model"));
    m_model->setAccessibleName(tr("Model"));
    m_model->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    form->addRow(tr("Model"), m_model);
    column->addLayout(form);
    column->addWidget(m_note);
    column->addWidget(m_pairing);
    m_pairing->setText(tr("This camera turns its Wi-Fi off when idle. Use Wake Wi-Fi (Bluetooth). "
                          "Pair it once first: on the camera, Preferences \u2192 Wireless "
                          "Connections \u2192 Connect Device \u2192 GoPro Quik App."));

    // Family titles are headings inside the list, never a choice.
    auto* entries = new QStandardItemModel(m_model);
    for (const GoProAPI api : allGoProAPIs()) {
        auto* heading = new QStandardItem(familyTitle(api));
        // Without flags the heading is neither enabled nor selectable. It also has no UserRole
        // data, so its id would read as empty and be ignored by the handler below.
        heading->setFlags(Qt::NoItemFlags);
        QFont bold = font();
        bold.setBold(true);
        heading->setData(bold, Qt::FontRole);
        entries->appendRow(heading);
        for (const GoProModel& model : GoProModels::models(api)) {
            auto* entry = new QStandardItem(model.name);
            // The activated handler reads this id back, and findData() in refresh() searches for
            // it, UserRole being its default role. Both depend on the id being stored under that
            // role.
            entry->setData(model.id, Qt::UserRole);
            entries->appendRow(entry);
        }
    }
    m_model->setModel(entries);

    // activated is emitted for the user's choices, not for setCurrentIndex(), so refresh() can
    // move the selection without writing the model back to the Rig.
    connect(m_model, &QComboBox::activated, this, [this](int index) {
        const QString id = m_model->itemData(index, Qt::UserRole).toString();
        const std::optional<CameraConfig> config =
            m_rig ? m_rig->config(m_camID) : std::optional<CameraConfig>();
        // Taking the model it already has is no change (and no log line).
        if (config && !id.isEmpty() && id != config->model)
            m_rig->setModel(m_camID, id);
    });
    connect(&rig, &Rig::camerasChanged, this, &ModelPicker::refresh);
    refresh();
}

void ModelPicker::refresh()
{
    // Empty when either the Rig or the camera is gone. Otherwise an empty model id selects nothing
    // (index -1), without a search.
    const std::optional<CameraConfig> config =
        m_rig ? m_rig->config(m_camID) : std::optional<CameraConfig>();
    if (!config) {
        // A removed camera's id is never given out again.
        hide();
        return;
    }
    // A stored id outside the catalogue matches no entry, the headings included.
    m_model->setCurrentIndex(config->model.isEmpty() ? -1 : m_model->findData(config->model));
    const GoProModel& model = GoProModels::model(config->model);
    m_note->setText(model.note);
    m_note->setVisible(!model.note.isEmpty());
    // The text is set once in the constructor; only its visibility depends on the model's command
    // family.
    m_pairing->setVisible(model.api == GoProAPI::openGoPro);
}

} // namespace zf
