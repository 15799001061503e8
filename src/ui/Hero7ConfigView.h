#pragma once

#include "ui/ConfigSheet.h"
#include "wifi/Hero7Setting.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <vector>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace zf {

class BusyMark;
class GoProBLE;
class Hero3ModeSection;
class Hero7Model;
class ModelPicker;
class NameField;
class OutputSettings;
class Rig;
class SettingPicker;
class WakeWifiButton;
class WrapLabel;

// The configuration sheet of a camera reached over the computer's own Wi-Fi: name, model, the
// camera's Wi-Fi (name, password in the secret store, joining, Bluetooth wake), stream output and
// the camera's settings in its command family. Slow work runs as tasks on the GUI thread; the
// camera's controller may be destroyed while the sheet is open (the camera was removed), which
// leaves the sheet showing what it last knew with the controls that need the controller disabled.
class Hero7ConfigView final : public ConfigSheet {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Hero7ConfigView)
public:
    Hero7ConfigView(Rig& rig, Hero7Model& hero7, const QString& camID, GoProBLE& ble,
                    QWidget* parent = nullptr);
    ~Hero7ConfigView() override;

    // However the sheet closes, a typed password that was not saved yet is saved first.
    void done(int result) override;

    const QString& camID() const { return m_camID; }
    void refresh();

    // A Wi-Fi name the computer can be asked to join, and a password it can join with: no tabs
    // or line breaks, not too long (wifiRefusals()).
    static bool isUsableSsid(const QString& ssid);
    static bool isUsablePassword(const QString& password);

    // A join's result as the sheet shows it: the last line that says anything, cut as log lines
    // are; the lines before it, for the activity log.
    struct JoinText {
        QString shown;
        QStringList earlier;
    };
    static JoinText joinText(const QString& text);

private:
    void buildName();
    void buildWifi();
    void buildSettings();

    void editSsid(const QString& typed);
    void save();
    void join();
    void wake();
    // Stores a name from the Bluetooth wake and joins it, the sheet being open or not.
    static void woke(QPointer<Hero7ConfigView> self, QPointer<Rig> rig, QPointer<Hero7Model> hero7,
                     const std::optional<QString>& ssid, const std::optional<QString>& password);

    // Reads whether the secret store holds a password; a request while one runs reads again after.
    void rereadPassword();
    QCoro::Task<> readPassword();

    void refreshWifi();
    void refreshSettings();
    void rebuildGroups();
    // Sends one setting's choice; its mark turns until the camera's answer (or the time-out).
    QCoro::Task<> sendSetting(qint64 id, qint64 value);
    void showPending(qint64 id);

    QPointer<Rig> m_rig;
    QPointer<Hero7Model> m_hero7;
    const QString m_camID;
    QPointer<GoProBLE> m_ble;

    NameField* m_name = nullptr;
    ModelPicker* m_modelPicker = nullptr;

    QLineEdit* m_ssid = nullptr;
    WrapLabel* m_ssidError = nullptr;
    QLabel* m_passwordLabel = nullptr;
    QLineEdit* m_password = nullptr;
    QPushButton* m_save = nullptr;
    QPushButton* m_join = nullptr;
    WakeWifiButton* m_wake = nullptr;
    WrapLabel* m_joinMessage = nullptr;

    OutputSettings* m_output = nullptr;

    QVBoxLayout* m_settingsColumn = nullptr;
    Hero3ModeSection* m_videoMode = nullptr;
    QGroupBox* m_legacyResultSection = nullptr;
    WrapLabel* m_legacyResult = nullptr;
    QGroupBox* m_loadSection = nullptr;
    QPushButton* m_load = nullptr;
    WrapLabel* m_settingsMessage = nullptr;
    std::vector<QGroupBox*> m_groupSections;
    std::map<qint64, SettingPicker*> m_pickers;
    std::map<qint64, BusyMark*> m_pendingMarks;
    // Choices sent per setting whose answers have not come yet.
    std::map<qint64, int> m_pending;
    std::vector<Hero7SettingGroup> m_drawnGroups;
    QGroupBox* m_reloadSection = nullptr;
    QPushButton* m_reload = nullptr;
    WrapLabel* m_lastResult = nullptr;

    bool m_hasPassword = false;
    bool m_readingPassword = false;
    bool m_readAgain = false;
};

} // namespace zf
