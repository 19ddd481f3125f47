/*
 * Keeps the roster in memory, one map of users per company and one for friends, and answers
 * look-ups from those maps. When the client's user state becomes 0 it reads the stored roster back
 * and asks the server for friends and colleagues. Replies become entities, get their remarks from
 * the store and are then merged into the maps; only after that is the reply's marker saved, to go
 * out with the next request. Roster answers carry the epoch they were asked under, and
 * clearAllUser raises it, so answers from before a clear are dropped. The maps have no lock here,
 * so work given to other threads builds entities and leaves the maps alone.
 */
#include "login/VLUserModule.h"

#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "db/MTDatabaseUtil.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserConfig.h"
#include "model/JsonFields.h"
#include "model/MTUserEntity.h"
#include "web/ReplyJson.h"

#include <QSet>

#include <algorithm>
#include <thread>
#include <utility>
#include <vector>

namespace velune {

namespace {
constexpr qsizetype kRecordsPerThread = 2500;
constexpr qsizetype kParseThreads = 4;
} // namespace

VLUserModule& VLUserModule::shareInstance()
{
    static VLUserModule module(VLTempUserModule::shareInstance(), &VLUserConfig::sharedInstance());
    return module;
}

// A null robots is allowed: the robot look-ups then find nothing. The account provider, requests,
// markers and remark sync may be unset as well, so each is tested before it is called.
VLUserModule::VLUserModule(VLTempUserModule& tempUsers, VLUserConfig* robots)
    : m_tempUsers(tempUsers), m_robots(robots),
      m_userState([] { return GKClientState::shareInstance().userState(); }),
      m_ownImId([] { return GKClientState::shareInstance().userID(); })
{
    registObserveClientState();
}

void VLUserModule::setRequests(RosterRequests requests) { m_requests = std::move(requests); }
void VLUserModule::setMarkers(RosterMarkers markers) { m_markers = std::move(markers); }

void VLUserModule::observeValueForKeyPath(const QString& keyPath, const QVariant& newValue, const QVariant&)
{
    // A value that does not convert to a number also reads as 0 here. Both steps answer later and
    // in either order; loadStoredRoster copes with a reply that was merged before the stored rows
    // arrive.
    if (keyPath == QLatin1String("userState") && newValue.toULongLong() == 0) {
        p_loadLocalUserData();
        allUserReq();
    }
}

QString VLUserModule::markerText(const QString& name) const
{
    // No getter, no stored marker and the stored text "null" all end as an empty, non-null string,
    // so the request carries "" in each of these cases.
    const QString value = m_markers.get ? m_markers.get(name) : QString();
    return (value.isNull() || value == QLatin1String("null")) ? QStringLiteral("") : value;
}

// The marker is read under "friend", the same key getFriends saves it under; companyParams and
// getWorkUsers share the company id in the same way. Changing a key on one side only would make
// the request lose its marker.
QVariantMap VLUserModule::friendsParams(const RosterAccount& account) const
{
    return {{"c_uid", account.cUserId}, {"dateStr", markerText(QStringLiteral("friend"))}, {"other", "1"}};
}

QVariantMap VLUserModule::companyParams(const QVariantMap& company) const
{
    const QString id = company.value("companyId").toString();
    return {{"employeeId", company.value("employeeId")}, {"companyId", id}, {"updateTime", markerText(id)}};
}

// Asks for the friends and every company, and posts kLoginUsersLoaded once each of them has ended,
// whether it succeeded or failed. Without a user id nothing is asked and nothing is posted.
void VLUserModule::getUsersWithLoginPage()
{
    const RosterAccount account = m_account ? m_account() : RosterAccount();
    if (account.cUserId.isEmpty())
        return;
    // The friends are the extra one: an account with two companies waits for 3 endings. A company
    // without an id is included in the size, so it has to be counted below too.
    m_expected = int(account.companyList.size()) + 1;
    // Each call counts its own replies; a later call does not mix with an earlier one.
    auto finished = std::make_shared<int>(0);
    const int expected = m_expected;
    // Passed as both success and failure, so one failed list does not hold up the notification.
    // After clearAllUser neither is called any more, so a round cut short that way stays silent.
    auto one = [this, finished, expected] {
        ++*finished;
        if (*finished == expected)
            isAllComplete(*finished);
    };
    getFriends(friendsParams(account), one, one);
    for (const auto& entry : account.companyList) {
        const QVariantMap company = entry.toMap();
        if (company.value("companyId").toString().isEmpty()) {
            // No request goes out for this company, so its ending is counted at once; a bare
            // continue would leave the count one short for good.
            one();
            continue;
        }
        getWorkUsers(companyParams(company), one, one);
    }
}

void VLUserModule::isAllComplete(int finished)
{
    // m_expected belongs to the latest call. An earlier round that expected 3 posts nothing if a
    // later one has set it to 2 meanwhile.
    if (finished == m_expected)
        NotificationHelp::postNotification(kLoginUsersLoaded);
}

void VLUserModule::allUserReq()
{
    if (m_remarkSync)
        m_remarkSync();
    const RosterAccount account = m_account ? m_account() : RosterAccount();
    if (!account.cUserId.isEmpty()) {
        // Run by each list that succeeds, so the first one already raises the bit; it does not
        // mean that all lists are in. The OR keeps bit 0x01 of the stored roster: 0x01 becomes
        // 0x03.
        auto raise = [] {
            auto& state = GKClientState::shareInstance();
            state.setDataState(state.dataState() | 0x02);
        };
        getFriends(friendsParams(account), raise, [] {});
        for (const auto& entry : account.companyList) {
            const QVariantMap company = entry.toMap();
            if (!company.value("companyId").toString().isEmpty())
                getWorkUsers(companyParams(company), raise, [] {});
        }
    }
    // Outside the user id check: the stored temporary users are loaded even when there is nothing
    // to ask the server for.
    MTDatabaseUtil::instance().getTempUsersInBackground([this, epoch = m_epoch](const QList<MTUserEntityPtr>& users) {
        if (epoch != m_epoch)
            return;
        for (const auto& user : users)
            m_tempUsers.addTempUser(user);
    });
}

// Ends in success or failure, except when the epoch has moved on: then neither is called. Success
// also covers a reply with nothing to merge.
void VLUserModule::getFriends(const QVariantMap& params, std::function<void()> success, std::function<void()> failure)
{
    if (!m_requests.friends)
        return failure();
    m_requests.friends(params, [this, epoch = m_epoch, success, failure](std::optional<RosterReply> reply) {
        if (epoch != m_epoch)
            return; // asked for a session that has ended
        // Only the text "true" counts. A JSON boolean true gives an empty string from toString and
        // is treated as a failure.
        if (!reply || reply->object.value("result").toString() != QLatin1String("true"))
            return failure();
        const QString marker = reply->object.value("dateStr").toString();
        const QJsonArray list = reply->object.value("buddyList").toArray();
        // The saved marker is left as it is, so the next request repeats the same one.
        if (marker.isEmpty() || list.isEmpty())
            return success();
        // The remarks are read on the store's queue; the friends join once they carry them.
        MTDatabaseUtil::instance().setAllUserRemarkInBackground(
            getFriendEntityArray(list), [this, epoch, marker, success](const QList<MTUserEntityPtr>& users) {
                // Checked a second time because a clear can fall between the reply and the store's
                // answer; merging then would put the old session's friends into the new maps.
                if (epoch != m_epoch)
                    return;
                addMaintainOriginEntities(users);
                MTDatabaseUtil::instance().inserFriends(users, [](bool) {});
                // Saved after the merge and behind the epoch check, so a reply dropped on the way
                // does not move the marker past changes that were not applied.
                if (m_markers.set)
                    m_markers.set(QStringLiteral("friend"), marker);
                NotificationCenter::defaultCenter().post(QStringLiteral("Notification_chatting_refreshUI"));
                NotificationCenter::defaultCenter().post(QStringLiteral("Notification_addressBook_refreshData"));
                success();
            });
    });
}

// Works as getFriends does, in three stages: the reply is checked here, work turns its records
// into entities and rows, and done writes and merges them. Only work is meant for another thread;
// it touches nothing but its own captures and parsed.
void VLUserModule::getWorkUsers(const QVariantMap& params, std::function<void()> success, std::function<void()> failure)
{
    if (!m_requests.colleagues)
        return failure();
    const QString asked = params.value("companyId").toString();
    m_requests.colleagues(params, [this, epoch = m_epoch, asked, success, failure](std::optional<RosterReply> reply) {
        if (epoch != m_epoch)
            return;
        const QJsonObject& object = reply ? reply->object : QJsonObject();
        if (!reply || object.value("result").toString() != QLatin1String("true"))
            return failure();
        // The reply names its company; it is the one the request carried.
        QString company = object.value("companyId").toVariant().toString();
        // toVariant lets the id come as text or as a number. The rows, the map and the marker all
        // use the id settled here, so it must be fixed before any of them.
        if (company.isEmpty())
            company = asked;
        const QString marker = object.value("updataTime").toString();
        // The records come from the parsed reply, or from Qt's values of a small one.
        const std::shared_ptr<const ReplyList> records = reply->userList;
        // The list is built only when there are no parsed records; from here on exactly one of the
        // two sources holds the data.
        const QJsonArray list = records ? QJsonArray() : object.value("userList").toArray();
        const qsizetype count = records ? records->size() : list.size();
        if (company.isEmpty() || marker.isEmpty() || count == 0)
            return success();
        // Thousands of records: they become entities off the main thread.
        struct Parsed {
            QList<MTUserEntityPtr> users;
            QList<MTUserEntityPtr> withAvatar;
            QList<rows::UserRow> rows; // what the store writes of them
        };
        auto parsed = std::make_shared<Parsed>();
        // The captures are written as records = records and list = list to drop the const of the
        // originals. A plain copy capture would stay const, and the lambda could not release them
        // at its end.
        auto work = [records = records, list = list, count, parsed]() mutable {
            // A large company's records are split over a few threads; the order stays the reply's.
            const qsizetype parts = std::clamp<qsizetype>(count / kRecordsPerThread, 1, kParseThreads);
            QList<QList<MTUserEntityPtr>> users(parts);
            QList<QList<bool>> avatars(parts);
            QList<QList<rows::UserRow>> rows(parts);
            // Each part writes only its own slot of the three outer lists, so no lock is needed.
            // Those lists are sized beforehand and must not be copied while the threads run:
            // operator[] on a shared QList detaches, which would be a race.
            const auto convert = [&](qsizetype part) {
                // Multiplying before dividing leaves no gap or overlap and spreads the remainder:
                // 10007 records in 4 parts are cut at 2501, 5003, 7505 and 10007.
                const qsizetype from = count * part / parts;
                const qsizetype to = count * (part + 1) / parts;
                users[part].reserve(to - from);
                avatars[part].reserve(to - from);
                for (qsizetype i = from; i < to; ++i) {
                    bool hasAvatar = false;
                    if (records)
                        records->read(i, [&](const JsonFields& record) {
                            users[part] << MTUserEntity::userCenterRecordToEntity(record, &hasAvatar);
                        });
                    else
                        users[part] << MTUserEntity::userCenterRecordToEntity(list.at(i).toObject(), &hasAvatar);
                    // The flags stay index for index with the users, and the joining loop below
                    // relies on it. read must therefore hand over exactly one record per call.
                    avatars[part] << hasAvatar;
                }
                // The store's rows too: the write, which the IM login waits behind, starts sooner.
                rows[part] = MTDatabaseUtil::colleagueRows(users[part]);
            };
            std::vector<std::thread> helpers;
            // Starts at 1 because the calling thread converts part 0 itself; with a single part no
            // thread is started.
            for (qsizetype part = 1; part < parts; ++part)
                helpers.emplace_back(convert, part);
            convert(0);
            // convert holds references to locals of this lambda, so every helper has to end before
            // the results are used and before the lambda returns.
            for (auto& helper : helpers)
                helper.join();
            // The parsed reply is let go here, off the main thread.
            records.reset();
            list = {};
            parsed->users.reserve(count);
            parsed->rows.reserve(count);
            // Joining by part number, not by which thread finished first, is what keeps the
            // reply's order.
            for (qsizetype part = 0; part < parts; ++part) {
                for (qsizetype i = 0; i < users[part].size(); ++i) {
                    parsed->users << users[part][i];
                    if (avatars[part][i])
                        parsed->withAvatar << users[part][i];
                }
                parsed->rows << std::move(rows[part]);
            }
        };
        // Applies one finished reply. It moves the lists out of parsed, so it can run only once.
        auto done = [this, epoch, parsed, company, marker, success] {
            if (epoch != m_epoch)
                return;
            for (const auto& user : parsed->withAvatar)
                MTUserEntity::showAvatarInSession(*user);
            auto& store = MTDatabaseUtil::instance();
            // Thousands of rows, made on the other thread: the main thread does not wait for
            // them. Before the IM login the stored roster is read back once it completes; the rows
            // just written are handed to it.
            const bool readBackComes = m_userState && m_userState() != 0;
            store.insertAllUserInBackground(std::move(parsed->rows), company, readBackComes);
            // The remarks are read on the store's queue, behind that write; the colleagues join
            // once they carry them, in the order the replies came.
            store.setAllUserRemarkInBackground(
                std::move(parsed->users), [this, epoch, company, marker, success](const QList<MTUserEntityPtr>& users) {
                    if (epoch != m_epoch)
                        return;
                    addMaintainOriginEntities(users, company);
                    if (m_markers.set)
                        m_markers.set(company, marker);
                    success();
                });
        };
        // Without a background runner both stages run right here, one reply after the other, so no
        // ticket is needed.
        if (!m_requests.background) {
            work();
            return done();
        }
        // Companies are made in parallel; the replies of one company are applied in the order
        // they came.
        const quint64 ticket = m_companyOrder[company].issued++;
        m_requests.background(std::move(work), [this, epoch, company, ticket, done = std::move(done)]() mutable {
            if (epoch != m_epoch)
                return;
            auto& order = m_companyOrder[company];
            order.ready.emplace(ticket, std::move(done));
            // Suppose replies 0 and 1 of a company are at work and 1 finishes first: it waits in
            // ready, as next is still 0. When 0 finishes, the loop runs 0, then 1, and leaves next
            // at 2. Otherwise older records could overwrite newer ones.
            while (!order.ready.empty() && order.ready.begin()->first == order.next) {
                auto next = std::move(order.ready.begin()->second);
                // The entry is taken out and next moved on before the call, so the queue is
                // already in order while the reply is being applied.
                order.ready.erase(order.ready.begin());
                ++order.next;
                next();
            }
        });
    });
}

// Hands back the provider it replaces, so a caller can restore it later.
std::function<RosterAccount()> VLUserModule::setAccountProvider(std::function<RosterAccount()> account)
{
    return std::exchange(m_account, std::move(account));
}
void VLUserModule::setUserState(std::function<quint64()> userState) { m_userState = std::move(userState); }
void VLUserModule::setOwnImId(std::function<QString()> imId) { m_ownImId = std::move(imId); }

QList<MTUserEntityPtr> VLUserModule::getFriendEntityArray(const QJsonArray& records)
{
    QList<MTUserEntityPtr> users;
    // A record that is not an object is converted as an empty one; should the result have no id,
    // addMaintainOriginEntities passes over it.
    for (const auto& record : records)
        users << MTUserEntity::dicWithUserCenterToFriendEntity(record.toObject());
    return users;
}

QList<MTUserEntityPtr> VLUserModule::getUserEntityArray(const QJsonArray& records)
{
    QList<MTUserEntityPtr> users;
    for (const auto& record : records)
        users << MTUserEntity::dicWithUserCenterToUserEntity(record.toObject());
    return users;
}

// Merges into the map and does not replace it: a user missing from the list stays, and leaves only
// through a status that says so. An empty companyId means the friends.
void VLUserModule::addMaintainOriginEntities(const QList<MTUserEntityPtr>& users, const QString& companyId)
{
    const bool friends = companyId.isEmpty();
    // operator[] creates the map even for an empty list. From then on
    // getAllMaintanceUserWithCompany gives an empty list for this company instead of nullopt.
    auto& map = m_allUsers[friends ? kFriendsKey : companyId];
    // Friends end with status 2, colleagues leave with status 1.
    const qint64 gone = friends ? 2 : 1;
    constexpr qsizetype kReleaseElsewhere = 1000;
    QList<MTUserEntityPtr> replaced;
    for (const auto& user : users) {
        if (!user || user->ID().isEmpty())
            continue;
        if (user->status() == gone) {
            map.remove(user->ID());
            continue;
        }
        // A replaced user's key goes with it: the key kept would hold the older user's text,
        // and with it that user's share of the heap, after the user itself is gone.
        const auto it = map.find(user->ID());
        if (it != map.end()) {
            replaced << std::move(it.value());
            // Qt's insert on a key already present swaps the value and keeps the old key, so the
            // entry is erased first. When both keys share one buffer there is nothing to free and
            // the erase is spared.
            if (it.key().constData() != user->ID().constData())
                map.erase(it);
        }
        map.insert(user->ID(), user);
    }
    // A roster read back replaces thousands of users: they are let go off the main thread.
    if (replaced.size() >= kReleaseElsewhere)
        std::thread([replaced = std::move(replaced)]() mutable { replaced.clear(); }).detach();
}

// Here the given lists win over users already in the maps, unlike in loadStoredRoster.
void VLUserModule::mergeStoredLists(const QList<MTUserList>& lists)
{
    for (const auto& list : lists)
        addMaintainOriginEntities(list.contacts, list.cid);
}

void VLUserModule::p_loadLocalUserData()
{
    loadStoredRoster([] {
        auto& state = GKClientState::shareInstance();
        // Raised only after the stored users are merged, so whoever sees bit 0x01 finds them in
        // the maps.
        state.setDataState(state.dataState() | 0x01);
    });
}

// Reads the store back like p_loadLocalUserData but leaves the data state alone.
void VLUserModule::updateCache() { loadStoredRoster({}); }

void VLUserModule::loadStoredRoster(std::function<void()> loaded)
{
    // Read on the store's queue. A user already here came later than the row read (a reply
    // applied meanwhile) and stays; only the remark, which has no other way here, is taken.
    MTDatabaseUtil::instance().queryUsersInBackground(
        [this, epoch = m_epoch, loaded = std::move(loaded)](const QList<MTUserList>& lists) {
            if (epoch != m_epoch)
                return;
            for (const auto& list : lists) {
                // Looked up anew for each list, because the merge at the end of the pass may
                // insert a map and invalidate the iterator. An end iterator means no map yet, and
                // all of the list's users count as added.
                const auto known = m_allUsers.constFind(list.cid.isEmpty() ? kFriendsKey : list.cid);
                QList<MTUserEntityPtr> added;
                for (const auto& user : list.contacts) {
                    // A null user also gives null here; it goes into added and is skipped by the
                    // merge.
                    const MTUserEntityPtr here =
                        user && known != m_allUsers.cend() ? known->value(user->ID()) : MTUserEntityPtr();
                    if (!here) {
                        added << user;
                        continue;
                    }
                    // Changed on the entity itself, so everyone who already holds this user sees
                    // the new remark.
                    here->setRemarkName(user->remarkName());
                    here->setPyRemark(user->pyRemark());
                    here->setSimpPy(user->simpPy());
                }
                addMaintainOriginEntities(added, list.cid);
            }
            if (loaded)
                loaded();
        });
}

// Must run when a session ends. Dropping the company order restarts tickets at 0, which works only
// together with the raised epoch: a late reply with an old ticket is turned away before it reaches
// the new queue.
void VLUserModule::clearAllUser()
{
    ++m_epoch;
    m_allUsers.clear();
    m_companyOrder.clear();
}

// A company account has just its own company; other accounts give the ids of their list, in its
// order and without the empty ones.
QStringList VLUserModule::companyIds(const RosterAccount& account) const
{
    if (account.isCompanyAccount())
        return account.companyId.isEmpty() ? QStringList() : QStringList{account.companyId};
    QStringList ids;
    for (const auto& entry : account.companyList) {
        const QString id = entry.toMap().value(QStringLiteral("companyId")).toString();
        if (!id.isEmpty())
            ids << id;
    }
    return ids;
}

MTUserEntityPtr VLUserModule::getUserByImId(const QString& imId, const QString& companyId) const
{
    // value does not create a missing map, so asking for an unknown company gives null and leaves
    // the roster unchanged.
    return m_allUsers.value(companyId.isEmpty() ? kFriendsKey : companyId).value(imId);
}

// Friends come before colleagues: someone who is both is returned as the friend entity, which may
// differ from the company's.
MTUserEntityPtr VLUserModule::getOriginEntityWithOriginID(const QString& imId) const
{
    if (auto user = m_allUsers.value(kFriendsKey).value(imId))
        return user;
    return isColleagueByOriginID(imId);
}

MTUserEntityPtr VLUserModule::isColleagueByOriginID(const QString& imId) const
{
    const RosterAccount account = m_account ? m_account() : RosterAccount();
    QVariantList list = account.companyList;
    for (const auto& entry : list) {
        const QString id = entry.toMap().value(QStringLiteral("companyId")).toString();
        if (id.isEmpty())
            continue;
        // The first company in the account's list that knows the id decides which entity is
        // returned.
        if (auto user = m_allUsers.value(id).value(imId))
            return user;
    }
    return nullptr;
}

MTUserEntityPtr VLUserModule::robotEntity(const QString& imId) const
{
    if (!m_robots)
        return nullptr;
    const QString name = m_robots->getRobotNameByImid(imId);
    // Null means the id is not a robot; an empty but non-null name still gives an entity.
    if (name.isNull())
        return nullptr;
    // Made anew on each call and not put into the maps, so changes to it are not seen by the next
    // look-up.
    auto robot = MTUserEntity::create();
    robot->setID(imId);
    robot->setEmpname(name);
    robot->setRealName(name);
    robot->setPyRealName(name);
    robot->setAvatar(m_robots->getRobotIconByImid(imId));
    robot->setGender(0);
    robot->setStatus(1);
    robot->setIsRobot(true);
    return robot;
}

// Goes from the roster to the temporary users and then to the robots, so a robot entity is built
// only for an id that neither of the others knows.
MTUserEntityPtr VLUserModule::getLocalAllUserByOriginID(const QString& imId) const
{
    if (auto user = getOriginEntityWithOriginID(imId))
        return user;
    if (auto user = m_tempUsers.getTempUserByImId(imId))
        return user;
    return robotEntity(imId);
}

// Same order as getLocalAllUserByOriginID, but a robot comes back as its name and image in the
// second field, with a null user, and only when quaryRobot is set.
RosterLookup VLUserModule::getOriginEntityWithOriginID(const QString& imId, bool quaryRobot) const
{
    if (auto user = getOriginEntityWithOriginID(imId))
        return {user, std::nullopt};
    if (auto user = m_tempUsers.getTempUserByImId(imId))
        return {user, std::nullopt};
    if (quaryRobot && m_robots)
        return {nullptr, m_robots->getRobotInfoByImid(imId)};
    return {};
}

void VLUserModule::getOriginEntityWithOriginIDsFromRemoteCompletion(
    const QStringList& imIds, std::function<void(QList<MTUserEntityPtr>, bool failed)> completion)
{
    if (!completion)
        completion = [](QList<MTUserEntityPtr>, bool) {};
    // Nothing is looked up for an empty list or while the user state is not 0; completion then
    // runs before this method returns.
    if (imIds.isEmpty() || (m_userState && m_userState() != 0))
        return completion({}, false);
    m_tempUsers.getTempUsersForImids(imIds, [imIds, completion](QHash<QString, MTUserEntityPtr> found, bool) {
        QList<MTUserEntityPtr> users;
        for (const auto& id : imIds) {
            // The result follows the order of imIds. Unknown ids are left out, so it can be
            // shorter than the request and must not be matched to it by index.
            if (const auto user = found.value(id))
                users << user;
        }
        completion(users, false);
    });
}

MTUserEntityPtr VLUserModule::myUserEntity() const
{
    const QString imId = m_ownImId ? m_ownImId() : QString();
    // The roster's own entry is preferred. Only when it has none is an entity put together from
    // the account, fresh on each call and not kept.
    if (auto user = getOriginEntityWithOriginID(imId))
        return user;
    const RosterAccount account = m_account ? m_account() : RosterAccount();
    auto me = MTUserEntity::create();
    me->setID(imId);
    me->setAvatar(account.cPhoto);
    me->setRealName(account.cRealName);
    me->setTel(account.cMobile);
    me->setUserId(account.cUserId);
    me->setStatus(1);
    const QString sex = account.cEmpSex;
    // "M" gives 0, "W" and "F" give 1, and anything else, an empty text included, gives -1.
    me->setGender(sex == QLatin1String("M") ? 0 : (sex == QLatin1String("W") || sex == QLatin1String("F")) ? 1 : -1);
    return me;
}

std::optional<QList<MTUserEntityPtr>> VLUserModule::getAllMaintanceUserWithCompany(const QString& companyId) const
{
    const QString key = companyId.isEmpty() ? kFriendsKey : companyId;
    const auto it = m_allUsers.constFind(key);
    // Tells a company with no map yet, nullopt, from one whose map is merely empty, an empty list.
    if (it == m_allUsers.constEnd())
        return std::nullopt;
    return it->values();
}

QList<MTUserEntityPtr> VLUserModule::getAllFriends() const
{
    return m_allUsers.value(kFriendsKey).values();
}

// Copying Qt's maps shares their data until one side changes, so this is cheap, and later merges
// do not alter the snapshot's maps. The user entities are still the same objects as in the roster.
RosterSnapshot VLUserModule::rosterSnapshot() const
{
    RosterSnapshot s;
    s.friends = m_allUsers.value(kFriendsKey);
    const RosterAccount account = m_account ? m_account() : RosterAccount();
    for (const auto& company : companyIds(account))
        s.companies << m_allUsers.value(company);
    return s;
}

// Colleagues are merged across companies, but not with the friends. For an id among the friends
// and in companies A and B, the result holds the friend entity and one colleague entity: A's when
// firstCompanyWins is true, otherwise B's.
QList<MTUserEntityPtr> RosterSnapshot::users(bool firstCompanyWins) const
{
    QList<MTUserEntityPtr> result = friends.values();
    if (companies.size() == 1) {
        // One company: nothing to merge.
        result.reserve(result.size() + companies.first().size());
        for (const auto& user : companies.first())
            result << user;
        return result;
    }
    QHash<QString, MTUserEntityPtr> colleagues;
    // The hash has no useful order, so the place where an id was first seen is kept here. A later
    // company's entity that wins takes over that earlier place.
    QStringList order;
    for (const auto& map : companies) {
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (!colleagues.contains(it.key()))
                order << it.key();
            else if (firstCompanyWins)
                continue;
            colleagues.insert(it.key(), it.value());
        }
    }
    result.reserve(result.size() + order.size());
    for (const auto& id : order)
        result << colleagues.value(id);
    return result;
}

// Unlike users, this lists an id once even when it is both a friend and a colleague.
QStringList RosterSnapshot::ids() const
{
    // Each map is keyed by its users' ids.
    QStringList ids = friends.keys();
    QSet<QString> seen(ids.cbegin(), ids.cend());
    for (const auto& map : companies)
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            if (!seen.contains(it.key())) {
                seen.insert(it.key());
                ids << it.key();
            }
    return ids;
}

QList<MTUserEntityPtr> VLUserModule::getAllOriginEntity() const
{
    return rosterSnapshot().users(true);
}

QList<MTUserEntityPtr> VLUserModule::getAllMaintanceUsers() const
{
    return rosterSnapshot().users(false);
}

QStringList VLUserModule::getAllUserId() const
{
    return rosterSnapshot().ids();
}

// Gives one entry per company that has the user, as the entity may differ between them. A company
// account is looked up only in its own company.
QList<UserCompanyInfo> VLUserModule::getUserCompanyInfoWithUserId(const QString& imId) const
{
    const RosterAccount account = m_account ? m_account() : RosterAccount();
    QList<UserCompanyInfo> result;
    if (account.isCompanyAccount()) {
        if (auto user = m_allUsers.value(account.companyId).value(imId))
            result << UserCompanyInfo{account.cCompanyName, user};
        return result;
    }
    for (const auto& entry : account.companyList) {
        const QVariantMap company = entry.toMap();
        if (auto user = m_allUsers.value(company.value("companyId").toString()).value(imId))
            result << UserCompanyInfo{company.value("companyName").toString(), user};
    }
    return result;
}

QVariantList VLUserModule::getUserCompanyListWithUserId(const QString& imId) const
{
    const RosterAccount account = m_account ? m_account() : RosterAccount();
    QVariantList result;
    if (account.isCompanyAccount()) {
        if (m_allUsers.value(account.companyId).contains(imId))
            result << QVariantMap{{"companyId", account.companyId}, {"companyName", account.cCompanyName}};
        return result;
    }
    for (const auto& entry : account.companyList) {
        const QString id = entry.toMap().value("companyId").toString();
        // The account's list entry is returned whole, with whatever fields it has; the company
        // account above gives just the id and the name.
        if (!id.isEmpty() && m_allUsers.value(id).contains(imId))
            result << entry;
    }
    return result;
}

// nullopt means no company was named; a company that is not loaded gives an empty list.
std::optional<QList<MTUserEntityPtr>> VLUserModule::getWorkUsersWithDeptId(const QString& deptId,
                                                                          const QString& companyId) const
{
    if (companyId.isEmpty())
        return std::nullopt;
    QList<MTUserEntityPtr> result;
    const auto map = m_allUsers.value(companyId);
    // A departmentId of "12,30" puts the user in both departments. An empty one splits into a
    // single empty text, so an empty deptId finds the users without a department.
    for (const auto& user : map) {
        // Whole ids only: department 12 is not department 112.
        if (user->departmentId().split(QLatin1Char(',')).contains(deptId))
            result << user;
    }
    return result;
}

// Groups the whole company in one pass, where calling getWorkUsersWithDeptId for each department
// would go through all users every time. Users without a department are under the empty key.
QHash<QString, QList<MTUserEntityPtr>> VLUserModule::getWorkUsersByDeptId(const QString& companyId) const
{
    QHash<QString, QList<MTUserEntityPtr>> byDepartment;
    if (companyId.isEmpty())
        return byDepartment;
    const auto map = m_allUsers.value(companyId);
    for (const auto& user : map) {
        const QStringList ids = user->departmentId().split(QLatin1Char(','));
        // indexOf gives the first position, so with "12,30,12" the last entry is skipped: it is at
        // 2, but 12 is first found at 0.
        for (qsizetype i = 0; i < ids.size(); ++i)
            if (ids.indexOf(ids[i]) == i) // once per user, as the single look-up finds it
                byDepartment[ids[i]] << user;
    }
    return byDepartment;
}

} // namespace velune
