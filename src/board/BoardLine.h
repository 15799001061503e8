#pragma once

#include "catalog/GoProModels.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>

namespace zf {

// Pure reading of the lines a relay board sends; BoardModel acts on the results.
struct BoardLine {
    // What a line is, decided by the first matching test in this order.
    enum class Kind {
        status,       // "S " …
        ackImage,     // "ACK IMG"
        screen,       // "SCREEN P" / "SCREEN L"
        layoutEcho,   // "LAYOUTEL ", "LAYOUTSELF ", "LAYOUTNAME ", "LAYOUTEND"
        ssid,         // "CFG SSID=" …
        config,       // "CFG " …
        numericReply, // "R SET " …
        cameraReply,  // "R CAM " …
        boot,         // "BOOT" …
        log,          // "LOG " …
        other,
    };

    struct NumericReply {
        qint64 id = 0;
        qint64 value = 0;
        bool ok = false;
        bool operator==(const NumericReply&) const = default;
    };

    struct CameraReply {
        QString code;
        QString hex; // lower case
        bool ok = false;
        bool operator==(const CameraReply&) const = default;
    };

    static Kind classify(const QString& line);
    // Whether a line may be dropped when lines pile up faster than they are handled: a newer
    // status line makes an older one moot, and free text only feeds the log, which keeps the
    // newest lines anyway. Replies and reports are never dropped.
    static bool droppable(const QString& line);

    // The line cut at blanks (U+0020 only), empty pieces dropped.
    static QStringList pieces(const QString& line);
    // KEY=VALUE pieces after the first; pieces without a key or a value are skipped, a later
    // key replaces an earlier one, the value keeps any further "=".
    static QHash<QString, QString> fields(const QString& line);

    // "R SET <id> <value> <result>"; absent when short or when id or value is not a 64-bit
    // decimal integer.
    static std::optional<NumericReply> numericReply(const QString& line);
    // "R CAM <code> <hex> <result>"; absent when short, or when the code is not two capital
    // letters or the value not two hex digits (a board can't make the stored map grow without
    // bound).
    static std::optional<CameraReply> cameraReply(const QString& line);

    // The line with every "BOOT reason=" taken out.
    static QString bootReason(const QString& line);
    // The activity-log text for a board start with that reason.
    static QString bootLogText(const QString& name, const QString& reason);

    // Everything after "CFG SSID=" (possibly empty).
    static QString ssid(const QString& line);
    // Everything after "LOG ".
    static QString logText(const QString& line);

    // The word of a command family on the "GEN" line.
    static QString genWord(GoProAPI api);
};

} // namespace zf
