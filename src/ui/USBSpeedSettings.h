#pragma once

#include <QGroupBox>
#include <QPointer>
#include <QString>

class QComboBox;

namespace zf {

class Rig;

// The "USB speed" section of a board camera's configuration sheet: the serial speed, written
// through Rig::update and used when the port is next opened.
class USBSpeedSettings final : public QGroupBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(USBSpeedSettings)
public:
    USBSpeedSettings(Rig& rig, const QString& camID, QWidget* parent = nullptr);

    const QString& camID() const { return m_camID; }
    void refresh();

private:
    QPointer<Rig> m_rig;
    const QString m_camID;
    QComboBox* m_speed;
};

} // namespace zf
