/*
 * Keeps the shown messages in m_messages and rebuilds a plain list widget from them after each
 * change. Adding, updating and clearing first alter the stored list, then call redraw, which
 * writes every line anew. The highest server id is tracked alongside, and scripts are recorded
 * instead of run, apart from the one that clears the messages.
 */
#include "chat/pane/PlaceholderMessageView.h"

#include "model/MTMessageEntity.h"

#include <QListWidget>

namespace velune {

PlaceholderMessageView::PlaceholderMessageView(QWidget* parent) : m_list(new QListWidget(parent))
{
    m_list->setObjectName(QStringLiteral("chatMessageList"));
}

PlaceholderMessageView::~PlaceholderMessageView() = default;

QWidget* PlaceholderMessageView::widget() { return m_list; }

void PlaceholderMessageView::setModule(GKChattingViewModule*) {}

void PlaceholderMessageView::reloadWebViewByHtmlPath(const QString&, bool)
{
    // Unlike clearShowMessages, a reload also forgets the highest server id.
    ++m_reloads;
    m_messages.clear();
    m_maxServerId = 0;
    redraw();
}

void PlaceholderMessageView::reUpdateDataToWebViewIsFromChatIcon(bool) { redraw(); }

void PlaceholderMessageView::p_addMessagesOnWebView(const QList<MTMessageEntityPtr>& messages, bool top)
{
    for (const auto& m : messages) {
        if (!m)
            continue;
        // Prepending one by one reverses a batch: a, b put on top of c gives b, a, c.
        if (top)
            m_messages.prepend(m);
        else
            m_messages.append(m);
        m_maxServerId = qMax(m_maxServerId, m->messageServerID());
    }
    redraw();
}

void PlaceholderMessageView::x_updateMessageForMessageID(quint64 messageID, quint64 state, quint64 messageServerID)
{
    for (const auto& m : m_messages) {
        if (m->messageID() == messageID) {
            m->setSendState(state);
            // A zero id means none was given, so the known one stays.
            if (messageServerID)
                m->setMessageServerID(messageServerID);
        }
    }
    m_maxServerId = qMax(m_maxServerId, messageServerID);
    redraw();
}

int PlaceholderMessageView::showMessagesCount() const { return int(m_messages.size()); }

void PlaceholderMessageView::clearShowMessages()
{
    m_messages.clear();
    redraw();
}

void PlaceholderMessageView::p_addSystemNotificationOnWebView(const QString& text)
{
    m_notices << text;
    if (m_list)
        m_list->addItem(text);
}

void PlaceholderMessageView::evaluateJavaScript(const QString& script)
{
    m_scripts << script;
    if (script == QStringLiteral("clearMessage()"))
        clearShowMessages();
}

void PlaceholderMessageView::redraw()
{
    // Null once the parent has deleted the widget.
    if (!m_list)
        return;
    m_list->clear();
    for (const auto& m : m_messages) {
        // State 2 with the text "hi" shows as "! hi"; states other than 0 and 2 show the bare
        // text.
        const QString state = m->sendState() == 0 ? QStringLiteral("…") : m->sendState() == 2 ? QStringLiteral("!") : QString();
        m_list->addItem(state.isEmpty() ? m->messageContent() : state + QLatin1Char(' ') + m->messageContent());
    }
}

} // namespace velune
