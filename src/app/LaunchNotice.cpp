#include "app/LaunchNotice.h"

#include <QGuiApplication>
#include <QStringList>
#include <qpa/qplatformnativeinterface.h>

#include <algorithm>

namespace zf {

namespace {

constexpr auto startupIdVariable = "DESKTOP_STARTUP_ID";
constexpr auto tokenVariable = "XDG_ACTIVATION_TOKEN";
constexpr auto startupIdKey = "desktop-startup-id";
constexpr auto tokenKey = "activation-token";
constexpr auto x11Key = "display";
constexpr auto waylandKey = "wayland-display";

// Launchers make ids like "zanfrey-1234-host-5_TIME678"; anything else is not a notice.
constexpr qsizetype noticeLimit = 1024;
// A display name is short; a longer one is not repeated in messages.
constexpr qsizetype displayLimit = 256;

QByteArray plausible(const QByteArray& value)
{
    if (value.size() > noticeLimit)
        return {};
    const bool clean = std::all_of(value.begin(), value.end(), [](char c) {
        return c > ' ' && c < 0x7f && c != '"' && c != '\\';
    });
    return clean ? value : QByteArray();
}

QString bounded(const QString& text)
{
    return text.trimmed().left(displayLimit);
}

// "host:1.0" → "host:1", "unix:0" → ":0": one display whatever screen or local spelling.
QString x11Display(QString name)
{
    name = bounded(name);
    const qsizetype colon = name.lastIndexOf(u':');
    if (colon < 0)
        return name;
    QString number = name.mid(colon + 1);
    if (const qsizetype dot = number.indexOf(u'.'); dot >= 0)
        number.truncate(dot);
    QString host = name.left(colon);
    if (host == QLatin1String("unix"))
        host.clear();
    return host + u':' + number;
}

} // namespace

DisplayId DisplayId::of(const QProcessEnvironment& environment)
{
    return {x11Display(environment.value(QStringLiteral("DISPLAY"))),
            bounded(environment.value(QStringLiteral("WAYLAND_DISPLAY")))};
}

DisplayId DisplayId::current()
{
    return of(QProcessEnvironment::systemEnvironment());
}

QVariantMap DisplayId::toMap() const
{
    return {{QString::fromLatin1(x11Key), x11}, {QString::fromLatin1(waylandKey), wayland}};
}

DisplayId DisplayId::fromMap(const QVariantMap& map)
{
    return {x11Display(map.value(QString::fromLatin1(x11Key)).toString()),
            bounded(map.value(QString::fromLatin1(waylandKey)).toString())};
}

QString DisplayId::text() const
{
    QStringList names;
    for (const QString& name : {wayland, x11}) {
        if (!name.isEmpty())
            names << name;
    }
    return names.join(QStringLiteral(" and "));
}

LaunchNotice::LaunchNotice(const QByteArray& startupId, const QByteArray& activationToken)
    : m_startupId(plausible(startupId)), m_activationToken(plausible(activationToken))
{}

LaunchNotice LaunchNotice::take()
{
    LaunchNotice notice(qgetenv(startupIdVariable), qgetenv(tokenVariable));
    qunsetenv(startupIdVariable);
    qunsetenv(tokenVariable);
    return notice;
}

QVariantMap LaunchNotice::toMap() const
{
    QVariantMap map;
    if (!m_startupId.isEmpty())
        map.insert(QString::fromLatin1(startupIdKey), QString::fromLatin1(m_startupId));
    if (!m_activationToken.isEmpty())
        map.insert(QString::fromLatin1(tokenKey), QString::fromLatin1(m_activationToken));
    return map;
}

LaunchNotice LaunchNotice::fromMap(const QVariantMap& platformData)
{
    const auto text = [&](const char* key) {
        const QVariant value = platformData.value(QString::fromLatin1(key));
        return value.typeId() == QMetaType::QString ? value.toString().toLatin1() : QByteArray();
    };
    return {text(startupIdKey), text(tokenKey)};
}

LaunchNotice::Windowing LaunchNotice::Windowing::current()
{
    Windowing windowing;
    windowing.platform = QGuiApplication::platformName();
    windowing.setStartupId = [](const QByteArray& id) {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        if (!native)
            return;
        // The plugin hands out a generic function pointer; "void (*)()" converts to any other.
        using SetStartupId = void (*)(const char*);
        using Generic = void (*)();
        if (auto set = reinterpret_cast<SetStartupId>(reinterpret_cast<Generic>(
                native->nativeResourceFunctionForIntegration(QByteArrayLiteral("setstartupid")))))
            set(id.constData());
    };
    return windowing;
}

void LaunchNotice::spend(const Windowing& windowing, const std::function<void()>& show) const
{
    if (windowing.platform == QLatin1String("xcb")) {
        // Qt sends the launcher its "remove" when it maps the next top-level window.
        if (!m_startupId.isEmpty() && windowing.setStartupId)
            windowing.setStartupId(m_startupId);
        show();
        return;
    }
    if (windowing.platform.startsWith(QLatin1String("wayland"))) {
        // Qt's Wayland plugin reads the token from the environment when the window asks to be
        // activated. A launcher that sent only a start-up id meant it as the token.
        const QByteArray token = m_activationToken.isEmpty() ? m_startupId : m_activationToken;
        if (!token.isEmpty())
            qputenv(tokenVariable, token);
        show();
        qunsetenv(tokenVariable);
        return;
    }
    show();
}

} // namespace zf
