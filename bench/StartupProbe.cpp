// Linked into a program next to its own main(): watches its first top-level window paint and,
// after ZF_PROBE_IDLE seconds of idling, reports on standard output
//   paint <ms>   the steady clock (CLOCK_MONOTONIC, milliseconds) of the first paint that showed
//                the window as it then stayed: the same widgets shown, with the same texts, in
//                every later paint and at the end. A window that paints empty first and fills in
//                later counts from the paint that filled it.
//   rss <kB>     the resident memory after idling
// and ends the program. "painted" is also printed at the very first paint, as it happens.
// Installed from QCoreApplication's constructor, so the program's main() is unchanged.
#include <QAbstractButton>
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

long residentKilobytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

double steadyMs()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// What the window shows: every visible widget by class and name, with its text where it has one.
QStringList shown(const QWidget* window)
{
    QStringList parts;
    for (const QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisible())
            continue;
        QString part =
            QString::fromLatin1(widget->metaObject()->className()) + u'#' + widget->objectName();
        if (const auto* label = qobject_cast<const QLabel*>(widget))
            part += u'=' + label->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
            part += u'=' + button->text();
        parts.append(part);
    }
    parts.sort();
    return parts;
}

class Probe final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool painting =
            event->type() == QEvent::Paint || event->type() == QEvent::UpdateRequest;
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!painting || !widget || !widget->isWindow() || (m_window && widget != m_window))
            return false;
        // Timed before anything else is done here.
        const double at = steadyMs();
        if (!m_window) {
            if (event->type() != QEvent::Paint)
                return false;
            m_window = widget;
            std::printf("painted\n");
            std::fflush(stdout);
            const double idle = qEnvironmentVariableIsSet("ZF_PROBE_IDLE")
                                    ? qEnvironmentVariable("ZF_PROBE_IDLE").toDouble()
                                    : 3.0;
            QTimer::singleShot(static_cast<int>(idle * 1000), qApp, [this] { finish(); });
        }
        m_paints.push_back({at, shown(widget)});
        return false;
    }

private:
    struct Paint {
        double at;
        QStringList shown;
    };

    void finish()
    {
        const QStringList last = m_window ? shown(m_window) : QStringList();
        // The first paint from which every later one showed the final state.
        double complete = -1;
        for (auto it = m_paints.rbegin(); it != m_paints.rend() && it->shown == last; ++it)
            complete = it->at;
        std::printf("paint %.3f\n", complete);
        std::printf("rss %ld\n", residentKilobytes());
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }

    QPointer<QWidget> m_window;
    std::vector<Paint> m_paints;
};

void installProbe()
{
    qApp->installEventFilter(new Probe(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
