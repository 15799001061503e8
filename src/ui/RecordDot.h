#pragma once

#include <QWidget>

namespace zf {

// The 16 × 16 recording dot of a card: red while recording, else grey at 40 % opacity.
class RecordDot final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RecordDot)
public:
    explicit RecordDot(QWidget* parent = nullptr);

    bool recording() const { return m_recording; }
    void setRecording(bool recording);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_recording = false;
};

} // namespace zf
