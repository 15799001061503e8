#pragma once

namespace zf {

// Speeds outside the standard table go through termios2/BOTHER. Kept apart from <termios.h>
// users because <asm/termbits.h> clashes with it.

// Sets input and output speed of the terminal `fd` to `baud`; 0 on success, else the errno. A
// driver that settles on a speed more than 3% away from `baud` counts as refusing it (EINVAL).
int setCustomSpeed(int fd, int baud);

// The terminal's output speed in baud, -1 when `fd` is not a terminal.
int currentSpeed(int fd);

// Whether the terminal's speed was last set as a custom (BOTHER) speed.
bool usesCustomSpeed(int fd);

} // namespace zf
