#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace zf {

// How a camera is reached. Declaration order is the order shown in pickers and menus.
enum class CameraKind { uno, cyd, board, hero7 };

QString rawValue(CameraKind kind);
std::optional<CameraKind> cameraKindFromRaw(const QString& text);
const std::vector<CameraKind>& allCameraKinds();
// uno, cyd and board are reached through a USB relay board.
bool isBoardKind(CameraKind kind);

// ESP32 variant of a relay board.
enum class BoardChip { esp32, esp32s2, esp32s3, esp32c3, esp32c6 };

QString rawValue(BoardChip chip);
std::optional<BoardChip> boardChipFromRaw(const QString& text);
// What a chip picker shows, e.g. "ESP32 (classic)".
QString chipLabel(BoardChip chip);
const std::vector<BoardChip>& allBoardChips();

// Stored configuration of one camera.
struct CameraConfig {
    QString id;
    CameraKind kind = CameraKind::board;
    QString model;
    bool visible = true;
    bool outputEnabled = false;
    QString outputHost;
    qint64 outputPort = 0;
    qint64 baud = 0;
    double smoothing = 0;
    BoardChip chip = BoardChip::esp32;

    // A camera of `kind` with every other field at its default for that kind.
    static CameraConfig defaults(const QString& id, CameraKind kind);

    // Member-wise; NaN smoothing never compares equal.
    bool operator==(const CameraConfig&) const = default;

    // One camera as a JSON object with all ten keys.
    QByteArray encode() const;
    // Absent when "id"/"kind" are missing, a value has the wrong type or a kind/chip is unknown.
    static std::optional<CameraConfig> decode(const QByteArray& json);

    // The camera list as stored under "cameras": all or nothing.
    static QByteArray encodeList(const std::vector<CameraConfig>& cameras);
    static std::optional<std::vector<CameraConfig>> decodeList(const QByteArray& json);
};
size_t qHash(const CameraConfig& config, size_t seed = 0) noexcept;

} // namespace zf
