#include "platform/MacWiFi.h"

#include "platform/PlatformWords.h"

#include <QCoro/QCoroFuture>
#include <QFuture>
#include <QProcess>
#include <QPromise>
#include <QStringDecoder>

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

MacWiFi::MacWiFi(Tool tool, QString program)
    : m_tool(tool), m_program(program.isEmpty() ? defaultProgram(tool) : std::move(program))
{}

QCoro::Task<std::optional<QString>> MacWiFi::join(const QString& ssid, const QString& password)
{
    // The worker gets copies only, so neither this object nor the caller's texts need to outlive
    // the tool runs.
    QPromise<std::optional<QString>> promise;
    QFuture<std::optional<QString>> future = promise.future();
    promise.start();
    std::thread([promise = std::move(promise), joiner = MacWiFi(m_tool, m_program), ssid,
                 password]() mutable {
        promise.addResult(joiner.joinNow(ssid, password));
        promise.finish();
    }).detach();
    co_return co_await future;
}

std::optional<QString> MacWiFi::joinNow(const QString& ssid, const QString& password) const
{
    const std::optional<QString> dev = device();
    if (!dev)
        return noDevice;

    if (m_tool == Tool::Networksetup) {
        const Run out = run({QStringLiteral("-setairportnetwork"), *dev, ssid, password});
        if (out.output.isEmpty())
            return std::nullopt;
        return out.output;
    }

    // The password goes to nmcli's prompt on standard input: on the command line every local
    // user could read it.
    const Run out = run({QStringLiteral("--ask"), QStringLiteral("device"), QStringLiteral("wifi"),
                         QStringLiteral("connect"), ssid, QStringLiteral("ifname"), *dev},
                        password.toUtf8() + '\n');
    if (out.started && out.exitCode == 0)
        return std::nullopt;
    if (!out.output.isEmpty())
        return out.output;
    // A silent failure must not read as success.
    return out.exitCode >= 0 ? QStringLiteral("nmcli failed (exit status %1)").arg(out.exitCode)
                             : QStringLiteral("nmcli stopped unexpectedly");
}

std::optional<QString> MacWiFi::device() const
{
    if (m_tool == Tool::Networksetup)
        return networksetupDevice(run({QStringLiteral("-listallhardwareports")}).output);
    const Run out = run({QStringLiteral("-t"), QStringLiteral("-f"), QStringLiteral("DEVICE,TYPE"),
                         QStringLiteral("device")});
    if (!out.started)
        return std::nullopt;
    return nmcliDevice(out.output);
}

MacWiFi::Run MacWiFi::run(const QStringList& arguments, const QByteArray& input) const
{
    Run result;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(m_program, arguments);
    if (!process.waitForStarted(-1)) {
        result.output =
            QStringLiteral("Couldn't run %1: %2").arg(toolName(m_tool), process.errorString());
        return result;
    }
    result.started = true;
    if (!input.isEmpty())
        process.write(input);
    process.closeWriteChannel();
    process.waitForFinished(-1);
    if (process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();

    const QByteArray bytes = process.readAll();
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
