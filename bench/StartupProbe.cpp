// Linked into a program next to its own main(): reports on standard output "painted" at the first
// paint of a top-level window, then, after ZF_PROBE_IDLE seconds of idling, "rss <kB>" and ends the
// program. Installed from QCoreApplication's constructor, so the program's main() is unchanged.
#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <cstdio>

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

class Probe final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!m_painted && event->type() == QEvent::Paint && widget && widget->isWindow()) {
            m_painted = true;
            std::printf("painted\n");
            std::fflush(stdout);
            const double idle = qEnvironmentVariableIsSet("ZF_PROBE_IDLE")
                                    ? qEnvironmentVariable("ZF_PROBE_IDLE").toDouble()
                                    : 3.0;
            QTimer::singleShot(static_cast<int>(idle * 1000), qApp, [] {
                std::printf("rss %ld\n", residentKilobytes());
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return false;
    }

private:
    bool m_painted = false;
};

void installProbe()
{
    qApp->installEventFilter(new Probe(qApp));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installProbe)
