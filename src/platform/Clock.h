#pragma once

#include <QDateTime>

namespace zf {

// Time source. Injected everywhere so tests can move time by hand.
class Clock {
public:
    virtual ~Clock() = default;
    // Seconds on a steady clock with an arbitrary origin; callable from any thread.
    virtual double monotonic() const = 0;
    // Local wall-clock time (log stamps, firmware dates).
    virtual QDateTime now() const = 0;
};

class SystemClock final : public Clock {
public:
    double monotonic() const override;
    QDateTime now() const override;
};

} // namespace zf
