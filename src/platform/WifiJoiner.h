#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace zf {

// Joins the computer's Wi-Fi to a network. The blocking tool runs never run on the GUI thread.
class WifiJoiner {
public:
    virtual ~WifiJoiner() = default;
    // Absent on success, else a message for the user. A message from a tool that printed more
    // than is kept begins with a `leftOutLine` counting the lines that were not kept.
    virtual QCoro::Task<std::optional<QString>> join(const QString& ssid,
                                                     const QString& password) = 0;

    // "… 4980 earlier lines left out"
    static QString leftOutLine(qsizetype lines)
    {
        return QStringLiteral("\u2026 %1 earlier %2 left out")
            .arg(lines)
            .arg(lines == 1 ? QStringLiteral("line") : QStringLiteral("lines"));
    }
    // The count of a `leftOutLine`; absent for any other line.
    static std::optional<qsizetype> leftOutCount(const QString& line)
    {
        static const QString start = QStringLiteral("\u2026 ");
        for (const QString& end : {QStringLiteral(" earlier lines left out"),
                                   QStringLiteral(" earlier line left out")}) {
            if (!line.startsWith(start) || !line.endsWith(end))
                continue;
            const QStringView digits =
                QStringView(line).sliced(start.size(), line.size() - start.size() - end.size());
            const auto digit = [](QChar c) { return c >= u'0' && c <= u'9'; };
            if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), digit))
                return std::nullopt;
            bool ok = false;
            const qsizetype count = digits.toLongLong(&ok);
            return ok ? std::optional<qsizetype>(count) : std::nullopt;
        }
        return std::nullopt;
    }
    // The lines of a message before its last, as a log keeps them: the last `keep`, after one
    // line counting all the others, those the message's own count names included.
    static QStringList loggedLines(QStringList earlier, qsizetype keep)
    {
        qsizetype leftOut = 0;
        if (!earlier.isEmpty()) {
            if (const std::optional<qsizetype> count = leftOutCount(earlier.first())) {
                leftOut = *count;
                earlier.removeFirst();
            }
        }
        const qsizetype cut = std::max<qsizetype>(0, earlier.size() - std::max<qsizetype>(keep, 0));
        leftOut += cut;
        QStringList lines;
        if (leftOut > 0)
            lines << leftOutLine(leftOut);
        lines += earlier.mid(cut);
        return lines;
    }
};

} // namespace zf
