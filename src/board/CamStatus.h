#pragma once

#include <QHash>
#include <QString>

namespace zf {

// The last status line of a relay board; the default value is the reset value.
struct CamStatus {
    bool wifi = false;
    bool cam = false;
    bool rec = false;
    QString mode = QStringLiteral("?");
    bool live = false;

    bool operator==(const CamStatus&) const = default;

    // From the KEY=VALUE fields of an "S " line; missing flags are false, a missing mode is "?".
    static CamStatus fromFields(const QHash<QString, QString>& fields);
};

} // namespace zf
