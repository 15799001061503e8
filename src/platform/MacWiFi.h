#pragma once

#include "platform/WifiJoiner.h"

#include <QByteArray>
#include <QStringList>

namespace zf {

// Joins the computer's Wi-Fi with the system tool: networksetup on macOS, NetworkManager's nmcli
// elsewhere. The tool runs block, so join() does them on a worker thread.
class MacWiFi final : public WifiJoiner {
public:
    enum class Tool { Networksetup, Nmcli };

    // The tool of this platform.
    static Tool nativeTool();
    // "/usr/sbin/networksetup" or "nmcli" (found on PATH).
    static QString defaultProgram(Tool tool);

    // A join gives up after `timeLimit` seconds, ending the tool.
    static constexpr double defaultTimeLimit = 60;
    // Output kept of one tool run: its last bytes, where a tool puts its verdict; the lines
    // before them are counted.
    static constexpr qsizetype outputLimit = 64 * 1024;

    explicit MacWiFi(Tool tool = nativeTool(), QString program = {},
                     double timeLimit = defaultTimeLimit);

    QCoro::Task<std::optional<QString>> join(const QString& ssid, const QString& password) override;

    // The blocking parts; any thread.
    std::optional<QString> joinNow(const QString& ssid, const QString& password) const;
    // The Wi-Fi device's name, or absent.
    std::optional<QString> device() const;

    struct Run {
        bool started = false;
        bool timedOut = false;
        int exitCode = -1; // -1 when the tool crashed, ran out of time or did not start
        // Standard output and error together, trimmed: the last `outputLimit` bytes, after a
        // `leftOutLine` when lines before them were not kept; launch failure text when the
        // tool did not start.
        QString output;
    };
    // Runs the tool with `arguments` and `input` on its standard input, for at most `seconds`.
    Run run(const QStringList& arguments, const QByteArray& input = {},
            double seconds = defaultTimeLimit) const;
    // "nmcli did not finish within 60 seconds; it was stopped."
    QString timeOutText() const;

    // Device of the first Wi-Fi or AirPort hardware port of `networksetup -listallhardwareports`.
    static std::optional<QString> networksetupDevice(const QString& listing);
    // First device of type "wifi" in `nmcli -t -f DEVICE,TYPE device`.
    static std::optional<QString> nmcliDevice(const QString& listing);

    Tool tool() const { return m_tool; }
    const QString& program() const { return m_program; }

private:
    Run listDevices(double seconds) const;
    std::optional<QString> deviceIn(const Run& listing) const;

    Tool m_tool;
    QString m_program;
    double m_timeLimit;
};

} // namespace zf
