#include "serial/SerialPort.h"

#include "platform/HandOff.h"
#include "serial/SerialDescriptor.h"
#include "serial/SerialGather.h"
#include "serial/SerialInbox.h"
#include "serial/SerialReader.h"
#include "serial/SerialSpeed.h"
#include "serial/SerialWorkQueue.h"
#include "serial/SerialWrite.h"

#include <QFile>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace zf {

namespace {

// The speeds the standard call takes here.
speed_t standardSpeed(int baud)
{
    struct Entry {
        int baud;
        speed_t code;
    };
    static constexpr Entry table[] = {
        {50, B50},       {75, B75},         {110, B110},       {134, B134},     {150, B150},
        {200, B200},     {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
        {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
        {57600, B57600}, {115200, B115200}, {230400, B230400},
    };
    for (const auto& entry : table) {
        if (entry.baud == baud)
            return entry.code;
    }
    return B0;
}

void writeAll(SerialDescriptor& descriptor, const QByteArray& bytes, const SerialWorkQueue& queue)
{
    const SerialWrite loop{
        [fd = descriptor.fd](const char* data, std::size_t size) {
            return ::write(fd, data, size);
        },
        [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); },
        [&descriptor, &queue] { return descriptor.givenUp() || queue.stopping(); },
        SerialPort::writeRetries};
    loop.all(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// Bytes the driver took can still sit in its output buffer, and closing the descriptor waits for
// them (up to half a minute on USB adapters). Let them go out until `deadline`, then drop what a
// stalled device left so the close cannot hang.
void settleOutput(int fd, SerialDescriptor::Clock::time_point deadline,
                  const SerialWorkQueue& queue)
{
    int queued = 0;
    while (::ioctl(fd, TIOCOUTQ, &queued) == 0 && queued > 0) {
        if (SerialDescriptor::Clock::now() >= deadline || queue.stopping()) {
            ::tcflush(fd, TCOFLUSH);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace

SerialPort::SerialPort()
    : m_context(std::make_unique<QObject>()), m_inbox(std::make_unique<SerialInbox>()),
      m_longestGatherPause(SerialGather::defaultLongest.count())
{}

SerialPort::~SerialPort()
{
    // Threads first: they post to m_context and share the descriptor.
    m_writeQueue.reset();
    m_reader.reset();
    m_descriptor.reset();
}

std::optional<SerialError> SerialPort::open(const QString& path, int baud)
{
    close();
    // The last connection lets go of its device on the write queue, within its drain time; until
    // then the device is still held exclusively, by this very port. Waited for whole: a weak
    // pointer to it reads expired before its descriptor is closed, and an open in between would
    // find the device locked.
    if (m_writeQueue)
        m_writeQueue->drain();
    if (baud <= 0)
        return speedError(baud, EINVAL);

    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return openError(path, errno);

    // The kernel ignores TIOCEXCL for root; a lock on the device keeps a second window (or
    // another program that locks its port) out in every case.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        ::close(fd);
        return openError(path, EBUSY);
    }
    ::ioctl(fd, TIOCEXCL);

    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    const speed_t standard = standardSpeed(std::min(baud, highestStandardSpeed));
    if (standard != B0)
        ::cfsetspeed(&tio, standard);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~tcflag_t(CRTSCTS);
    ::tcsetattr(fd, TCSANOW, &tio);

    // Speeds the standard call can't express (above 230,400, or between the table's entries).
    if (baud > highestStandardSpeed || standard == B0) {
        if (const int error = setCustomSpeed(fd, baud); error != 0) {
            ::close(fd);
            return speedError(baud, error);
        }
    }

    m_fd = fd;
    m_descriptor = std::make_shared<SerialDescriptor>(fd);
    if (!m_reader)
        m_reader = std::make_unique<SerialReader>(*this);
    m_reader->watch(m_descriptor);
    return std::nullopt;
}

void SerialPort::close()
{
    if (m_fd < 0)
        return;
    // Lines queued just before the close (a final "LIVE OFF") still go out, but only for a short
    // while, so a board that takes nothing cannot hold its device. That happens on the write
    // queue: the GUI thread goes on at once.
    const auto deadline = SerialDescriptor::Clock::now() + closeDrain;
    m_descriptor->giveUpAt(deadline);
    m_reader->unwatch();
    if (!m_writeQueue)
        m_writeQueue = std::make_unique<SerialWorkQueue>();
    m_writeQueue->post(
        [descriptor = std::move(m_descriptor), deadline, queue = m_writeQueue.get()]() mutable {
            settleOutput(descriptor->fd, deadline, *queue);
            // The reader and every earlier write job have let go: this closes the device.
            descriptor.reset();
        });
    m_fd = -1;
    // Behind every line read so far.
    SerialInbox::Entry notice;
    notice.isClose = true;
    notice.close = closeHandler();
    if (m_inbox->push(std::move(notice)))
        postDelivery();
}

void SerialPort::send(const QByteArray& bytes, std::function<void()> done)
{
    if (m_fd < 0)
        return;
    if (!m_writeQueue)
        m_writeQueue = std::make_unique<SerialWorkQueue>();
    m_writeQueue->post([descriptor = m_descriptor, bytes, done = std::move(done),
                        queue = m_writeQueue.get(), context = m_context.get()] {
        writeAll(*descriptor, bytes, *queue);
        if (done)
            postQueued(context, done);
    });
}

void SerialPort::postDelivery()
{
    postQueued(m_context.get(), [this] { deliver(); });
}

void SerialPort::deliver()
{
    // A slice per event-loop turn, so a board that floods its link leaves the GUI thread time
    // for everything else.
    const QPointer<QObject> alive(m_context.get());
    const auto until = std::chrono::steady_clock::now() + deliverySlice;
    for (;;) {
        bool wakeReader = false;
        std::optional<SerialInbox::Entry> entry = m_inbox->take(wakeReader);
        if (wakeReader && m_reader)
            m_reader->wake();
        if (!entry)
            return;
        if (entry->isClose) {
            if (entry->close && *entry->close)
                (*entry->close)();
        } else if (const auto handler = lineHandler(); handler && *handler) {
            (*handler)(entry->line);
        }
        if (!alive)
            return; // a handler let go of the port
        if (std::chrono::steady_clock::now() >= until) {
            postDelivery();
            return;
        }
    }
}

std::size_t SerialPort::waitingLines() const
{
    return m_inbox->size();
}

void SerialPort::setLongestGatherPause(std::chrono::milliseconds longest)
{
    m_longestGatherPause.store(longest.count(), std::memory_order_relaxed);
}

std::chrono::milliseconds SerialPort::longestGatherPause() const
{
    return std::chrono::milliseconds(m_longestGatherPause.load(std::memory_order_relaxed));
}

int SerialPort::takeBadChunks()
{
    return m_reader ? m_reader->takeBadChunks() : 0;
}

void SerialPort::setOnLine(LineHandler handler)
{
    auto stored = handler ? std::make_shared<const LineHandler>(std::move(handler)) : nullptr;
    std::lock_guard guard(m_callbackLock);
    m_onLine.swap(stored);
}

void SerialPort::setOnClose(CloseHandler handler)
{
    auto stored = handler ? std::make_shared<const CloseHandler>(std::move(handler)) : nullptr;
    std::lock_guard guard(m_callbackLock);
    m_onClose.swap(stored);
}

void SerialPort::setOnBinary(BinaryHandler handler)
{
    auto stored = handler ? std::make_shared<const BinaryHandler>(std::move(handler)) : nullptr;
    std::lock_guard guard(m_callbackLock);
    m_onBinary.swap(stored);
}

void SerialPort::setLineDroppable(DroppableTest test)
{
    auto stored = test ? std::make_shared<const DroppableTest>(std::move(test)) : nullptr;
    std::lock_guard guard(m_callbackLock);
    m_droppable.swap(stored);
}

std::shared_ptr<const SerialPort::DroppableTest> SerialPort::droppableTest()
{
    std::lock_guard guard(m_callbackLock);
    return m_droppable;
}

std::shared_ptr<const SerialPort::LineHandler> SerialPort::lineHandler()
{
    std::lock_guard guard(m_callbackLock);
    return m_onLine;
}

std::shared_ptr<const SerialPort::CloseHandler> SerialPort::closeHandler()
{
    std::lock_guard guard(m_callbackLock);
    return m_onClose;
}

std::shared_ptr<const SerialPort::BinaryHandler> SerialPort::binaryHandler()
{
    std::lock_guard guard(m_callbackLock);
    return m_onBinary;
}

void SerialPort::deviceGone(const std::weak_ptr<SerialDescriptor>& descriptor)
{
    // Only the connection that vanished: the port may have been reopened since.
    if (m_descriptor && m_descriptor == descriptor.lock())
        close();
}

QStringList SerialPort::availablePorts(const QString& deviceDir)
{
    QStringList ports;
    DIR* dir = ::opendir(QFile::encodeName(deviceDir).constData());
    if (!dir)
        return ports;
    const QString prefix = deviceDir.endsWith(u'/') ? deviceDir : deviceDir + u'/';
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name.startsWith(u"ttyUSB") || name.startsWith(u"ttyACM"))
            ports.append(prefix + name);
    }
    ::closedir(dir);
    ports.sort();
    return ports;
}

QStringList SerialPort::localHints(const QStringList& hints)
{
    QStringList local;
    for (const QString& hint : hints) {
        QString mapped = hint;
        if (hint == u"usbmodem")
            mapped = QStringLiteral("ttyACM");
        else if (hint == u"usbserial" || hint == u"wchusb" || hint == u"SLAB")
            mapped = QStringLiteral("ttyUSB");
        if (!local.contains(mapped))
            local.append(mapped);
    }
    return local;
}

SerialError SerialPort::openError(const QString& path, int error)
{
    if (error == EBUSY) {
        return {error, path + QStringLiteral(" is in use by another app — quit any other copy of "
                                             "Zanfrey, Arduino's Serial Monitor or Arduino IDE "
                                             "uploads")};
    }
    return {error, QStringLiteral("Can't open %1: %2")
                       .arg(path, QString::fromLocal8Bit(std::strerror(error)))};
}

SerialError SerialPort::speedError(int baud, int error)
{
    return {error,
            QStringLiteral("This port can't run at %1 baud — pick a lower USB speed in ⚙︎")
                .arg(baud)};
}

} // namespace zf
