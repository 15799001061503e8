#include <QApplication>

#include <gtest/gtest.h>

// One QApplication per test binary (offscreen under the test command) so queued callbacks,
// timers, sockets and widgets all have their event loop.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
