#pragma once

#include "im/ImError.h"
#include "model/ModelServices.h"

#include <QJsonObject>
#include <QStringList>

#include <functional>
#include <optional>

namespace velune {

// How the server answered a group change (4/1031): a transport error, or its result code with
// the members after the change. Only code 0 is an acceptance.
struct GroupEditResult {
    std::optional<ImError> error;
    qint64 resultCode = -1;
    QStringList members;
    // The transport error's text; empty for a refusal.
    QString errorText;
    bool accepted() const { return !error && resultCode == 0; }
};
using GroupEditCompletion = std::function<void(const GroupEditResult& result)>;
// ok, or the text that tells the user why nothing changed.
using GroupChangeDone = std::function<void(bool ok, const QString& failure)>;

// The group changes this client makes and the notices that tell the other members: renaming,
// adding and removing members, quitting, dismissing. A change the server refuses changes
// nothing here and reports its reason. Groups of the web-managed kinds (3, 4, 5) change over
// the business back end, the others over IM. Main thread.
class GroupChangeActions {
public:
    enum NoticeType { MembersRemoved = 0, MembersAdded = 1, NameChanged = 2, Dismissed = 3, MemberQuit = 4 };

    // The change-member request with a JSON command (none: no attached data; an empty object
    // with plainAdd: attached empty text). The change type follows the command.
    static void sendEdit(const QString& groupId, const QStringList& memberIds, const std::optional<QJsonObject>& command,
                         GroupEditCompletion completion, bool emptyAttach = false);
    // The delete request (the user's own id as sender).
    static void sendRemove(const QString& groupId, const QStringList& memberIds, GroupEditCompletion completion);

    // A group-change notice (content type 11) into the group's chat; for types 0 to 2 it also
    // becomes the session's last message.
    static MTMessageEntityPtr sendGroupNotice(const MTSessionEntityPtr& session, NoticeType type,
                                              const QStringList& users, const QString& newName,
                                              std::function<void(bool sent)> done);
    // The notice content, as it travels before the send manager adds the sender's name.
    static QJsonObject noticeContent(NoticeType type, const QStringList& users, const QString& newName);

    // A new name of 1 to 15 characters, different from the current one.
    static void renameGroup(const MTGroupEntityPtr& group, const QString& newName, GroupChangeDone done);
    static void addMembers(const MTGroupEntityPtr& group, const QStringList& ids, GroupChangeDone done);
    // Removing the owner makes the user owner first; removed managers leave the manager list.
    static void removeMembers(const MTGroupEntityPtr& group, const QStringList& ids, GroupChangeDone done);
    static void quitGroup(const MTGroupEntityPtr& group, GroupChangeDone done);
    static void dismissGroup(const MTGroupEntityPtr& group, GroupChangeDone done);
    // The group leaves this client: store, database, session and its per-session data.
    static void cleanUpAfterLeaving(const MTGroupEntityPtr& group, bool dismissed);

    // A line this client sent into a group's chat after the server took it: sent, stored, and
    // the session's last message.
    static void recordSentLine(const MTMessageEntityPtr& sent, const MTSessionEntityPtr& session);

    // Shows a refusal over the main window.
    static void showRefusal(const QString& text);
};

} // namespace velune
