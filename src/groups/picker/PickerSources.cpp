/*
 * Connects the picker's data sources to the client's user, department, company, session and group
 * modules. Each source asks its module at the moment it is called, so nothing is cached here. The
 * group search is the one asynchronous source: it copies names on the calling thread, matches them
 * on a serial queue and delivers the result on the main queue.
 */
#include "groups/picker/GKAddChatGroupModel.h"

#include "contacts/VLDepartmentManager.h"
#include "core/GKSundriesCenter.h"
#include "core/MainQueue.h"
#include "groups/GroupTexts.h"
#include "groups/MTGroupModule.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "sessions/MTSessionModule.h"
#include "web/UserData.h"

namespace velune {

namespace {

// What the group search looks at, copied on the main thread so that the match can run on the
// search's own queue without touching shared entities.
struct GroupSnapshot {
    MTGroupEntityPtr group;
    QString name;
    QStringList memberNames;
};

void searchGroupsOnQueue(const QString& text, std::function<void(QList<MTGroupEntityPtr>)> done)
{
    QList<GroupSnapshot> snapshot;
    const VLUserModule& users = VLUserModule::shareInstance();
    for (const auto& g : MTGroupModule::shareInsatnce().getAllOriginEntity()) {
        // A group that still has the default name gets an empty one here, so it can be found only
        // through its members.
        GroupSnapshot s{g, g->name() == grouptexts::kDefaultGroupName ? QString() : g->name().toLower(), {}};
        // Members the local store can't resolve add no name, so a search can't find the group
        // through them.
        for (const QString& id : g->groupUserIds())
            if (const auto u = users.getLocalAllUserByOriginID(id))
                s.memberNames << u->realName().toLower();
        snapshot.append(std::move(s));
    }
    // The task owns its copies of the text, the names and the callback, since this function has
    // returned by the time it runs. The group pointers are only passed along there, never read.
    GKSundriesCenter::instance().pushTaskToSerialQueue([text, snapshot = std::move(snapshot), done = std::move(done)] {
        QList<MTGroupEntityPtr> found;
        for (const GroupSnapshot& s : snapshot) {
            // Names were lowered when copied but text is compared as it comes, so the caller has
            // to pass it in lower case: "Ann" would miss "ann".
            bool hit = !s.name.isEmpty() && s.name.contains(text);
            // Member names are looked at only if the group's name did not match, and the loop ends
            // at the first hit.
            for (qsizetype i = 0; !hit && i < s.memberNames.size(); ++i)
                hit = s.memberNames.at(i).contains(text);
            if (hit)
                found.append(s.group);
        }
        MainQueue::async([done, found] { done(found); });
    });
}

} // namespace

PickerSources PickerSources::client()
{
    PickerSources s;
    s.myUser = [] { return VLUserModule::shareInstance().myUserEntity(); };
    s.friends = [] { return VLUserModule::shareInstance().getAllFriends(); };
    s.allUsers = [] { return VLUserModule::shareInstance().getAllMaintanceUsers(); };
    s.rosterUser = [](const QString& id) { return VLUserModule::shareInstance().getOriginEntityWithOriginID(id); };
    s.tempUser = [](const QString& id) { return VLTempUserModule::shareInstance().getTempUserByImId(id); };
    s.workUsers = [](const QString& departmentId, const QString& companyId) {
        // A missing answer becomes an empty list, so the caller can't tell it from a department
        // without people.
        return VLUserModule::shareInstance().getWorkUsersWithDeptId(departmentId, companyId).value_or(QList<MTUserEntityPtr>());
    };
    s.departments = [] { return VLDepartmentManager::shareInstance().departments(); };
    s.companyList = [] { return UserData::instance().companyList; };
    s.allSessions = [] { return MTSessionModule::shareInstance().allSessions(); };
    s.sessionsOfType = [](qint32 type) { return MTSessionModule::shareInstance().sessionsForSessionType(type); };
    s.searchGroups = searchGroupsOnQueue;
    return s;
}

} // namespace velune
