#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QObject;

namespace zf {

class SerialInbox;
class SerialReader;
class SerialWorkQueue;
struct SerialDescriptor;

// Why `SerialPort::open` failed: error domain "Serial", the errno as code, and the text the board
// card shows.
struct SerialError {
    static constexpr const char* domain = "Serial";
    int code = 0;
    QString description;
    bool operator==(const SerialError&) const = default;
};

// USB serial link to one relay board. Opens the device exclusively in raw mode at any speed the
// driver takes, reads it on a thread of its own that cuts text lines and "TS <n>" transport-stream
// blocks, and writes on a second thread, one call after another.
//
// Threads: create, open, close, send, takeBadChunks and the callback setters on the GUI thread
// (the thread that created the port). `onLine` and `onClose` are delivered on that thread by the
// port itself (in order of arrival; a line read before a close comes before `onClose`), so owners
// need not re-dispatch. What waits for the GUI thread is bounded: lines the owner marks droppable
// go oldest first beyond a bound, and beyond the bound of the others the reader stops reading
// until the GUI thread catches up. `onBinary` runs on the reader thread and must not block it
// long (`close` waits for the delivery under way). `close` returns at once; writes already queued
// still go out on the write thread, for at most `closeDrain` in all, then the rest is given up and
// the device is released (a reopen of this port waits for that). Nothing is delivered once the
// port is destroyed; destroying an open port drops its queued writes and releases the device
// without calling `onClose`.
class SerialPort {
public:
    using LineHandler = std::function<void(const QString& line)>;
    using CloseHandler = std::function<void()>;
    // A complete, valid block; the view is only valid during the call.
    using BinaryHandler = std::function<void(QByteArrayView block)>;
    // Whether a line may be dropped when the GUI thread falls behind; asked on the reader thread.
    using DroppableTest = std::function<bool(const QString& line)>;

    static constexpr int readSize = 65536;
    static constexpr int largestBlock = 65536;
    static constexpr int packetSize = 188;
    static constexpr char packetSync = 0x47;
    static constexpr qsizetype bufferCap = 4000000;
    static constexpr int highestStandardSpeed = 230400;
    static constexpr int writeRetries = 2000;
    // How long `close` lets queued writes go out before giving the rest up.
    static constexpr std::chrono::milliseconds closeDrain{500};
    // The GUI thread's time for delivering lines in one event-loop turn.
    static constexpr std::chrono::milliseconds deliverySlice{8};

    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Closes first (posting `onClose` if it was open), then opens `path` at `baud`. On failure
    // the port stays closed and the error says why.
    [[nodiscard]] std::optional<SerialError> open(const QString& path, int baud);
    // No-op while closed; otherwise posts exactly one `onClose` and returns; queued writes finish
    // (for `closeDrain` at most) before the device is released.
    void close();
    bool isOpen() const { return m_fd >= 0; }
    // The open descriptor, -1 while closed.
    int fd() const { return m_fd; }

    // Queues `bytes` for writing; dropped (and `done` never called) while closed. `done` is posted
    // to the GUI thread after the write ended, whether or not every byte went out.
    void send(const QByteArray& bytes, std::function<void()> done = {});

    // Damaged chunks (invalid blocks, lines with control characters) since the last call.
    int takeBadChunks();

    // May be set or cleared at any time; each delivery uses the handler stored at that moment.
    void setOnLine(LineHandler handler);
    void setOnClose(CloseHandler handler);
    void setOnBinary(BinaryHandler handler);
    // Without a test no line is droppable.
    void setLineDroppable(DroppableTest test);
    // Lines and close notices read but not yet delivered.
    std::size_t waitingLines() const;
    // The longest pause the reader takes to let a transport-stream block gather once the device
    // has nothing more (`SerialGather::defaultLongest` unless set); from the next open on.
    void setLongestGatherPause(std::chrono::milliseconds longest);

    // Serial devices of this machine under `deviceDir`: entries beginning "ttyUSB" or "ttyACM",
    // as full paths in ascending text order; empty when the folder can't be read.
    static QStringList availablePorts(const QString& deviceDir = QStringLiteral("/dev"));
    // Board port hints given in the other platform's device names ("usbmodem", "usbserial",
    // "wchusb", "SLAB") as this machine's device-name prefixes ("ttyACM", "ttyUSB"), in order,
    // without repeats; hints already in local form are kept.
    static QStringList localHints(const QStringList& hints);
    // The error `open` reports when opening `path` fails with errno `error`.
    static SerialError openError(const QString& path, int error);
    // The error `open` reports when the driver refuses `baud`.
    static SerialError speedError(int baud, int error);

private:
    friend class SerialReader;

    // Copies of the handlers stored now, for deliveries from other threads.
    std::shared_ptr<const LineHandler> lineHandler();
    std::shared_ptr<const CloseHandler> closeHandler();
    std::shared_ptr<const BinaryHandler> binaryHandler();
    std::shared_ptr<const DroppableTest> droppableTest();
    void postDelivery();
    // GUI thread: hands waiting lines and close notices to their handlers for one slice.
    void deliver();
    std::chrono::milliseconds longestGatherPause() const;
    // Main-thread step after the reader found the device gone.
    void deviceGone(const std::weak_ptr<SerialDescriptor>& descriptor);

    int m_fd = -1;
    std::shared_ptr<SerialDescriptor> m_descriptor;
    std::unique_ptr<QObject> m_context; // lives on the GUI thread; queued deliveries die with it
    std::unique_ptr<SerialInbox> m_inbox;
    std::unique_ptr<SerialReader> m_reader;
    std::unique_ptr<SerialWorkQueue> m_writeQueue;

    std::atomic<std::chrono::milliseconds::rep> m_longestGatherPause;

    std::mutex m_callbackLock; // held only while a handler is copied
    std::shared_ptr<const LineHandler> m_onLine;
    std::shared_ptr<const CloseHandler> m_onClose;
    std::shared_ptr<const BinaryHandler> m_onBinary;
    std::shared_ptr<const DroppableTest> m_droppable;
};

} // namespace zf
