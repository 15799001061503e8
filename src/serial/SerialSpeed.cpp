/*
 * Sets a custom baud rate by reading the terminal's settings, changing only the speed fields,
 * writing them back, then reading again to check the rate the driver really chose.
 */
#include "serial/SerialSpeed.h"

#include <asm/termbits.h>
#include <cerrno>
#include <cstdlib>
#include <sys/ioctl.h>

namespace zf {

namespace {

bool readTermios(int fd, termios2& tio)
{
    return ::ioctl(fd, TCGETS2, &tio) == 0;
}

} // namespace

int setCustomSpeed(int fd, int baud)
{
    if (baud <= 0)
        return EINVAL;
    termios2 tio{};
    if (!readTermios(fd, tio))
        return errno;
    // Both the output and the input speed bits are cleared first, or the old rate's bits would mix
    // with BOTHER.
    tio.c_cflag &= ~(CBAUD | (CBAUD << IBSHIFT));
    tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
    tio.c_ispeed = static_cast<speed_t>(baud);
    tio.c_ospeed = static_cast<speed_t>(baud);
    if (::ioctl(fd, TCSETS2, &tio) != 0)
        return errno;
    // Linux drivers don't fail an unsupported rate: they pick the nearest one they can make and
    // report it back.
    termios2 actual{};
    if (!readTermios(fd, actual))
        return errno;
    const long diff = std::labs(static_cast<long>(actual.c_ospeed) - baud);
    // In whole numbers: at 115200 a difference of 3456 still passes, 3457 is refused.
    if (diff * 100 > static_cast<long>(baud) * 3)
        return EINVAL;
    return 0;
}

int currentSpeed(int fd)
{
    termios2 tio{};
    if (!readTermios(fd, tio))
        return -1;
    return static_cast<int>(tio.c_ospeed);
}

bool usesCustomSpeed(int fd)
{
    termios2 tio{};
    return readTermios(fd, tio) && (tio.c_cflag & CBAUD) == BOTHER;
}

} // namespace zf
