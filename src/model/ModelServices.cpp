/*
 * Gives the service interfaces their do-nothing defaults and keeps track of which implementation
 * is in force. Each service has a process-wide slot holding a built-in default object and a
 * pointer to an installed one. The accessors return the installed object if there is one,
 * otherwise the default, so callers get a usable reference before anything is installed. The
 * default group naming itself goes back through the accessors, so it picks up whichever user
 * directory is installed at that moment.
 */
#include "model/ModelServices.h"

#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"

#include <atomic>

namespace velune {

MTUserEntityPtr UserDirectory::getOriginEntityWithOriginID(const QString&) const { return {}; }
MTUserEntityPtr UserDirectory::getLocalAllUserByOriginID(const QString&) const { return {}; }
MTUserEntityPtr UserDirectory::getTempUserByImId(const QString&) const { return {}; }
QString UserDirectory::getTempUserNameByObjId(const QString&) const { return {}; }
void UserDirectory::getTempUserNameForImid(const QString&) {}
// Forwards to the one-argument virtual, so a subclass overriding just that one is still reached
// from here. Such a subclass needs a using-declaration if this overload is to stay visible through
// its own type.
void UserDirectory::getTempUserNameForImid(const QString& imId, std::function<void()>) { getTempUserNameForImid(imId); }
QString UserDirectory::getRobotNameByImid(const QString&) const { return {}; }
QString UserDirectory::getRobotIconByImid(const QString&) const { return {}; }

MTGroupEntityPtr GroupDirectory::getOriginEntityWithOriginID(const QString&) const { return {}; }
QString GroupDirectory::groupMemberNicknameByGroupId(const QString&, const MTUserEntity&) const { return {}; }
QString GroupDirectory::groupDisplayName(const MTGroupEntityPtr& group) const
{
    if (!group)
        return QString();
    // This exact text is the marker for a group without a name of its own; other stored names,
    // even an empty one, are returned unchanged.
    if (group->name() != QLatin1String("default_group_name"))
        return group->name();
    // Unnamed: after up to four members the roster knows.
    QStringList names;
    for (const QString& id : group->groupUserIds()) {
        // Members that are unknown or have an empty name are skipped without counting towards the
        // four. With six ids of which the second is unknown, the names come from ids 1, 3, 4 and
        // 5.
        if (const auto user = ModelServices::users().getLocalAllUserByOriginID(id); user && !user->showName().isEmpty())
            names << user->showName();
        if (names.size() == 4)
            break;
    }
    // With no user directory installed, no member resolves and the generic group title is used.
    return names.isEmpty() ? QStringLiteral("群聊") : names.join(QStringLiteral("、"));
}

MTSessionEntityPtr SessionDirectory::getSessionBySessionID(const QString&) const { return {}; }
MTSessionEntityPtr SessionDirectory::addSessionFromOriginEntity(const QString&, bool) { return {}; }
QStringList SessionDirectory::getShieldSessionIDs() const { return {}; }

void ModelStore::updateSessions(const QList<MTSessionEntityPtr>&) {}
void ModelStore::insertMessages(const QList<MTMessageEntityPtr>&) {}
VLFileEntityPtr ModelStore::getFileInfoWithFileid(const QString&) const { return {}; }

QString ChatResources::getSandboxPathByText(const QString&) const { return {}; }
QString ChatResources::videoPathWithKey(const QString&, const QString&) const { return {}; }
void ChatResources::loadImageWithURL(const QString&, const QString&, int) {}
QString ChatResources::cUserType() const { return {}; }
QString ChatResources::htmlPrePath() const { return {}; }

namespace {
// Pairs a default object with a replaceable pointer. The slot doesn't own the installed object and
// never deletes it.
template <typename T>
struct Slot {
    T fallback;
    std::atomic<T*> installed{nullptr};
    // The acquire load pairs with the release store in set, so a thread that sees the pointer also
    // sees the object as it was built before installation. This covers the pointer alone: calls on
    // the object need their own locking, and a reference handed out earlier still refers to the
    // old object after a swap.
    T& get() { T* p = installed.load(std::memory_order_acquire); return p ? *p : fallback; }
    void set(T* p) { installed.store(p, std::memory_order_release); }
};
Slot<UserDirectory> g_users;
Slot<GroupDirectory> g_groups;
Slot<SessionDirectory> g_sessions;
Slot<ModelStore> g_store;
Slot<ChatResources> g_chat;
} // namespace

UserDirectory& ModelServices::users() { return g_users.get(); }
GroupDirectory& ModelServices::groups() { return g_groups.get(); }
SessionDirectory& ModelServices::sessions() { return g_sessions.get(); }
ModelStore& ModelServices::store() { return g_store.get(); }
ChatResources& ModelServices::chat() { return g_chat.get(); }
void ModelServices::setUsers(UserDirectory* p) { g_users.set(p); }
void ModelServices::setGroups(GroupDirectory* p) { g_groups.set(p); }
void ModelServices::setSessions(SessionDirectory* p) { g_sessions.set(p); }
void ModelServices::setStore(ModelStore* p) { g_store.set(p); }
void ModelServices::setChat(ChatResources* p) { g_chat.set(p); }

} // namespace velune
