#pragma once

#include "chat/ChatServices.h"
#include "msgview/VLChatWKWebView.h"

#include <QPointer>

namespace velune {

// The chat pane's message list: the chat web view behind the pane's view interface.
class VLChatMessageView : public ChatMessageView {
public:
    explicit VLChatMessageView(QWidget* parent);
    ~VLChatMessageView() override;

    // Makes every new chat pane draw its messages with the chat web view.
    static void install();

    QWidget* widget() override { return m_view; }
    VLChatWKWebView* webView() const { return m_view; }
    void setModule(GKChattingViewModule* module) override;
    void reloadWebViewByHtmlPath(const QString& htmlPath, bool isFromChatIcon) override;
    void reUpdateDataToWebViewIsFromChatIcon(bool isFromChatIcon) override;
    void p_addMessagesOnWebView(const QList<MTMessageEntityPtr>& messages, bool top) override;
    void x_updateMessageForMessageID(quint64 messageID, quint64 state, quint64 messageServerID) override;
    int showMessagesCount() const override;
    void clearShowMessages() override;
    quint64 maxMsgServerIdOfChat() const override;
    void evaluateJavaScript(const QString& script) override;
    bool isPlayingAudio() const override;
    void removeChatWeViewAllNotification() override;
    void p_updateEncryptImageByMsg(const MTMessageEntityPtr& message) override;
    void p_updateEncryptVideoByMsg(const MTMessageEntityPtr& message) override;
    void p_addSystemNotificationOnWebView(const QString& text) override;

private:
    QPointer<VLChatWKWebView> m_view;
};

} // namespace velune
