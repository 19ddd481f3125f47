// The store's groups and the nicknames their members chose.

#include "db/MTDatabaseUtil.h"

#include "core/Logging.h"
#include "core/MainQueue.h"
#include "db/StoreTables.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "model/SmallRecords.h"

#include <thread>

namespace velune {

namespace mj = modeljson;

namespace {

// The values are matched to GroupRow by position, so their order here has to follow the order of
// its fields. A field added in the middle there would shift the ones after it.
rows::GroupRow rowFromGroup(const MTGroupEntity& g)
{
    return rows::GroupRow{g.ID(),           g.name(),         g.avatar(),    g.groupCreatorId(),
                          int(g.groupType()), g.groupVersion(), g.isShield(), g.getMemberList()};
}

// Null groups are dropped, so a list of nothing but nulls comes out empty; the background writers
// test for that after the conversion.
QList<rows::GroupRow> rowsFromGroups(const QList<MTGroupEntityPtr>& groups)
{
    QList<rows::GroupRow> list;
    for (const auto& g : groups)
        if (g)
            list << rowFromGroup(*g);
    return list;
}

} // namespace

MTGroupEntityPtr MTDatabaseUtil::groupFromResult(const rows::GroupRow& row)
{
    // A row with a null groupId makes no group, and callers leave it out of their lists.
    if (row.groupId.isNull())
        return nullptr;
    // Members are stored as one comma-separated text. Empty parts are skipped, so "a,,b," gives a
    // and b, and an empty text gives no members instead of one with an empty id.
    auto group = MTGroupEntity::initWithGroupID(row.groupId, quint64(row.groupType), row.name, row.avatar,
                                                row.creatorId, row.shieldStatus,
                                                row.memberlist.split(u',', Qt::SkipEmptyParts), row.version);
    group->updateAvatarMarks();
    return group;
}

// Waits for the rows, then builds the groups once the database call is over. Without an open store
// the result is an empty list.
QList<MTGroupEntityPtr> MTDatabaseUtil::queryGroups(MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    QList<rows::GroupRow> list;
    inDatabase([&](DbConnection& db) { list = rows::allGroups(db); });
    QList<MTGroupEntityPtr> groups;
    for (const auto& row : list)
        if (auto g = groupFromResult(row))
            groups << g;
    return groups;
}

void MTDatabaseUtil::queryGroupsInBackground(std::function<void(QList<MTGroupEntityPtr>)> done)
{
    readThenDeliver<QList<rows::GroupRow>>(
        [](DbConnection& db) { return rows::allGroups(db); },
        [done = std::move(done)](const QList<rows::GroupRow>& list) {
            // The groups are built in the delivery step, so the read on the database queue handles
            // plain rows only.
            QList<MTGroupEntityPtr> groups;
            for (const auto& row : list)
                if (auto g = groupFromResult(row))
                    groups << g;
            if (done)
                done(groups);
        });
}

// Waits for the write but passes no result on. insertGroupsInBackground does not wait, and logs a
// failure.
void MTDatabaseUtil::insertGroups(const QList<MTGroupEntityPtr>& groups, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    QList<rows::GroupRow> list = rowsFromGroups(groups);
    inDatabase([&](DbConnection& db) { rows::insertGroups(db, list); });
}

void MTDatabaseUtil::insertGroupsInBackground(const QList<MTGroupEntityPtr>& groups)
{
    // Turned into rows before anything is queued, so later changes to the entities are not part of
    // this write.
    QList<rows::GroupRow> list = rowsFromGroups(groups);
    if (list.isEmpty())
        return;
    // Rows are written one by one, each wrapped in a list of one because rows::insertGroups takes
    // a list.
    writeRowsInBackground(
        std::move(list), [](DbConnection& db, const rows::GroupRow& row) { return rows::insertGroups(db, {row}); },
        [](bool written) {
            if (!written)
                Log::warn(QStringLiteral("store: new groups not written"));
        },
        DbQueue::Undo::OwnChanges); // a row is written in two statements
}

void MTDatabaseUtil::updateGroups(const QList<MTGroupEntityPtr>& groups, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    QList<rows::GroupRow> list = rowsFromGroups(groups);
    inDatabase([&](DbConnection& db) { rows::updateGroups(db, list); });
}

void MTDatabaseUtil::deleteGroup(const QString& groupId, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    inDatabase([&](DbConnection& db) { rows::deleteGroup(db, groupId); });
}

void MTDatabaseUtil::updateGroupsInBackground(const QList<MTGroupEntityPtr>& groups)
{
    // As with new groups, the state of the entities at this moment is what gets written, and an
    // empty list queues nothing.
    QList<rows::GroupRow> list = rowsFromGroups(groups);
    if (list.isEmpty())
        return;
    writeRowsInBackground(
        std::move(list), [](DbConnection& db, const rows::GroupRow& row) { return rows::updateGroups(db, {row}); },
        [](bool written) {
            // The log is the only sign of a failure; the caller is not told, and the groups in
            // memory stay as they are.
            if (!written)
                Log::warn(QStringLiteral("store: changed groups not written"));
        },
        DbQueue::Undo::OwnChanges);
}

void MTDatabaseUtil::deleteGroupInBackground(const QString& groupId)
{
    // A list of one id lets the deletion use the same writer as the group rows. The id is captured
    // a second time for the log message.
    writeRowsInBackground(
        QList<QString>{groupId}, [](DbConnection& db, const QString& id) { return rows::deleteGroup(db, id); },
        [groupId](bool deleted) {
            if (!deleted)
                Log::warn(QStringLiteral("store: group %1 not deleted").arg(groupId));
        });
}

// Stores the nicknames that members use in one group. completion runs on the database queue, so a
// receiver that touches entities or widgets has to move to the main thread itself. A null groupId
// returns without calling it.
void MTDatabaseUtil::insertGroupMembersNickName(const QVariantList& nicknames, const QString& groupId,
                                                std::function<void(bool)> completion)
{
    if (groupId.isNull())
        return;
    // The items become plain pairs on the caller's thread, leaving only the insert for the queue.
    QList<std::pair<QString, QString>> entries;
    for (const auto& item : nicknames) {
        const QJsonObject dic = QJsonObject::fromVariantMap(item.toMap());
        entries.append({mj::text(dic, QStringLiteral("imid")), mj::text(dic, QStringLiteral("nickName"))});
    }
    // Without waiting: completion follows on the database queue.
    const auto queue = currentQueue();
    if (queue)
        queue->inDatabaseAsync([groupId, entries, completion](DbConnection& db) {
            const bool ok = rows::insertMemberNicknames(db, groupId, entries);
            if (completion)
                completion(ok);
        });
    // The opposite case of the branch above, so completion is called from one of the two places
    // and not from both. Here it runs on the caller's thread.
    if (!queue && completion)
        completion(false);
}

void MTDatabaseUtil::getMemersNickWithGroup(const QString& groupId, std::function<void(QVariantMap)> completion)
{
    // Read on the queue's turn: the recent list asks while it draws, at login behind the
    // colleagues' rows.
    readThenDeliver<QVariantMap>([groupId](DbConnection& db) { return rows::memberNicknames(db, groupId); },
                                 std::move(completion));
}

// Blocking version of getMemersNickWithGroup: the map is filled in the database call and stays
// empty if the store is not open.
QVariantMap MTDatabaseUtil::getMembersNicknameWithGroup(const QString& groupId, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    QVariantMap nicknames;
    inDatabase([&](DbConnection& db) { nicknames = rows::memberNicknames(db, groupId); });
    return nicknames;
}

QString MTDatabaseUtil::getMemberNicknameWithImid(const QString& imid, const QString& groupId,
                                                  MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    // This value remains only if the database call does not run; otherwise it is replaced by
    // whatever the look-up gives.
    QString nickname = QStringLiteral("");
    inDatabase([&](DbConnection& db) { nickname = rows::memberNickname(db, imid, groupId); });
    return nickname;
}

void MTDatabaseUtil::insertGroupMembersNickNameUpdate(const QString& time, const QString& groupId)
{
    // isEmpty() is also true for a null text, so neither an empty time nor an empty group id
    // reaches the table.
    if (time.isEmpty() || groupId.isEmpty())
        return;
    if (const auto queue = currentQueue())
        queue->inDatabaseAsync([groupId, time](DbConnection& db) { rows::setMemberNicknameTime(db, groupId, time); });
}

void MTDatabaseUtil::getGroupUsersNickTimeWithGroupid(const QString& groupId, std::function<void(QString)> completion)
{
    // The time stays text all the way, in the form insertGroupMembersNickNameUpdate stored it;
    // nothing here parses it.
    readThenDeliver<QString>([groupId](DbConnection& db) { return rows::memberNicknameTime(db, groupId); },
                             std::move(completion), QStringLiteral("0"));
}

} // namespace velune
