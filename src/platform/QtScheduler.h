/*
 * Declares a scheduler whose single and repeating calls share one private start() and are
 * cancelled by id.
 */
#pragma once

#include "platform/Scheduler.h"

#include <QHash>
#include <QObject>
#include <QTimer>

namespace zf {

// Production scheduler on QTimer; must live on the GUI thread.
class QtScheduler final : public QObject, public Scheduler {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtScheduler)
public:
    explicit QtScheduler(QObject* parent = nullptr);

    TimerId after(double seconds, QObject* guard, std::function<void()> fn) override;
    TimerId every(double seconds, QObject* guard, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    TimerId start(double seconds, bool repeat, QObject* guard, std::function<void()> fn);

    // Ids count up from 1, so a finished id is not handed out again and a late cancel() hits no
    // other timer.
    TimerId m_next = 1;
    QHash<TimerId, QTimer*> m_timers;
};

} // namespace zf
