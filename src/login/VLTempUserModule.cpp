/*
 * Finds users by IM id, first in an in-memory cache and then through a batched request. The
 * lookups answer from the cache where they can and hand the rest to getUserInfoWithImid, which
 * drops robots, ids known to be missing and ids already asked for before it sends batches. After
 * the last batch has answered, the found users enter the cache, go to the store hook and reach the
 * caller. Without a request hook, fetches answer with an empty list.
 */
#include "login/VLTempUserModule.h"

#include "db/MTDatabaseUtil.h"
#include "login/LoginTexts.h"
#include "login/VLUserConfig.h"
#include "model/MTUserEntity.h"

#include <memory>

namespace velune {

VLTempUserModule& VLTempUserModule::shareInstance()
{
    static VLTempUserModule module;
    return module;
}

// The robot and store hooks reach the shared config and the database only when called, not while
// this object is built. The request and company hooks start empty.
VLTempUserModule::VLTempUserModule()
    : m_isRobot([](const QString& id) { return VLUserConfig::sharedInstance().getRobotInfoByImid(id).has_value(); }),
      m_store([](const QList<MTUserEntityPtr>& users) { MTDatabaseUtil::instance().inserTempUsers(users); })
{
}

void VLTempUserModule::setRequest(Request request) { m_request = std::move(request); }
void VLTempUserModule::setIsRobot(std::function<bool(const QString&)> isRobot) { m_isRobot = std::move(isRobot); }
void VLTempUserModule::setIsCompanyAccount(std::function<bool()> isCompany) { m_isCompany = std::move(isCompany); }
void VLTempUserModule::setStore(std::function<void(const QList<MTUserEntityPtr>&)> store) { m_store = std::move(store); }

void VLTempUserModule::addTempUser(const MTUserEntityPtr& user)
{
    if (user)
        m_allTempUsers.insert(user->ID(), user);
}

MTUserEntityPtr VLTempUserModule::getTempUserByImId(const QString& imId) const
{
    return m_allTempUsers.value(imId);
}

QString VLTempUserModule::getTempUserNameByObjId(const QString& imId) const
{
    const auto user = m_allTempUsers.value(imId);
    return user ? user->realName() : QString();
}

bool VLTempUserModule::isRobotByImid(const QString& imId) const
{
    return m_isRobot && m_isRobot(imId);
}

QList<MTUserEntityPtr> VLTempUserModule::getTempEntityArray(const QJsonArray& records)
{
    QList<MTUserEntityPtr> users;
    for (const auto& record : records)
        users << MTUserEntity::dicWithTempUserToUserEntity(record.toObject());
    return users;
}

// The prefix is removed after the join, so user_12,user_34 becomes 12,34. With 1001 ids the steps
// start at 0, 500 and 1000 and give batches of 500, 500 and 1, as mid stops at the end of the
// list.
QStringList VLTempUserModule::batchParameters(const QStringList& imIds)
{
    QStringList batches;
    for (qsizetype i = 0; i < imIds.size(); i += kBatchSize)
        batches << imIds.mid(i, kBatchSize).join(QLatin1Char(',')).remove(QStringLiteral("user_"));
    return batches;
}

// completion gets only the users this call fetched, so skipped ids are absent from its list, and
// its failed flag is false even when no reply was delivered.
void VLTempUserModule::getUserInfoWithImid(const QStringList& imIds, ListCompletion completion)
{
    auto finish = [&completion](QList<MTUserEntityPtr> users) {
        if (completion)
            completion(std::move(users), false);
    };
    // An id whose answer is on its way is not asked again: that answer adds the user.
    QStringList ids;
    for (const auto& id : imIds) {
        if (!isRobotByImid(id) && !m_notFoundUserIds.contains(id) && !m_inFlight.contains(id) && !ids.contains(id))
            ids << id;
    }
    if (ids.isEmpty() || !m_request)
        return finish({});

    struct Fetch {
        int pending = 0;
        QList<MTUserEntityPtr> users;
        ListCompletion completion;
    };
    auto fetch = std::make_shared<Fetch>();
    fetch->completion = std::move(completion);
    QList<QStringList> batches;
    for (qsizetype i = 0; i < ids.size(); i += kBatchSize)
        batches << ids.mid(i, kBatchSize);
    // Set in full before the first request, in case a reply comes from inside m_request. With 1200
    // ids there are 3 batches, and completion runs at the third reply.
    fetch->pending = int(batches.size());
    const bool company = m_isCompany && m_isCompany();

    // All batches are marked before the first is sent, so a lookup started during an early reply
    // does not ask again for ids of a later batch.
    for (const auto& id : ids)
        m_inFlight.insert(id);
    for (const auto& batch : batches) {
        const QString param = batch.join(QLatin1Char(',')).remove(QStringLiteral("user_"));
        m_request(param, [this, fetch, batch, ids, company](std::optional<QJsonObject> reply) {
            for (const auto& id : batch)
                m_inFlight.remove(id);
            // Only the JSON string true counts as success. A failed or undelivered reply adds
            // nothing to m_notFoundUserIds, so those ids can be asked for again.
            if (reply && reply->value("result").toString() == QLatin1String("true")) {
                const QJsonArray list = reply->value("userList").toArray();
                if (!list.isEmpty()) {
                    const QList<MTUserEntityPtr> found = getTempEntityArray(list);
                    fetch->users << found;
                    // An answer without some of the ids says the centre does not know them.
                    QSet<QString> returned;
                    // The ids went out bare, so user_12 and 12 must count as the same id here.
                    const auto bare = [](QString id) { return id.remove(QStringLiteral("user_")); };
                    for (const auto& user : found)
                        returned.insert(bare(user->ID()));
                    for (const auto& id : batch)
                        if (!returned.contains(bare(id)) && !m_notFoundUserIds.contains(id))
                            m_notFoundUserIds << id;
                } else {
                    for (const auto& id : batch) {
                        if (!m_notFoundUserIds.contains(id))
                            m_notFoundUserIds << id;
                    }
                    // The placeholder lets later lookups find a user for the id. It stays out of
                    // fetch->users, so it is neither stored nor handed to completion, and a
                    // fetched user with the same id replaces it in the cache.
                    if (company) {
                        for (const auto& id : ids) {
                            if (m_allTempUsers.contains(id))
                                continue;
                            auto placeholder = MTUserEntity::create();
                            placeholder->setID(id);
                            placeholder->setRealName(LoginTexts::tempUserPlaceholderName);
                            addTempUser(placeholder);
                        }
                    }
                }
            }
            // Failed replies count down too, so one bad batch does not hold back the users of the
            // others. The request hook has to answer once per call for this to end at zero.
            if (--fetch->pending > 0)
                return;
            if (!fetch->users.isEmpty()) {
                for (const auto& user : fetch->users)
                    addTempUser(user);
                if (m_store)
                    m_store(fetch->users);
            }
            if (fetch->completion)
                fetch->completion(fetch->users, false);
        });
    }
}

void VLTempUserModule::getTempUsersForImids(const QStringList& imIds, MapCompletion completion)
{
    QHash<QString, MTUserEntityPtr> found;
    QStringList missing;
    for (const auto& id : imIds) {
        if (const auto user = m_allTempUsers.value(id))
            found.insert(id, user);
        else if (!isRobotByImid(id))
            missing << id;
    }
    auto done = [completion](QHash<QString, MTUserEntityPtr> map) {
        if (completion)
            completion(std::move(map), false);
    };
    if (missing.isEmpty())
        return done(found);
    QString single;
    if (imIds.size() == 1) {
        // One fetch per id at a time; a repeat while it runs answers from the cache.
        single = missing.first();
        if (m_queryingArray.contains(single))
            return done(found);
        m_queryingArray << single;
    }
    // The callback can run before this call returns, when filtering leaves nothing to ask. That is
    // why single enters m_queryingArray first: the removal below then finds it.
    getUserInfoWithImid(missing, [this, found, single, done](QList<MTUserEntityPtr> users, bool) mutable {
        for (const auto& user : users) {
            found.insert(user->ID(), user);
            m_queryingArray.removeAll(user->ID());
        }
        // A fetch that did not find the user must not bar it for the rest of the process.
        if (!single.isEmpty())
            m_queryingArray.removeAll(single);
        done(found);
    });
}

void VLTempUserModule::getTempUserForImid(const QString& imId, MapCompletion completion)
{
    getTempUsersForImids(QStringList{imId}, std::move(completion));
}

void VLTempUserModule::getTempUserNameForImids(const QStringList& imIds, NameCompletion completion)
{
    QHash<QString, QString> names;
    QStringList missing;
    for (const auto& id : imIds) {
        const auto user = m_allTempUsers.value(id);
        // A cached user with an empty name counts as missing and is fetched again, unlike in
        // getTempUsersForImids.
        if (user && !user->realName().isEmpty())
            names.insert(id, user->realName());
        else if (!isRobotByImid(id))
            missing << id;
    }
    if (missing.isEmpty()) {
        if (completion)
            completion(names, false);
        return;
    }
    getUserInfoWithImid(missing, [names, completion](QList<MTUserEntityPtr> users, bool) mutable {
        for (const auto& user : users)
            names.insert(user->ID(), user->realName());
        if (completion)
            completion(names, false);
    });
}

void VLTempUserModule::getTempUserNameForImid(const QString& imId, NameCompletion completion)
{
    getTempUserNameForImids(QStringList{imId}, std::move(completion));
}

QList<MTUserEntityPtr> VLTempUserModule::getTempUsersForLocalWirhImids(const QStringList& imIds)
{
    QList<MTUserEntityPtr> cached;
    QStringList missing;
    for (const auto& id : imIds) {
        if (const auto user = m_allTempUsers.value(id))
            cached << user;
        else if (!isRobotByImid(id))
            missing << id;
    }
    // Fetched users are there for a later call; the returned list holds only what was cached on
    // entry, in the order asked for.
    if (!missing.isEmpty())
        getTempUsersForImids(missing, {});
    return cached;
}

void VLTempUserModule::getTempUserNameForImids(const QStringList& imIds)
{
    getTempUserNameForImids(imIds, NameCompletion());
}

// Dropping the not-found ids lets them be asked for again. The in-flight and querying marks stay,
// as the running requests clear their own, and a reply that arrives later still fills the cache.
void VLTempUserModule::clearAllTempUser()
{
    m_allTempUsers.clear();
    m_notFoundUserIds.clear();
}

} // namespace velune
