#pragma once

#include "board/BoardModel.h"
#include "catalog/CameraConfig.h"
#include "catalog/GoProModels.h"
#include "ui/Hero3ConfigView.h"

#include <QGroupBox>
#include <QPointer>
#include <QString>

class QComboBox;
class QPushButton;
class QToolButton;

namespace zf {

class BoardModel;
class ElidedLabel;
class GoProBLE;
class SheetState;
class LivePreviewSection;
class RecordDot;
class Rig;
class StatusRow;
class WrapLabel;

// The card of a camera behind a USB relay board: port choice and connection, the status the
// board reports, mode, power and recording, and the live view.
class BoardCard final : public QGroupBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BoardCard)
public:
    BoardCard(Rig& rig, BoardModel& board, const QString& camID, GoProBLE& ble,
              QWidget* parent = nullptr);

    BoardModel* board() const { return m_board; }
    const QString& camID() const { return m_camID; }
    void refresh();
    SheetState& sheet() const { return *m_sheet; }
    // The configuration sheet while it is shown, else null.
    Hero3ConfigView* sheetView() const { return m_sheetView; }

    // A port path as the picker shows it.
    static QString portLabel(const QString& path);
    // The segment value ("VIDEO", "PHOTO", "TIMELAPSE") a reported mode selects.
    static QString modeSegment(const QString& reportedMode);
    // "<catalogue name> · <connection>" of a camera.
    static QString subtitle(const QString& model, CameraKind kind);

private:
    void presentSheet();
    void connectPressed();
    void modeChosen(const QString& value);

    QPointer<Rig> m_rig;
    QPointer<BoardModel> m_board;
    const QString m_camID;
    GoProBLE& m_ble;
    SheetState* m_sheet;
    QPointer<Hero3ConfigView> m_sheetView;

    ElidedLabel* m_name;
    ElidedLabel* m_subtitle;
    RecordDot* m_dot;
    QComboBox* m_ports;
    bool m_portsListed = false;
    QToolButton* m_refresh;
    QPushButton* m_connect;
    WrapLabel* m_error;
    StatusRow* m_usb;
    StatusRow* m_wifi;
    StatusRow* m_camera;
    QWidget* m_networkRow;
    ElidedLabel* m_ssid;
    ElidedLabel* m_mode;
    QWidget* m_controls;
    QPushButton* m_video;
    QPushButton* m_photo;
    QPushButton* m_lapse;
    QWidget* m_powerRow;
    QPushButton* m_powerOn;
    QPushButton* m_powerOff;
    QPushButton* m_record;
    LivePreviewSection* m_live;
};

} // namespace zf
