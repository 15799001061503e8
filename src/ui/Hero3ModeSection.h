#pragma once

#include "catalog/Hero3Modes.h"

#include <QGroupBox>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;

namespace zf {

class WrapLabel;

// The "Video mode" section for HERO3-era cameras: resolution and frame rate, field of view and
// the safest mode. It shows the values the camera last accepted and hands each choice, as one
// command list, to `send`; the sheet delivers it (board or Wi-Fi).
class Hero3ModeSection final : public QGroupBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Hero3ModeSection)
public:
    using Send = std::function<void(std::vector<Hero3Command>)>;

    explicit Hero3ModeSection(Send send, QWidget* parent = nullptr);

    // Redraws for `modelID` from the last accepted values ("VV", "FS", "FV"); `enabled` false
    // disables every control.
    void refresh(const QString& modelID, const QMap<QString, QString>& values, bool enabled);

private:
    // The first mode matching the accepted "VV" and "FS", if any.
    std::optional<Hero3VideoMode> currentMode() const;
    std::optional<QString> acceptedFov() const;
    void redraw();
    void chooseMode(int index);
    void chooseFov(int index);

    Send m_send;
    QString m_modelID;
    QMap<QString, QString> m_values;
    WrapLabel* m_none;
    QWidget* m_controls;
    QComboBox* m_mode;
    QLabel* m_fovLabel;
    QLabel* m_fovValue;
    QComboBox* m_fov;
    QPushButton* m_safest;
};

} // namespace zf
