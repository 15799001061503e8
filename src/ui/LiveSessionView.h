#pragma once

#include "rig/LiveSession.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;

namespace zf {

class LiveSession;
class VideoView;
class WrapLabel;

// A running live view: the picture at 16:9 on black, the status line and "Stop".
class LiveSessionView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(LiveSessionView)
public:
    LiveSessionView(LiveSession& session, std::function<void()> stop, QWidget* parent = nullptr);

    LiveSession* session() const { return m_session; }
    // The status line for a session's message, frame rate and counters.
    static QString statusText(const QString& message, int fps, int restarts, int badChunks);

    void refresh();

private:
    QPointer<LiveSession> m_session;
    std::function<void()> m_stop;
    VideoView* m_video;
    WrapLabel* m_status;
    QPushButton* m_stopButton;
};

} // namespace zf
