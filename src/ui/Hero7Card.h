#pragma once

#include "wifi/Hero7Model.h"

#include "ui/Hero7ConfigView.h"

#include <QGroupBox>
#include <QPointer>
#include <QString>

class QPushButton;
class QWidget;

namespace zf {

class ElidedLabel;
class GoProBLE;
class SheetState;
class Hero7Model;
class LivePreviewSection;
class RecordDot;
class Rig;
class StatusRow;
class WrapLabel;

// The card of a camera on the computer's own Wi-Fi: reachability, mode, the buttons of its
// command family, the last command's result and the live view.
class Hero7Card final : public QGroupBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Hero7Card)
public:
    Hero7Card(Rig& rig, Hero7Model& hero7, const QString& camID, GoProBLE& ble,
              QWidget* parent = nullptr);

    Hero7Model* hero7() const { return m_hero7; }
    const QString& camID() const { return m_camID; }
    void refresh();
    SheetState& sheet() const { return *m_sheet; }
    // The configuration sheet while it is shown, else null.
    Hero7ConfigView* sheetView() const { return m_sheetView; }

private:
    void presentSheet();
    QPointer<Rig> m_rig;
    QPointer<Hero7Model> m_hero7;
    const QString m_camID;
    GoProBLE& m_ble;
    SheetState* m_sheet;
    QPointer<Hero7ConfigView> m_sheetView;

    ElidedLabel* m_name;
    ElidedLabel* m_subtitle;
    RecordDot* m_dot;
    StatusRow* m_camera;
    ElidedLabel* m_mode;
    QPushButton* m_video;
    QPushButton* m_photo;
    QPushButton* m_lapse;
    QPushButton* m_locate;
    QWidget* m_powerRow;
    QPushButton* m_powerOn;
    QPushButton* m_powerOff;
    QPushButton* m_record;
    WrapLabel* m_result;
    LivePreviewSection* m_live;
};

} // namespace zf
