#pragma once

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zf {

class TSVideoPipeline;

// The UDP live stream of a gpControl or Open GoPro camera: receives datagrams on the stream port
// on its own thread, feeds them to the pipeline, and keeps the camera streaming with a keep-alive
// datagram at once and every 2.5 s from the same socket.
//
// Only datagrams sent from the camera's address are fed; anything else arriving on the port is
// dropped. start() and stop() are for the owner's thread; stop() and the destructor return once
// both threads have ended and the socket is closed, so the object may go right after.
class Hero7Receiver final : public std::enable_shared_from_this<Hero7Receiver> {
public:
    static constexpr double keepAliveSeconds = 2.5;
    static constexpr int receiveBuffer = 1048576;
    static constexpr int datagramSize = 65536;

    Hero7Receiver(std::shared_ptr<TSVideoPipeline> pipeline,
                  QString cameraHost = QStringLiteral("10.5.5.9"), int port = 8554);
    ~Hero7Receiver();
    Hero7Receiver(const Hero7Receiver&) = delete;
    Hero7Receiver& operator=(const Hero7Receiver&) = delete;

    // Absent on success (or when already running), else the text to show.
    std::optional<QString> start();
    // The keep-alive stops at once; the receive thread is woken and ends, and the socket is
    // closed before this returns.
    void stop();

    bool isRunning() const { return m_running.load(); }

private:
    void receiveLoop();
    void keepAliveLoop();
    void sendKeepAlive() const;

    const std::shared_ptr<TSVideoPipeline> m_pipeline;
    const QString m_cameraHost;
    const int m_port;

    std::atomic<bool> m_running{false};
    int m_socket = -1;
    int m_wake[2] = {-1, -1};          // pipe that wakes the receive thread on stop
    std::uint32_t m_cameraAddress = 0; // network byte order

    std::thread m_receiveThread;
    std::thread m_keepAliveThread;
    std::mutex m_keepAliveLock;
    std::condition_variable m_keepAliveCond;
};

} // namespace zf
