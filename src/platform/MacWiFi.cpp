#include "platform/MacWiFi.h"

#include "platform/PlatformWords.h"
#include "platform/ToolProcess.h"

#include <QCoro/QCoroFuture>
#include <QElapsedTimer>
#include <QFuture>
#include <QPromise>
#include <QStringDecoder>

#include <algorithm>
#include <thread>
#include <utility>

namespace zf {

namespace {

const QString noDevice = PlatformWords::noWifiInterface();

QString toolName(MacWiFi::Tool tool)
{
    return tool == MacWiFi::Tool::Networksetup ? QStringLiteral("networksetup")
                                               : QStringLiteral("nmcli");
}

// nmcli's terse output separates fields with ':' and escapes ':' and '\' inside values.
QStringList terseFields(const QString& line)
{
    QStringList fields{QString()};
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (c == u'\\' && i + 1 < line.size()) {
            fields.last().append(line.at(++i));
        } else if (c == u':') {
            fields.append(QString());
        } else {
            fields.last().append(c);
        }
    }
    return fields;
}

} // namespace

MacWiFi::Tool MacWiFi::nativeTool()
{
#ifdef Q_OS_MACOS
    return Tool::Networksetup;
#else
    return Tool::Nmcli;
#endif
}

QString MacWiFi::defaultProgram(Tool tool)
{
    return tool == Tool::Networksetup ? QStringLiteral("/usr/sbin/networksetup")
                                      : QStringLiteral("nmcli");
}

MacWiFi::MacWiFi(Tool tool, QString program, double timeLimit)
    : m_tool(tool), m_program(program.isEmpty() ? defaultProgram(tool) : std::move(program)),
      m_timeLimit(timeLimit)
{}

QString MacWiFi::timeOutText() const
{
    return QStringLiteral("%1 did not finish within %2; it was stopped.")
        .arg(toolName(m_tool), ToolProcess::durationText(m_timeLimit));
}

QCoro::Task<std::optional<QString>> MacWiFi::join(const QString& ssid, const QString& password)
{
    // The worker gets copies only, so neither this object nor the caller's texts need to outlive
    // the tool runs.
    QPromise<std::optional<QString>> promise;
    QFuture<std::optional<QString>> future = promise.future();
    promise.start();
    std::thread([promise = std::move(promise), joiner = MacWiFi(m_tool, m_program, m_timeLimit),
                 ssid, password]() mutable {
        promise.addResult(joiner.joinNow(ssid, password));
        promise.finish();
    }).detach();
    co_return co_await future;
}

std::optional<QString> MacWiFi::joinNow(const QString& ssid, const QString& password) const
{
    // One time limit for the whole join, listing included.
    QElapsedTimer started;
    started.start();
    auto left = [&] { return std::max(0.001, m_timeLimit - started.elapsed() / 1000.0); };

    const Run listing = listDevices(left());
    if (listing.timedOut)
        return timeOutText();
    const std::optional<QString> dev = deviceIn(listing);
    if (!dev)
        return noDevice;

    if (m_tool == Tool::Networksetup) {
        const Run out =
            run({QStringLiteral("-setairportnetwork"), *dev, ssid, password}, {}, left());
        if (out.timedOut)
            return timeOutText();
        if (out.output.isEmpty())
            return std::nullopt;
        return out.output;
    }

    // The password goes to nmcli's prompt on standard input: on the command line every local
    // user could read it.
    const Run out = run({QStringLiteral("--ask"), QStringLiteral("device"), QStringLiteral("wifi"),
                         QStringLiteral("connect"), ssid, QStringLiteral("ifname"), *dev},
                        password.toUtf8() + '\n', left());
    if (out.timedOut)
        return timeOutText();
    if (out.started && out.exitCode == 0)
        return std::nullopt;
    if (!out.output.isEmpty())
        return out.output;
    // A silent failure must not read as success.
    return out.exitCode >= 0 ? QStringLiteral("nmcli failed (exit status %1)").arg(out.exitCode)
                             : QStringLiteral("nmcli stopped unexpectedly");
}

MacWiFi::Run MacWiFi::listDevices(double seconds) const
{
    if (m_tool == Tool::Networksetup)
        return run({QStringLiteral("-listallhardwareports")}, {}, seconds);
    return run({QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("DEVICE,TYPE"),
                QStringLiteral("device")},
               {}, seconds);
}

std::optional<QString> MacWiFi::deviceIn(const Run& listing) const
{
    if (m_tool == Tool::Networksetup)
        return networksetupDevice(listing.output);
    if (!listing.started)
        return std::nullopt;
    return nmcliDevice(listing.output);
}

std::optional<QString> MacWiFi::device() const
{
    return deviceIn(listDevices(m_timeLimit));
}

MacWiFi::Run MacWiFi::run(const QStringList& arguments, const QByteArray& input,
                          double seconds) const
{
    Run result;
    QByteArray bytes;
    ToolProcess::Options options;
    options.timeLimit = seconds;
    options.input = input;
    bool cut = false;
    options.output = [&bytes, &cut](QByteArrayView piece) {
        bytes.append(piece);
        if (bytes.size() > 2 * outputLimit) {
            bytes.remove(0, bytes.size() - outputLimit);
            cut = true;
        }
    };
    const ToolProcess::Result ran = ToolProcess::run(m_program, arguments, options);
    if (ran.end == ToolProcess::End::notStarted) {
        result.output = QStringLiteral("Couldn't run %1: %2").arg(toolName(m_tool), ran.error);
        return result;
    }
    result.started = true;
    result.timedOut = ran.end == ToolProcess::End::timedOut;
    if (ran.end == ToolProcess::End::exited)
        result.exitCode = ran.exitCode;

    if (cut || bytes.size() > outputLimit) {
        // Cut where a line, or at least a character, begins: an earlier cut may have left
        // exactly the limit, starting inside a line.
        bytes.remove(0, std::max<qsizetype>(0, bytes.size() - outputLimit));
        const qsizetype newline = bytes.indexOf('\n');
        if (newline >= 0) {
            bytes.remove(0, newline + 1);
        } else {
            while (!bytes.isEmpty() && (static_cast<unsigned char>(bytes.front()) & 0xC0) == 0x80)
                bytes.remove(0, 1);
        }
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(bytes);
    result.output = decoder.hasError() ? QString() : text.trimmed();
    return result;
}

std::optional<QString> MacWiFi::networksetupDevice(const QString& listing)
{
    const QStringList lines = listing.split(u'\n');
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QString& line = lines.at(i);
        const bool wifi =
            line.contains(QLatin1String("Wi-Fi")) || line.contains(QLatin1String("AirPort"));
        if (wifi && lines.at(i + 1).startsWith(QLatin1String("Device:"))) {
            QString dev = lines.at(i + 1);
            return dev.remove(QLatin1String("Device:")).trimmed();
        }
    }
    return std::nullopt;
}

std::optional<QString> MacWiFi::nmcliDevice(const QString& listing)
{
    for (const QString& line : listing.split(u'\n')) {
        const QStringList fields = terseFields(line.trimmed());
        if (fields.size() >= 2 && fields.at(1) == QLatin1String("wifi") && !fields.at(0).isEmpty())
            return fields.at(0);
    }
    return std::nullopt;
}

} // namespace zf
