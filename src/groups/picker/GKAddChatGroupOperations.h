#pragma once

#include "groups/picker/GKAddChatGroupModel.h"
#include "groups/picker/PickerRules.h"

#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velune {

// What the picker's operations need of the windows and the meetings; the defaults are the
// running client's (main window, alerts, chat panes). Tests replace them.
struct PickerShell {
    // A short text over the main window.
    std::function<void(const QString& text)> hudOverMain;
    // Opens the one-to-one chat with a user.
    std::function<void(const QString& userId)> openUserChat;
    // Shows the messages pane with the session's chat open and its row selected.
    std::function<void(const QString& sessionId)> showSessionChat;
    // Selects a row of the recent list.
    std::function<void(const QString& sessionId)> selectRecentSession;
    // A question with buttons; done gets 1000 + the button's index.
    std::function<void(const QString& title, const QString& text, const QStringList& buttons, std::function<void(int)> done)> ask;
    // The in-flight list of the message's open chat pane.
    std::function<void(const MTMessageEntityPtr& message)> addTaskingMsg;
    std::function<void(const MTMessageEntityPtr& message)> removeTaskingMsg;
    // The meeting controller: starts a meeting of the session (start) or adds people to the
    // running one. Unset until the meetings are part of the client.
    std::function<void(const MTSessionEntityPtr& session, const QList<MTUserEntityPtr>& users, const QString& name, bool start)>
        meeting;
    // The IM ids of the running meeting's participants.
    std::function<QStringList()> meetingIds;

    static PickerShell& instance();
    static void reset();
};

// What OK does in each mode once the checks passed: creating a group (or opening a one-to-one
// chat for a single pick), adding members over IM or the web back end (asking first before an
// internal group becomes ordinary), the managers, the meetings and forwarding. Each announces
// the change in the group's chat and stores what the server confirmed. Requests hold the
// operations until they complete. Main thread only.
class GKAddChatGroupOperations : public std::enable_shared_from_this<GKAddChatGroupOperations> {
public:
    GKAddChatGroupOperations(PickerMode mode, std::shared_ptr<GKAddChatGroupModel> model);

    PickerMode mode;
    std::shared_ptr<GKAddChatGroupModel> model;
    MTUserEntityPtr singleUser;
    QList<MTMessageEntityPtr> forwardMsgs;
    QString conferenceName;

    // Runs the mode's operation (after the picker's checks and announcement).
    void dispatch();

    // ---- creating and adding ----
    void createNewGroup();
    void p_createGroupFinished(const MTGroupEntityPtr& group);
    // Adds the ids (the picked users' ids when none) to the model's group.
    void addMemberToGroup(const std::optional<QStringList>& ids, const QList<MTUserEntityPtr>& meetingUsers = {});
    void addMemberAPI(const QStringList& ids, const std::optional<QJsonObject>& json, const QList<MTUserEntityPtr>& meetingUsers);
    // meetingUsers: who the meeting starts with once the members are in (meeting modes).
    void showAlertContent(const MTGroupEntityPtr& group, const QStringList& ids, const QList<MTUserEntityPtr>& meetingUsers);
    void didselectedConfirmAction(const MTGroupEntityPtr& group, const QStringList& ids,
                                  const QList<MTUserEntityPtr>& meetingUsers);
    void changeInternelGroupWithCompanyName(const QString& companyName, bool internal);
    // ids: those the server added.
    void updateSessionAndSendMsgByIds(const QStringList& ids, const QList<MTUserEntityPtr>& meetingUsers);
    void changeUIBySession(const MTSessionEntityPtr& session);
    void addTaxGroupMembers(const MTGroupEntityPtr& group);
    // Modes 4 and 5 at OK.
    void startOrJoinMeeting();

    // ---- managers ----
    // The current managers other than the user become the picked entries.
    void setUpDefaultManagers();
    void saveManagers(const MTGroupEntityPtr& group);
    void updateManager(const MTGroupEntityPtr& group);

    // ---- forwarding ----
    void beginForwardMsgs();
    // A new record, newUnique, for the forwarded file of the stored record; the file is copied
    // into another chat's folder.
    static void copyFileByUnique(const VLFileEntityPtr& record, const QString& newUnique, const MTMessageEntityPtr& source,
                                 const MTSessionEntityPtr& session);
    // The file id of one forwarded copy: 32 lower-case hex digits and "-new", different for
    // every copy, also within one millisecond.
    static QString newFileUnique();
    // The forward's rewrites of a message's content for its type (files excepted): none
    // when the forward must stop, with the refusal text.
    struct Rewrite {
        QString content;
        QString text;
        quint64 contentType = 0;
        QString refusal;
    };
    static Rewrite rewriteContent(const MTMessageEntity& source, const QString& content);

    // The session of a user (type 1) or group (type 2), taken from the session module or made
    // and saved. A new session's row is written on the store's queue, without waiting: the
    // reads queued after it see it.
    static MTSessionEntityPtr sessionOf(const QString& originId, qint32 type);

private:
    QStringList pickedUserIds() const;
    QList<MTUserEntityPtr> pickedUsers() const;
    // The forward once the store's rows are read: stored and files by the messages' index.
    void forwardWithStored(const QList<MTMessageEntityPtr>& messages, const QList<PickerItem>& targets,
                           const QList<MTMessageEntityPtr>& stored, const QList<VLFileEntityPtr>& files);
    void postSucceeded(const QString& sessionId, bool withSingleUser);
    void sendTypeNotice(const MTSessionEntityPtr& session, const QString& text);
};

} // namespace velune
