// The anchor of the memory figure: the web engine alone, set up as the client sets it up, in a
// window of the client's size showing one short page of text; says so once the page drew and
// then waits to be ended.
#include "core/ProcessMemory.h"
#include "msgview/VLChatWKWebView.h"

#include <QApplication>
#include <QWebEngineView>

#include <cstdio>

int main(int argc, char** argv)
{
    velune::processmemory::limitArenas();
    velune::VLChatWKWebView::prepareProcess();
    QApplication app(argc, argv);
    QWebEngineView view;
    view.resize(1000, 700);
    QObject::connect(&view, &QWebEngineView::loadFinished, [](bool ok) {
        std::printf("E2E {\"id\":1,\"loaded\":%s}\n", ok ? "true" : "false");
        std::fflush(stdout);
    });
    QString page = QStringLiteral("<html><body>");
    for (int i = 0; i < 40; ++i)
        page += QStringLiteral("<p>消息 %1: the quick brown fox jumps over the lazy dog.</p>").arg(i);
    view.setHtml(page + QStringLiteral("</body></html>"));
    view.show();
    return app.exec();
}
