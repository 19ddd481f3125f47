// The anchor of the start-up benchmark: a Qt Widgets program that shows one empty window and
// says so once its event loop runs, as the client answers its first remote-control request.
#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(400, 560);
    window.show();
    QTimer::singleShot(0, [] {
        std::printf("E2E {\"id\":1,\"shown\":true}\n");
        std::fflush(stdout);
        QCoreApplication::quit();
    });
    return app.exec();
}
