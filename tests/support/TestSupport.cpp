/*
 * Gives tests bounded waits on the real event loop, their data files and a look into the keyring.
 * waitUntil() and keyringItems() stretch their limits through ceiling(), while pump() takes its
 * time as given.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <algorithm>

namespace zf::test {

int ceiling(int ms)
{
    // 10000 becomes 30000, or 150000 in a slow build; 60000 stays, or becomes 300000.
    ms = std::max(ms, 30000);
#if defined(ZF_TEST_SLOW_BUILD)
    return ms * 5;
#else
    return ms;
#endif
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    timeoutMs = ceiling(timeoutMs);
    QElapsedTimer timer;
    timer.start();
    // Tested before any event is processed, so a condition that already holds returns at once.
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // processEvents() leaves deleteLater() objects alone when no event loop is running, so
        // their deletion is sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QThread::usleep(500);
    }
    return true;
}

void pump(int ms)
{
    QElapsedTimer timer;
    timer.start();
    // The body runs before the time is checked, so pump(0) still makes one pass.
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (timer.elapsed() < ms);
}

static QByteArray readAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test data: %s", qPrintable(path));
    return file.readAll();
}

QByteArray testData(const QString& relativePath)
{
    return readAll(QStringLiteral(ZF_TEST_DATA "/") + relativePath);
}

QStringList keyringItems(const QString& account)
{
    // Some tests narrow PATH; the tool is looked up in the system's own folders.
    const QString program = QStandardPaths::findExecutable(
        QStringLiteral("secret-tool"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    QProcess tool;
    tool.start(program,
               {QStringLiteral("search"), QStringLiteral("--all"), QStringLiteral("server"),
                QStringLiteral("Zanfrey"), QStringLiteral("user"), account});
    // A timeout or failed start comes back as a marker entry, so it can't pass for an empty
    // keyring.
    if (!tool.waitForFinished(ceiling(10000)))
        return {QStringLiteral("<secret-tool did not finish: %1>").arg(tool.errorString())};
    const QString out =
        QString::fromUtf8(tool.readAllStandardOutput() + tool.readAllStandardError());
    QStringList secrets;
    for (const QString& line : out.split(u'\n')) {
        // The prefix is 9 characters long, so mid(9) is the bare secret.
        if (line.startsWith(QLatin1String("secret = ")))
            secrets.append(line.mid(9));
    }
    return secrets;
}

} // namespace zf::test
