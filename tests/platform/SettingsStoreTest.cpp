#include "platform/SettingsStore.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zf;

TEST(SettingsStore, WritesAtOnceAndReadsBackInAnotherInstance)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("store.ini"));
    {
        SettingsStore store(path);
        EXPECT_FALSE(store.contains(QStringLiteral("name.A")));
        store.setValue(QStringLiteral("name.A"), QStringLiteral("Helmet ✓"));
        store.setValue(QStringLiteral("cameras"), QByteArray("[{\"id\":\"x\"}]"));
        store.setValue(QStringLiteral("numsettings.A"), QVariantMap{{QStringLiteral("2"), 9}});
        // Another reader sees the entry before this instance is gone.
        SettingsStore other(path);
        EXPECT_EQ(other.value(QStringLiteral("name.A")).toString(), QStringLiteral("Helmet ✓"));
    }
    SettingsStore store(path);
    EXPECT_EQ(store.value(QStringLiteral("cameras")).toByteArray(), QByteArray("[{\"id\":\"x\"}]"));
    EXPECT_EQ(store.value(QStringLiteral("numsettings.A")).toMap().value(QStringLiteral("2")).toInt(), 9);
    store.remove(QStringLiteral("name.A"));
    EXPECT_FALSE(SettingsStore(path).contains(QStringLiteral("name.A")));
}
