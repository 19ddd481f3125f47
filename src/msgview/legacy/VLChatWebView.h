#pragma once

#include "msgview/VLChatWebController.h"
#include "msgview/VLChatWebModule.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QPointer>
#include <QVariantMap>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <memory>

namespace velune {

class VLChatWebView;

// The older view's page: the page's window.native calls arrive as prompts and are answered
// at once with their result; the panels are those of the live view.
class VLLegacyChatPage : public QWebEnginePage {
    Q_OBJECT
public:
    static inline const QString kPrefix = QStringLiteral("vlnative:");
    VLLegacyChatPage(QWebEngineProfile* profile, VLChatWebView* view);
    void setPageUrl(const QUrl& url) { m_pageUrl = url; }

protected:
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString& defaultValue,
                          QString* result) override;
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;

private:
    QPointer<VLChatWebView> m_view;
    QUrl m_pageUrl;
};

// The older chat message view. It shows a page of the same page set as the live view, and
// the page reaches it through window.native, whose methods answer synchronously; the view
// calls named page functions with positional arguments. Nothing in the client creates it.
// The message operations are the live view's (an inner controller runs them).
class VLChatWebView : public QWebEngineView, public ChatScriptSink {
    Q_OBJECT
public:
    static constexpr int kHistoryPageSize = 20;
    static constexpr int kBusyReleaseMs = 60 * 1000;
    // The methods the page may call on window.native.
    static const QStringList& scriptNames();

    explicit VLChatWebView(QWidget* parent = nullptr);
    ~VLChatWebView() override;

    VLChatWebModulePtr module;
    QVariantMap msgRecordDic;
    bool justShowMsgRecord = false;
    quint64 afterMsgServerId = 0;
    quint64 beforeMsgServerId = 0;
    quint64 locationMsgServerId = 0;
    QList<MTMessageEntityPtr> showMessages;
    VLChatWKWebViewDelegate* chatWebDelegate = nullptr; // not owned

    QString currentSessionId() const;
    qint32 currentSessionType() const;
    bool isPullDownEmpty() const { return m_isPullDownEmpty; }
    bool isChattingWeb() const { return m_isChattingWeb; }
    bool isPageReady() const { return m_pageReady; }

    void reloadWebViewByHtmlPath(const QString& path, bool isFromChatIcon, const QList<MTMessageEntityPtr>& msgRecords = {});
    void p_addMessagesOnWebView(const QList<MTMessageEntityPtr>& messages, bool top);
    void p_addSystemNotificationOnWebView(const QString& text);
    void x_updateMessageForMessageID(quint64 localId, int state, quint64 serverId);
    void removeChatWeViewAllNotification();

    // One window.native call: the method's script name and its positional arguments; the
    // result as JSON text ("null" for none).
    QString nativeCall(const QString& method, const QJsonArray& args);
    // Calls a page function with positional arguments.
    void callPage(const QString& function, const QJsonArray& args = {});

    // The notifications the chat page follows.
    void p_receiveMessage(const MTMessageEntityPtr& message);
    void messageCancelNotification(const QVariantMap& info);

    // The number of messages asked for before a server id.
    static int historyPageCount(quint64 beforeId);

    // ChatScriptSink: the inner controller's scripts go to this page.
    void evaluateScript(const QString& script, std::function<void(bool, const QString&)> done) override;
    void loadPage(const QUrl&) override {}
    QWidget* tipView() override { return this; }
    int viewHeight() const override { return height(); }

signals:
    void pageReady(bool ok);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool canResponseH5Call();
    void getHistoryMessageBefore(quint64 serverId);
    void getThisMessagesPullUp(quint64 messageId, bool top);
    void getThisMessagesPullDown(quint64 messageId, bool containThisId);
    QString userInfo(const QString& userId) const;
    void registerObservers();

    VLLegacyChatPage* m_page;
    VLChatWebController* m_operations;
    QList<MTMessageEntityPtr> m_waitingRecords;
    bool m_isPullDownEmpty = false;
    bool m_isFromChatIcon = false;
    bool m_isChattingWeb = false;
    bool m_pageReady = false;
    quint64 m_busyGeneration = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
