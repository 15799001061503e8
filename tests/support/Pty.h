#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace zf::test {

// A pseudo-terminal pair that plays a relay board: the code under test opens `path()` (the slave
// side, raw from the start so nothing is echoed), the test writes and reads on the master side.
// Reads wait for real I/O with a bounded timeout and never spin the Qt event loop.
class Pty {
public:
    Pty();
    ~Pty();
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // False when the pair could not be opened (the reason is in `error()`).
    bool isOpen() const { return m_master >= 0; }
    const QString& error() const { return m_error; }
    // The slave device, e.g. "/dev/pts/3".
    const QString& path() const { return m_path; }
    int masterFd() const { return m_master; }

    // Writes every byte to the board side of the link; false on an error.
    bool write(QByteArrayView bytes);
    // The next line the application wrote, without its line feed; absent after `timeoutMs`.
    std::optional<QByteArray> readLine(int timeoutMs = 10000);
    // Exactly `count` bytes (taking buffered ones first); absent after `timeoutMs`.
    std::optional<QByteArray> readExactly(qsizetype count, int timeoutMs = 10000);
    // Whatever arrives within `timeoutMs` (everything buffered first, then at least one read).
    QByteArray readAvailable(int timeoutMs = 100);

    // The slave side's current output speed in baud (custom speeds included), -1 if unknown.
    int speed() const;
    // Whether the slave side was last set through the custom-speed call.
    bool customSpeed() const;

    // Whether the slave side is held for exclusive use (TIOCEXCL).
    bool exclusive() const;

    // Pulls the plug: closes the master and the helper's own slave descriptor, so the slave side
    // hangs up for whoever still holds it.
    void unplug();

private:
    bool fill(int timeoutMs);

    int m_master = -1;
    int m_slave = -1;
    QString m_path;
    QString m_error;
    QByteArray m_pending;
};

} // namespace zf::test
