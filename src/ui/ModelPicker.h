#pragma once

#include <QGroupBox>
#include <QPointer>
#include <QString>

class QComboBox;

namespace zf {

class Rig;
class WrapLabel;

// The "Camera model" section of a configuration sheet: the model picker, grouped by command
// family, and the catalogue's remarks about the chosen model. Shows nothing once the camera is
// gone.
class ModelPicker final : public QGroupBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ModelPicker)
public:
    ModelPicker(Rig& rig, const QString& camID, QWidget* parent = nullptr);

    const QString& camID() const { return m_camID; }
    void refresh();

private:
    QPointer<Rig> m_rig;
    const QString m_camID;
    QComboBox* m_model;
    WrapLabel* m_note;
    WrapLabel* m_pairing;
};

} // namespace zf
