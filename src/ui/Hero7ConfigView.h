#pragma once

#include "ui/ConfigSheet.h"

#include <QPointer>
#include <QString>

namespace zf {

class GoProBLE;
class Hero7Model;
class Rig;

// The configuration sheet of a camera reached over the computer's own Wi-Fi.
class Hero7ConfigView final : public ConfigSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Hero7ConfigView)
public:
    Hero7ConfigView(Rig& rig, Hero7Model& hero7, const QString& camID, GoProBLE& ble,
                    QWidget* parent = nullptr);
    ~Hero7ConfigView() override;

    const QString& camID() const { return m_camID; }
    void refresh();

private:
    QPointer<Rig> m_rig;
    QPointer<Hero7Model> m_hero7;
    const QString m_camID;
    QPointer<GoProBLE> m_ble;
};

} // namespace zf
