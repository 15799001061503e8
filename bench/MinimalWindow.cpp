// The yardstick for the application's start-up: a Qt Widgets program with one empty window.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(760, 560);
    window.show();
    return QApplication::exec();
}
