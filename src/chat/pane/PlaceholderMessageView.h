/*
 * Declares a stand-alone message list that fulfils the pane's ChatMessageView interface with a
 * simple Qt list. Calls change the stored messages and the widget is redrawn from them, while the
 * plain accessors expose what was recorded.
 */
#pragma once

#include "chat/ChatServices.h"

#include <QPointer>

class QListWidget;

namespace velune {

// The message list of a chat pane while the chat web view is not plugged in: one line per
// message with its text and send state.
class PlaceholderMessageView : public ChatMessageView {
public:
    explicit PlaceholderMessageView(QWidget* parent);
    ~PlaceholderMessageView() override;

    QWidget* widget() override;
    void setModule(GKChattingViewModule* module) override;
    void reloadWebViewByHtmlPath(const QString& htmlPath, bool isFromChatIcon) override;
    void reUpdateDataToWebViewIsFromChatIcon(bool isFromChatIcon) override;
    void p_addMessagesOnWebView(const QList<MTMessageEntityPtr>& messages, bool top) override;
    void x_updateMessageForMessageID(quint64 messageID, quint64 state, quint64 messageServerID) override;
    int showMessagesCount() const override;
    void clearShowMessages() override;
    // Can be higher than the id of any message still shown, because clearing the messages does not
    // lower it.
    quint64 maxMsgServerIdOfChat() const override { return m_maxServerId; }
    void evaluateJavaScript(const QString& script) override;
    void removeChatWeViewAllNotification() override {}
    void p_addSystemNotificationOnWebView(const QString& text) override;

    const QList<MTMessageEntityPtr>& showMessages() const { return m_messages; }
    const QStringList& scripts() const { return m_scripts; }
    const QStringList& systemNotices() const { return m_notices; }
    int reloadCount() const { return m_reloads; }

private:
    void redraw();

    // Owned by the Qt parent, not by this object; the QPointer turns null when the parent deletes
    // it.
    QPointer<QListWidget> m_list;
    // Holds no null entries, since adding skips them; updating and redrawing rely on that.
    QList<MTMessageEntityPtr> m_messages;
    QStringList m_scripts;
    QStringList m_notices;
    quint64 m_maxServerId = 0;
    int m_reloads = 0;
};

} // namespace velune
