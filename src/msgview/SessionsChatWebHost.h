#pragma once

#include "msgview/ChatWebHost.h"

#include <functional>

namespace velune {

// The message views' host over the modules of the running client: the message hub's history
// pages and unread counts, the session module's open chat and read marks, the chat panes'
// cache. What belongs to the main window comes through the hooks the shell sets.
class SessionsChatWebHost : public ChatWebHost {
public:
    static SessionsChatWebHost& instance();
    // Installs this host and makes new chat panes draw with the chat web view.
    static void install();

    // True while the main window shows the messages tab and is key in the active application.
    std::function<bool()> messagesTabIsSeen;
    // The page's questions about the group and people, answered by the group store's wiring.
    std::function<bool(const QString& sessionId)> privacyGroup;
    std::function<bool(const QString& userId)> robot;
    // The single sign-on into an address (the OA links' "redirect_" addresses), from the web
    // applications' wiring; without it the address opens unsigned.
    std::function<void(const QString& url, SignOnCompletion done)> signOn;

    void getHistoryMessage(const QString& sessionId, quint64 beforeId, int count, HistoryCompletion done) override;
    bool hasChattingPane(const QString& sessionId) const override;
    bool canRefreshWeb(const QString& sessionId) const override;
    QString currentChatingSessionID() const override;
    bool messagesAreSeen() const override;
    void sendSessionReadACK(const QString& sessionId) override;
    void clearUnreadMessagesForSessionID(const QString& sessionId) override;
    qint64 storedSessionLastMsgID(const QString& sessionId) const override;
    void cancelMessage(const MTMessageEntityPtr& message, const QString& sessionId) override;
    void loadThumbnail(const QString& url, const MTMessageEntityPtr& message) override;
    void reloadImage(const QString& url, const MTMessageEntityPtr& message, std::function<void()> done) override;
    // The signed-in user's page record; the account's IM id when the roster has none.
    QString ownerInfo() const override;
    // The server's copy of a message (stored here when it came), or the no-right tip.
    void loadMessageById(quint64 serverId, const QString& sessionId, MessagesCompletion done) override;
    bool isPrivacyGroup(const QString& sessionId) const override;
    bool isRobot(const QString& userId) const override;
    // Files dropped on the page go to the open chat's pane, as drops on its input do.
    void showDragBgView() override;
    void hiddenDragBgView() override;
    void dragFileWithfilePath(const QString& path) override;
    void authLoginToJumpUrl(const QString& url, SignOnCompletion done) override;
    // Voice messages play through the main window, one at a time.
    void playAudioByPath(const QString& path) override;
    void stopPlayAudio() override;
    void stopPlayAudioByPath(const QString& path) override;
};

} // namespace velune
