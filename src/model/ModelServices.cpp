#include "model/ModelServices.h"

#include <atomic>

namespace velune {

MTUserEntityPtr UserDirectory::getOriginEntityWithOriginID(const QString&) const { return {}; }
MTUserEntityPtr UserDirectory::getLocalAllUserByOriginID(const QString&) const { return {}; }
MTUserEntityPtr UserDirectory::getTempUserByImId(const QString&) const { return {}; }
QString UserDirectory::getTempUserNameByObjId(const QString&) const { return {}; }
void UserDirectory::getTempUserNameForImid(const QString&) {}
QString UserDirectory::getRobotNameByImid(const QString&) const { return {}; }
QString UserDirectory::getRobotIconByImid(const QString&) const { return {}; }

MTGroupEntityPtr GroupDirectory::getOriginEntityWithOriginID(const QString&) const { return {}; }
QString GroupDirectory::groupMemberNicknameByGroupId(const QString&, const MTUserEntity&) const { return {}; }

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
template <typename T>
struct Slot {
    T fallback;
    std::atomic<T*> installed{nullptr};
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
