#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace zf::test {

// The real ceiling for a wait on real work asked to take at most `ms`: never under 30 s, since a
// loaded machine can stall a process or thread for seconds, and five times that in sanitizer
// builds, whose code runs several times slower. A passing wait returns at once, so only a failing
// one pays for it.
int ceiling(int ms);

// Spins the real event loop until `done` holds or ceiling(`timeoutMs`) of real time passes; for
// waiting on real I/O (a pty, a socket, a child process), never as a stand-in for model time.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Processes pending events (queued callbacks) for up to `ms` of real time.
void pump(int ms = 0);

// Whole content of a file under tests/data.
QByteArray testData(const QString& relativePath);

// The secrets the Secret Service holds under the application's service for `account`, as the
// system's secret-tool lists them.
QStringList keyringItems(const QString& account);

} // namespace zf::test
