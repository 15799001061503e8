// One firmware update of a test sandbox's camera folder in a process of its own, as another copy
// of the application runs it:
//   firmware_update_tool <sandbox root> build|copy|flash <camera folder>
// Prints "waiting: <why>" when it waits for another update, then "ok" or "failed: <why>"; exits 0
// when the update succeeded, 1 when it failed, 2 on bad arguments.
#include "FirmwareTestKit.h"
#include "firmware/FirmwareFiles.h"
#include "platform/Clock.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4)
        return 2;
    const zf::Paths paths = zf::test::FirmwareSandbox::pathsUnder(QFile::decodeName(argv[1]));
    const QByteArray what = argv[2];
    const QString folder = QFile::decodeName(argv[3]);

    zf::SystemClock clock;
    const zf::FirmwareFiles files(paths, clock);
    const zf::CameraConfig camera = zf::test::camera("lock", zf::CameraKind::cyd);
    const std::optional<zf::FirmwareSpec> spec = zf::FirmwareFiles::spec(camera);
    const zf::FirmwareFiles::Waiting waiting = [](const QString& why) {
        if (!why.isEmpty()) {
            std::printf("waiting: %s\n", qPrintable(why));
            std::fflush(stdout);
        }
    };

    QString failure;
    bool ok = false;
    if (what == "build") {
        ok = files.compile(*spec, folder, &failure, waiting).has_value();
    } else if (what == "copy") {
        ok = files
                 .copyBundled(files.bundled(camera).value_or(QString()), folder, *spec, &failure,
                              waiting)
                 .has_value();
    } else if (what == "flash") {
        const std::optional<QString> error =
            files.writeFlash(*spec, folder, QStringLiteral("/dev/ttyUSB7"), waiting);
        ok = !error;
        failure = error.value_or(QString());
    } else {
        return 2;
    }
    std::printf("%s\n", ok ? "ok" : qPrintable("failed: " + failure));
    return ok ? 0 : 1;
}
