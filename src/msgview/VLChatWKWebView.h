#pragma once

#include "msgview/VLChatWebController.h"

#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QVariant>
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebChannel;

namespace velune {

// The object the page reaches through the web channel, under the handler's name; the page
// set's shim forwards window.webkit.messageHandlers.veluneMacJS.postMessage to it.
class ChatPageBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void postMessage(const QVariant& body) { emit received(body); }
signals:
    void received(const QVariant& body);
};

// The page of a chat web view: its panels, and no navigation away from the loaded page.
class VLChatWebPage : public QWebEnginePage {
    Q_OBJECT
public:
    VLChatWebPage(QWebEngineProfile* profile, VLChatWebController* controller, QObject* parent);
    void setPageUrl(const QUrl& url) { m_pageUrl = url; }

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message, int lineNumber,
                                  const QString& sourceID) override;

private:
    QPointer<VLChatWebController> m_controller;
    QUrl m_pageUrl;
};

// The message list widget: a web view that shows one page of the page set and hands every
// script call and bridge message to its controller. The chat pane embeds it and drives it
// through controller(): loadSession, appendMessages, prependMessages, updateMessage,
// messageCancelNotification, x_updateMessageForMessageID.
class VLChatWKWebView : public QWebEngineView, public ChatScriptSink {
    Q_OBJECT
public:
    explicit VLChatWKWebView(QWidget* parent = nullptr);
    ~VLChatWKWebView() override;

    VLChatWebController& controller() { return *m_controller; }

    // ChatScriptSink
    void evaluateScript(const QString& script, std::function<void(bool, const QString&)> done) override;
    void loadPage(const QUrl& url) override;
    QWidget* tipView() override;
    void detachBridge() override;
    bool bridgeAttached() const { return m_bridgeAttached; }
    int viewHeight() const override { return height(); }

    // Call before the application object exists: chooses how pages are drawn (see
    // softwareRendering), shares GL contexts when drawing with GL and, when the process runs as
    // root, turns Chromium's sandbox off (it refuses to start otherwise); without a sandbox the
    // engine starts its page processes without zygotes.
    static void prepareProcess();
    // Whether to draw without OpenGL. `choice` is VELUNE_RENDERING ("software", "gpu" or empty
    // for automatic). Without a GPU, Mesa draws GL on the CPU anyway, through llvmpipe and the
    // LLVM it compiles shaders with (about 80 MB resident), so Qt's and the engine's own
    // software paths draw the same for far less.
    static bool softwareRendering(const QByteArray& choice, bool gpuPresent);
    // A GPU render node this process may open, unless Mesa is told to draw on the CPU.
    static bool gpuPresent();
    // The engine's command-line flags given the ones set outside: with the sandbox off the
    // zygotes only pre-fork page processes (two of them, about 100 MB resident), so they go;
    // with the sandbox on they stay, which Chromium requires.
    static QByteArray engineFlags(const QByteArray& given, bool sandboxOff);
    // The profile of every chat page: nothing on disk, local files only from the client's folder.
    static QWebEngineProfile* pageProfile();

    // The first web view of the process starts the engine, and a view is dear to make; both can
    // be done ahead, each in a turn of its own, so no single turn pays for all of it.
    static void startEngine();
    // Makes a hidden view with no parent for the next adoptSpare, when there is none.
    static void makeSpare();
    // The spare view, given to parent; a new view when there is none.
    static VLChatWKWebView* adoptSpare(QWidget* parent);
    // Views made in this process.
    static int made();

signals:
    // The page finished loading (or failed).
    void pageReady(bool ok);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    VLChatWebController* m_controller;
    VLChatWebPage* m_page;
    QWebChannel* m_channel;
    bool m_bridgeAttached = true;
    ChatPageBridge* m_bridge;
};

} // namespace velune
