/*
 * Caches chat panes by session id and lets old ones go while the user is elsewhere. Opening a
 * cached pane stamps the panes that have no time yet, and a timer then checks the stamped ones in
 * the order they were stamped. A pane that was added but not yet stamped is therefore left alone
 * by the timer. The pane map, the times and the order list are separate, and a time may outlive
 * its pane.
 */
#include "chat/cache/GKChattingWindowManager.h"

#include "chat/ChatServices.h"
#include "core/Clock.h"
#include "core/MainQueue.h"

namespace velune {

GKChattingWindowManager& GKChattingWindowManager::instance()
{
    static GKChattingWindowManager* manager = new GKChattingWindowManager; // lives for the process
    return *manager;
}

GKChattingWindowManager::GKChattingWindowManager() { startTimer(); }

GKChattingWindowManager::~GKChattingWindowManager() = default;

void GKChattingWindowManager::startTimer()
{
    // Assigning here replaces the earlier timer, which is how resetForTesting starts afresh.
    m_maintanceTimer = Clock::instance().createTimer([this] { p_chectChatWindowExistTime(); });
    m_maintanceTimer->start(kCheckIntervalMs, true);
}

void GKChattingWindowManager::resetForTesting()
{
    m_chatWindowDic.clear();
    m_maintanceDic.clear();
    m_maintanceOrder.clear();
    startTimer();
}

void GKChattingWindowManager::addChattingWindow(const ChattingPanePtr& pane, const QString& sessionId)
{
    if (sessionId.isNull())
        return;
    m_chatWindowDic.insert(sessionId, pane);
}

ChattingPanePtr GKChattingWindowManager::chattingWindowForSessionID(const QString& sessionId) const
{
    return m_chatWindowDic.value(sessionId);
}

ChattingPanePtr GKChattingWindowManager::openChattingWindowForSessionID(const QString& sessionId)
{
    const ChattingPanePtr pane = m_chatWindowDic.value(sessionId);
    if (!pane)
        return nullptr;
    // Stamps every cached pane that lacks a time, not just the one being opened.
    p_updateChatmaintainDic();
    return pane;
}

void GKChattingWindowManager::p_updateChatmaintainDic()
{
    const qint64 now = Clock::instance().nowMs();
    for (auto it = m_chatWindowDic.cbegin(); it != m_chatWindowDic.cend(); ++it) {
        // The first stamp is kept, so opening a pane again does not make it younger. Age counts
        // from the first stamp, not from the last use.
        if (m_maintanceDic.contains(it.key()))
            continue;
        m_maintanceDic.insert(it.key(), now);
        m_maintanceOrder.append(it.key());
    }
}

qint64 GKChattingWindowManager::maintainedTime(const QString& sessionId) const
{
    // -1 means no time was recorded, which cannot be confused with a stamp of 0.
    return m_maintanceDic.value(sessionId, -1);
}

void GKChattingWindowManager::removeChattingWindowForSessionID(const QString& sessionId)
{
    if (sessionId.isNull())
        return;
    if (const ChattingPanePtr pane = m_chatWindowDic.value(sessionId)) {
        pane->removePageAllNotification();
        // The view is removed later on the main queue. The lambda holds its own copy of the
        // pointer because the map entry is gone by then.
        MainQueue::async([pane] { pane->removeViewFromSuperview(); });
        pane->clearModule();
    }
    // The recorded time stays; a pane cached later for the session inherits it.
    m_chatWindowDic.remove(sessionId);
}

void GKChattingWindowManager::removeAllChattingController()
{
    for (const ChattingPanePtr& pane : std::as_const(m_chatWindowDic)) {
        if (!pane)
            continue;
        pane->removePageAllNotification();
        pane->removeViewFromSuperview();
        pane->clearModule();
    }
    m_chatWindowDic.clear();
    // Unlike the removal of a single session, this drops the times too, so panes cached afterwards
    // start with a new age.
    m_maintanceDic.clear();
    m_maintanceOrder.clear();
}

void GKChattingWindowManager::p_chectChatWindowExistTime()
{
    const ChatHooks& hooks = ChatServices::hooks();
    // Nothing is trimmed or dropped while the user is working in the main window.
    if (hooks.appIsActiveAndMainWindowIsKey())
        return;
    const qint64 now = Clock::instance().nowMs();
    const QString front = hooks.currentChatingSessionID();
    QList<QString> forget;
    const QList<QString> order = m_maintanceOrder;
    for (const QString& id : order) {
        // Seconds, fraction dropped, unsigned: a time in the future counts as old.
        const quint64 age = quint64((now - m_maintanceDic.value(id)) / 1000);
        const ChattingPanePtr pane = m_chatWindowDic.value(id);
        // A time without a pane is left behind by removeChattingWindowForSessionID; it is skipped
        // and kept.
        if (!pane)
            continue;
        // The session in front is neither trimmed nor dropped, whatever its age.
        if (pane->paneSessionID() == front)
            continue;
        // Young panes stay cached and only have their messages cut down. A stamp of 1000 checked
        // at 3500 gives 2500 / 1000, an age of 2 seconds.
        if (age < kDropAgeSeconds) {
            pane->updateChattingWithMsgCount(kTrimMessageCount);
            continue;
        }
        // A draft or a visible remote-control bar would be lost with the pane, so it stays and is
        // looked at again on the next check.
        if (pane->inputLength() > 0 || pane->remoteControlBarVisible())
            continue;
        pane->removePageAllNotification();
        pane->removeViewFromSuperview();
        forget << id;
        m_chatWindowDic.remove(id);
    }
    // Times go only for panes dropped above, so a pane cached later for such a session is stamped
    // anew.
    for (const QString& id : forget) {
        m_maintanceDic.remove(id);
        m_maintanceOrder.removeAll(id);
    }
}

} // namespace velune
