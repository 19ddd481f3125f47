#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

namespace velune {

class ChatMessageView;
class GKChattingViewModule;
class Timer;

// What the cache asks of a cached chat pane.
class ChattingPane {
public:
    virtual ~ChattingPane() = default;
    // The session of the pane's model; empty without a model.
    virtual QString paneSessionID() const = 0;
    virtual void updateChattingWithMsgCount(int count) = 0;
    // Units in the input; a pane with something written is kept.
    virtual int inputLength() const = 0;
    virtual bool remoteControlBarVisible() const = 0;
    // Redraws the remote-assistance bar from the assistance's session.
    virtual void updateRemoteControlView() {}
    virtual void removePageAllNotification() = 0;
    virtual void removeViewFromSuperview() = 0;
    virtual void clearModule() = 0;
    // The pane's message list, for redrawing one message; none while it has no view.
    virtual ChatMessageView* paneMessageView() const { return nullptr; }
};
using ChattingPanePtr = std::shared_ptr<ChattingPane>;

// The open chats' panes by session id. Every 30 s, unless the client is in front with its main
// window key, panes behind the one in front are brought back to their newest page, and those
// opened at least 5 minutes ago with nothing written and no assistance bar are dropped.
class GKChattingWindowManager {
public:
    static constexpr int kCheckIntervalMs = 30'000;
    static constexpr quint64 kDropAgeSeconds = 300;
    static constexpr int kTrimMessageCount = 50;

    static GKChattingWindowManager& instance();
    ~GKChattingWindowManager();

    void addChattingWindow(const ChattingPanePtr& pane, const QString& sessionId);
    ChattingPanePtr chattingWindowForSessionID(const QString& sessionId) const;
    ChattingPanePtr openChattingWindowForSessionID(const QString& sessionId);
    void removeChattingWindowForSessionID(const QString& sessionId);
    void removeAllChattingController();
    void p_chectChatWindowExistTime();

    // The recorded opening time (ms) of a cached id; -1 for none.
    qint64 maintainedTime(const QString& sessionId) const;
    int count() const { return int(m_chatWindowDic.size()); }
    // A fresh cache whose timer runs on the current clock.
    void resetForTesting();

private:
    GKChattingWindowManager();
    void startTimer();
    void p_updateChatmaintainDic();

    QHash<QString, ChattingPanePtr> m_chatWindowDic;
    QHash<QString, qint64> m_maintanceDic;
    QList<QString> m_maintanceOrder;
    std::unique_ptr<Timer> m_maintanceTimer;
};

} // namespace velune
