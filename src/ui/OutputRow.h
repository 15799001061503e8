#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QHBoxLayout;
class QLineEdit;
class QVBoxLayout;
class QToolButton;

namespace zf {

class Rig;
class WrapLabel;

// A camera's stream output: the "Stream out" switch, the UDP address to give to other programs,
// its copy button and, while the output is on, the hint for OBS.
class OutputRow final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(OutputRow)
public:
    OutputRow(Rig& rig, const QString& camID, QWidget* parent = nullptr);

    // "udp://<host>:<port>" of the camera as stored now.
    QString address() const;
    void refresh();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The width the switch, the whole address and the copy button need side by side.
    int oneLineWidth() const;
    int addressWidth() const;
    // Puts the address beside the switch, or on a line of its own when it does not fit.
    void place();

    void switched(bool on);
    void copy();

    QPointer<Rig> m_rig;
    const QString m_camID;
    QCheckBox* m_switch;
    QLineEdit* m_address;
    QToolButton* m_copy;
    WrapLabel* m_hint;
    QVBoxLayout* m_column = nullptr;
    QHBoxLayout* m_row = nullptr;
    bool m_oneLine = true;
};

} // namespace zf
