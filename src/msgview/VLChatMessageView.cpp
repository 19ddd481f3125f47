/*
 * Adapts the chat web view to the interface through which a chat pane drives its message list.
 * install() registers a factory, so a new pane gets one of these objects, and each object makes
 * its own web view. Calls from the pane pass on to the view's controller, while clicks in the page
 * come back through the forwarder to the pane's actions. The view sits in the widget tree and may
 * go first, so the forwarding methods test m_view and do nothing, or answer zero or false, once it
 * is gone.
 */
#include "msgview/VLChatMessageView.h"

#include "chat/input/GKChattingViewModule.h"

namespace velune {

VLChatMessageView::VLChatMessageView(QWidget* parent) : m_view(new VLChatWKWebView(parent)) {}

VLChatMessageView::~VLChatMessageView()
{
    // m_view turns null by itself when the parent widget has already deleted the view. If the view
    // is still there, a delegate pointing at the forwarder must be cleared, because the forwarder
    // is a member and ends with this object.
    if (m_view) {
        // The view outlives this object until its deferred deletion.
        if (m_view->controller().chatWebDelegate == &m_forwarder)
            m_view->controller().chatWebDelegate = nullptr;
        m_view->deleteLater();
    }
}

void VLChatMessageView::setPageActions(ChatPageActions* actions)
{
    m_forwarder.actions = actions;
    // With no actions the controller gets no delegate at all, rather than a forwarder with nothing
    // behind it.
    if (m_view)
        m_view->controller().chatWebDelegate = actions ? &m_forwarder : nullptr;
}

void VLChatMessageView::install()
{
    ChatServices::setMessageViewFactory(
        [](QWidget* parent) -> std::unique_ptr<ChatMessageView> { return std::make_unique<VLChatMessageView>(parent); });
}

void VLChatMessageView::setModule(GKChattingViewModule* module)
{
    if (!m_view)
        return;
    // The pane hands its model over before each first load; the view pages from its anchor.
    if (!module) {
        m_view->controller().module.reset();
        return;
    }
    auto state = VLChatWebModule::initWithSession(module->session());
    // A first id of 0 means there is no anchor yet, so paging starts from the newest end: 0
    // becomes kNewestEnd, while 57 stays 57.
    state->setFirstMessageID(module->firstMessageID() ? module->firstMessageID() : VLChatWebController::kNewestEnd);
    state->setLoadingHistoryMessage(module->loadingHistoryMessage());
    m_view->controller().module = state;
}

void VLChatMessageView::reloadWebViewByHtmlPath(const QString& htmlPath, bool isFromChatIcon)
{
    if (m_view)
        m_view->controller().reloadWebViewByHtmlPath(htmlPath, isFromChatIcon);
}

void VLChatMessageView::reUpdateDataToWebViewIsFromChatIcon(bool isFromChatIcon)
{
    if (m_view)
        m_view->controller().reUpdateDataToWebViewIsFromChatIcon(isFromChatIcon);
}

void VLChatMessageView::p_addMessagesOnWebView(const QList<MTMessageEntityPtr>& messages, bool top)
{
    if (m_view)
        m_view->controller().p_addMessagesOnWebView(messages, top);
}

void VLChatMessageView::x_updateMessageForMessageID(quint64 messageID, quint64 state, quint64 messageServerID)
{
    if (m_view)
        m_view->controller().x_updateMessageForMessageID(messageID, state, messageServerID);
}

int VLChatMessageView::showMessagesCount() const { return m_view ? int(m_view->controller().showMessages.size()) : 0; }

void VLChatMessageView::clearShowMessages()
{
    if (m_view)
        m_view->controller().showMessages.clear();
}

quint64 VLChatMessageView::maxMsgServerIdOfChat() const { return m_view ? m_view->controller().maxMsgServerIdOfChat : 0; }

void VLChatMessageView::evaluateJavaScript(const QString& script)
{
    if (m_view)
        m_view->controller().evaluate(script);
}

bool VLChatMessageView::isPlayingAudio() const { return m_view && !m_view->controller().playingAudioPath.isEmpty(); }

void VLChatMessageView::stopPlayingAudio()
{
    if (!isPlayingAudio())
        return;
    // The path is copied before the field is cleared, since the host still needs it. Clearing
    // first also makes isPlayingAudio() answer false by the time the host is told to stop.
    const QString path = m_view->controller().playingAudioPath;
    m_view->controller().playingAudioPath.clear();
    MsgViewServices::host().stopPlayAudioByPath(path);
}

void VLChatMessageView::removeChatWeViewAllNotification()
{
    if (m_view)
        m_view->controller().removeChatWeViewAllNotification();
}

void VLChatMessageView::p_updateEncryptImageByMsg(const MTMessageEntityPtr& message)
{
    if (m_view)
        m_view->controller().p_updateEncryptImageByMsg(message);
}

void VLChatMessageView::p_addSystemNotificationOnWebView(const QString& text)
{
    if (m_view)
        m_view->controller().p_addSystemNotificationOnWebView(text);
}

void VLChatMessageView::p_updateEncryptVideoByMsg(const MTMessageEntityPtr& message)
{
    if (m_view)
        m_view->controller().p_updateEncryptVideoByMsg(message);
}

} // namespace velune
