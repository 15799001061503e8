#pragma once

#include "catalog/CameraConfig.h"
#include "firmware/FirmwareState.h"

#include <QGroupBox>
#include <QLocale>
#include <QPointer>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QTextEdit;

namespace zf {

class BoardModel;
class FirmwareManager;
class Rig;
class WrapLabel;

// The "Board firmware" section of a board camera's configuration sheet: the camera's firmware
// state, the chip of an any-ESP board, rebuilding or recopying, flashing and the firmware folder.
// Everything shown is read again on each redraw; the slow work runs in the firmware manager.
class FirmwareSection final : public QGroupBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FirmwareSection)
public:
    FirmwareSection(Rig& rig, BoardModel& board, const QString& camID, FirmwareManager& fw,
                    QWidget* parent = nullptr);

    const QString& camID() const { return m_camID; }
    void refresh();

    // The "Files" value of `state`; `canBuild` tells a compile from a copy of the bundled files.
    static QString statusText(const FirmwareState& state, bool canBuild,
                              const QLocale& locale = QLocale());

protected:
    void focusOutEvent(QFocusEvent* event) override;

private:
    std::optional<CameraConfig> config() const;
    void chooseChip(int index);
    // Turns a button on or off; one turned off with the focus leaves it with the section.
    void setButtonEnabled(QPushButton* button, bool enabled);
    // The focus the section holds goes back to its button once that works again.
    void giveFocusBack();
    void dropFocusHold();

    QPointer<Rig> m_rig;
    QPointer<BoardModel> m_board;
    const QString m_camID;
    QPointer<FirmwareManager> m_fw;

    QLabel* m_chipLabel;
    QComboBox* m_chip;
    WrapLabel* m_status;
    QTextEdit* m_reason;
    QPushButton* m_flash;
    QPushButton* m_rebuild;
    QPushButton* m_show;
    WrapLabel* m_note;
    // The button whose focus the section holds while it is off.
    QPointer<QPushButton> m_heldFocus;
};

} // namespace zf
