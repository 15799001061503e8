#pragma once

#include "catalog/CameraConfig.h"

#include <QGroupBox>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace zf {

class Rig;
class WrapLabel;

// The "Stream output" section of a configuration sheet: where a camera's live stream is re-sent
// and how much it is smoothed. Every accepted edit is written through Rig::update; an address or
// port the output could never send to is refused with a note and not stored. Typed fields are
// written when typing ends (Return or leaving the field).
class OutputSettings final : public QGroupBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutputSettings)
public:
    OutputSettings(Rig& rig, const QString& camID, QWidget* parent = nullptr);

    const QString& camID() const { return m_camID; }
    void refresh();

    // The choices of the smoothing picker, in seconds.
    static const std::vector<double>& smoothingChoices();
    // A host the output can send to: empty (this computer) or four dotted decimals 0 to 255,
    // the broadcast address excepted.
    static bool isSendableHost(const QString& host);

private:
    std::optional<CameraConfig> config() const;
    void write(const std::function<void(CameraConfig&)>& change);
    void enterHost();
    void enterPort();
    static void showError(WrapLabel* label, const QString& text);

    QPointer<Rig> m_rig;
    const QString m_camID;
    QCheckBox* m_enabled;
    QLineEdit* m_host;
    WrapLabel* m_hostError;
    QLineEdit* m_port;
    WrapLabel* m_portError;
    QLabel* m_address;
    QComboBox* m_smoothing;
    WrapLabel* m_howTo;
};

} // namespace zf
