#pragma once

#include "ui/ConfigSheet.h"

#include <QMap>
#include <QPointer>
#include <QString>

#include <vector>

class QGroupBox;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace zf {

class BoardModel;
class CYDLayoutEditor;
class ElidedLabel;
class FirmwareSection;
class GoProBLE;
class Hero3ModeSection;
class ModelPicker;
class NameField;
class OutputSettings;
class Rig;
class SettingPicker;
class SheetState;
class USBSpeedSettings;
class WakeWifiButton;
class WrapLabel;

// The configuration sheet of a camera behind a USB relay board (uno, cyd, board).
class Hero3ConfigView final : public ConfigSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Hero3ConfigView)
public:
    // `boardLabel`: the card's subtitle.
    Hero3ConfigView(Rig& rig, BoardModel& board, const QString& camID, const QString& boardLabel,
                    GoProBLE& ble, QWidget* parent = nullptr);
    ~Hero3ConfigView() override;

    const QString& camID() const { return m_camID; }
    // The CYD layout editor while it is shown.
    CYDLayoutEditor* layoutEditor() const;
    void refresh();

protected:
    void showEvent(QShowEvent* event) override;

private:
    // A settings picker and how it reads its accepted value from the board.
    struct Picker {
        SettingPicker* picker;
        QString code; // HERO3 code, or the numeric setting's id in decimal
        bool numeric;
    };

    // The camera's board controller while the Rig still runs the camera with it, else null.
    BoardModel* controller() const;
    void boardDestroyed();
    void buildName();
    void buildBoardFacts();
    void buildWifi();
    void buildCameraSections();
    void refreshName();
    void refreshBoardFacts();
    void refreshWifi();
    void refreshCameraSections();
    void refreshSettings();
    // Replaces the settings sections when the command family (or the HERO3 "black" rule) changes.
    void rebuildSettings(const QString& modelID);
    QGroupBox* pickerSection(const QString& objectName, const QString& title);
    void saveWifi();
    void wake();
    void presentLayoutEditor();

    QPointer<Rig> m_rig;
    QPointer<BoardModel> m_board;
    const QString m_camID;
    QPointer<GoProBLE> m_ble;
    SheetState* m_layoutSheet;
    QPointer<CYDLayoutEditor> m_layoutEditor;
    bool m_appeared = false;

    NameField* m_name = nullptr;
    QGroupBox* m_boardFacts = nullptr;
    ElidedLabel* m_chip = nullptr;
    ElidedLabel* m_commands = nullptr;
    ElidedLabel* m_bluetooth = nullptr;
    ElidedLabel* m_savedSSID = nullptr;
    QLineEdit* m_ssid = nullptr;
    QLineEdit* m_password = nullptr;
    QToolButton* m_showPassword = nullptr;
    QPushButton* m_save = nullptr;
    WrapLabel* m_wifiError = nullptr;
    WakeWifiButton* m_wake = nullptr;
    WrapLabel* m_wifiCaption = nullptr;
    OutputSettings* m_output = nullptr;
    FirmwareSection* m_firmware = nullptr;
    QGroupBox* m_cydScreen = nullptr;
    USBSpeedSettings* m_usbSpeed = nullptr;
    QWidget* m_settingsArea = nullptr;
    QVBoxLayout* m_settingsColumn = nullptr;
    QString m_settingsKey;
    Hero3ModeSection* m_videoMode = nullptr;
    // What the video-mode section was last drawn from.
    struct {
        QString modelID;
        QMap<QString, QString> values;
        bool enabled = false;
        bool drawn = false;
    } m_shownMode;
    std::vector<Picker> m_pickers;
    WrapLabel* m_result = nullptr;
};

} // namespace zf
