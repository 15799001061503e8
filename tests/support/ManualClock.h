#pragma once

#include "platform/Clock.h"

#include <atomic>

namespace zf::test {

// A clock that only moves when a test says so. Thread-safe reads.
class ManualClock final : public Clock {
public:
    explicit ManualClock(double start = 1000.0,
                         QDateTime wallStart = QDateTime(QDate(2026, 1, 2), QTime(9, 30)));

    double monotonic() const override { return m_mono.load(); }
    QDateTime now() const override;

    void set(double monotonic) { m_mono.store(monotonic); }
    void advance(double seconds) { m_mono.store(m_mono.load() + seconds); }

private:
    std::atomic<double> m_mono;
    double m_start;
    QDateTime m_wallStart;
};

} // namespace zf::test
