#pragma once

#include <QString>

namespace zf {

// What flashing needs of a relay board's controller: its port choice, whether it is connected,
// letting go of the port and taking it back.
class FlashBoard {
public:
    virtual ~FlashBoard() = default;
    // Device path of the board's port; empty when none is picked.
    virtual QString selectedPort() const = 0;
    virtual bool isConnected() const = 0;
    // Closes the port so that the board's own reconnect tick leaves it closed.
    virtual void release() = 0;
    // Opens the port again, reporting a failure like the user's Connect does.
    virtual void reconnect() = 0;
};

} // namespace zf
