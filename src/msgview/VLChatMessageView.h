/*
 * Joins a chat pane to the web view that draws its messages. The pane talks to the overrides,
 * which reach the view's controller, and the page's clicks travel back through a nested forwarder
 * to the actions the pane has set. The two pointers at the end carry the state: the view, which
 * may vanish with its parent, and the forwarder, which the controller refers to while actions are
 * set.
 */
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
    void stopPlayingAudio() override;
    void removeChatWeViewAllNotification() override;
    void p_updateEncryptImageByMsg(const MTMessageEntityPtr& message) override;
    void p_updateEncryptVideoByMsg(const MTMessageEntityPtr& message) override;
    void p_addSystemNotificationOnWebView(const QString& text) override;
    void setPageActions(ChatPageActions* actions) override;

private:
    // Hands the page's delegate calls to the pane.
    class PageActionsForwarder : public VLChatWKWebViewDelegate {
    public:
        // Not owned, and null until setPageActions sets it. A call from the page is dropped while
        // it is null.
        ChatPageActions* actions = nullptr;
        void vlChatReplyOneMessage(quint64 id) override { if (actions) actions->vlChatReplyOneMessage(id); }
        void vlChatAtUserWithUid(const QString& uid) override { if (actions) actions->vlChatAtUserWithUid(uid); }
        void vlClickAtNameOfUser(const QString& json) override { if (actions) actions->vlClickAtNameOfUser(json); }
        void vlChatReEditMsgByServerID(quint64 id) override { if (actions) actions->vlChatReEditMsgByServerID(id); }
        void vlClickToResendMsg(const QString& json) override { if (actions) actions->vlClickToResendMsg(json); }
    };

    // A guarded pointer, because the widget given to the constructor is the view's Qt parent and
    // can delete it first; widget() and webView() then return null.
    QPointer<VLChatWKWebView> m_view;
    // The controller keeps this member's address as its delegate, so the destructor has to take it
    // back before the member ends.
    PageActionsForwarder m_forwarder;
};

} // namespace velune
