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
        int id = 0;
        int value = 0;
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

    // The line cut at blanks (U+0020 only), empty pieces dropped.
    static QStringList pieces(const QString& line);
    // KEY=VALUE pieces after the first; pieces without a key or a value are skipped, a later
    // key replaces an earlier one, the value keeps any further "=".
    static QHash<QString, QString> fields(const QString& line);

    // "R SET <id> <value> <result>"; absent when short or when id or value is not a number.
    static std::optional<NumericReply> numericReply(const QString& line);
    // "R CAM <code> <hex> <result>"; absent when short.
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
