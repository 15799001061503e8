#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QPushButton;
class QVBoxLayout;

namespace zf {

class LiveManager;
class LiveSession;
class LiveSessionView;
class OutputRow;
class Rig;

// The live-view part of a camera card: "Watch live" or the running live view, then the camera's
// stream-output row.
class LivePreviewSection final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LivePreviewSection)
public:
    LivePreviewSection(Rig& rig, LiveManager& live, const QString& camID,
                       QWidget* parent = nullptr);

    LiveSessionView* sessionView() const { return m_sessionView; }
    void refresh();

private:
    QPointer<Rig> m_rig;
    QPointer<LiveManager> m_live;
    const QString m_camID;
    QVBoxLayout* m_column;
    QPushButton* m_watch;
    LiveSessionView* m_sessionView = nullptr;
    OutputRow* m_output = nullptr;
};

} // namespace zf
