#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

namespace zf::test {

// Stands in for the desktop's file manager on the session bus.
class FakeFileManager final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FakeFileManager)
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    FakeFileManager() = default;
    ~FakeFileManager() override;

    // Answers for the file manager on the session bus until destroyed; false when it cannot.
    bool serve();

    QList<QStringList> shown;
public slots:
    void ShowItems(const QStringList& uris, const QString& startupId);
};

} // namespace zf::test
