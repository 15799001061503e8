#pragma once

#include <QString>

#include <atomic>
#include <memory>
#include <optional>

namespace zf {

class TSVideoPipeline;

// The UDP live stream of a gpControl or Open GoPro camera: receives datagrams on the stream port
// on its own thread, feeds them to the pipeline, and keeps the camera streaming with a keep-alive
// datagram at once and every 2.5 s from the same socket.
class Hero7Receiver final : public std::enable_shared_from_this<Hero7Receiver> {
public:
    static constexpr double keepAliveSeconds = 2.5;
    static constexpr int receiveBuffer = 1048576;

    Hero7Receiver(std::shared_ptr<TSVideoPipeline> pipeline,
                  QString cameraHost = QStringLiteral("10.5.5.9"), int port = 8554);
    ~Hero7Receiver();
    Hero7Receiver(const Hero7Receiver&) = delete;
    Hero7Receiver& operator=(const Hero7Receiver&) = delete;

    // Absent on success, else the text to show.
    std::optional<QString> start();
    // The keep-alive stops at once; the socket closes within about a second.
    void stop();
};

} // namespace zf
