/*
 * Moves friends, colleagues, temporary users and remarks between the store's tables and
 * MTUserEntity objects. Writes first turn entities into plain rows, which closures carry onto the
 * database queue; reads fetch rows on that queue and mostly build entities after leaving it. A
 * company's colleagues can be written in steps, so code that touches their table calls
 * DbQueue::finishSteps() first, unless it can take a handover. A handover is the list of users a
 * running write will leave in the table, kept per company under m_handoverMutex and given out
 * once. Blocking calls take a MainThreadWait::Site; their background counterparts report through a
 * callback.
 */
#include "db/MTDatabaseUtil.h"

#include "core/MainQueue.h"
#include "db/StoreTables.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "model/SmallRecords.h"
#include "model/Spelling.h"

#include <QSet>

#include <thread>

namespace velune {

namespace mj = modeljson;

namespace {

// Above this many users one read of the remark table beats a look-up each.
constexpr qsizetype kRemarkLookupsAtMost = 64;
// How long the colleagues' write holds the store's queue at a time: a call from the main
// thread waits no longer than this behind it.
constexpr std::chrono::milliseconds kColleagueStep{4};

// The literal word "null" counts as no text here, so it cannot end up inside the search text that
// applyRemarks and setAllUserRemark put together. The result is never a null QString.
QString orEmpty(const QString& s)
{
    return s.isNull() || s == QLatin1String("null") ? QStringLiteral("") : s;
}

// Copies the fields the tables keep. Remark name, remark spelling and simpPy are not among them:
// remarks have rows of their own, and simpPy is made again when a user is read back.
rows::UserRow rowFromUser(const MTUserEntity& u)
{
    rows::UserRow row;
    row.ID = u.ID();
    row.cType = u.cType();
    row.realName = u.realName();
    row.pyRealName = u.pyRealName();
    row.avatar = u.avatar();
    row.departmentName = u.departmentName();
    row.departmentId = u.departmentId();
    row.email = u.email();
    row.gender = int(u.gender());
    row.position = u.position();
    row.tel = u.tel();
    row.empname = u.empname();
    row.pyname = u.pyname();
    row.signature = u.signature();
    row.eId = u.eId();
    row.userId = u.userId();
    row.fId = u.fId();
    row.status = int(u.status());
    return row;
}

// Null pointers are skipped, so the result can be shorter than users and positions in the two
// lists need not match.
QList<rows::UserRow> rowsFromUsers(const QList<MTUserEntityPtr>& users)
{
    QList<rows::UserRow> list;
    for (const auto& u : users)
        if (u)
            list << rowFromUser(*u);
    return list;
}

// One copy of each text that many colleagues repeat (their department, its id, the title,
// the company, a default picture): the large company's 20,000 colleagues share about 1,300
// departments.
class SharedTexts {
public:
    // The first row to bring a text puts it in the set, and later equal texts are replaced by that
    // copy. With three rows of "Sales", the first is inserted and the other two let go of their
    // own buffers and point to the first one's.
    void share(QString& text, bool own)
    {
        // QString compares null and "" as equal, so sharing them through the set could turn one
        // into the other. Leaving them out keeps a NULL column distinct from an empty one.
        if (text.isEmpty())
            return;
        const auto it = m_texts.constFind(text);
        if (it != m_texts.cend()) {
            text = *it;
        } else {
            // Detaching has to come before the insert: the set and the rows that follow then refer
            // to the new buffer and not to the one the source entity holds.
            if (own)
                text.detach();
            m_texts.insert(text);
        }
    }

    // The texts of a colleague's row that many rows repeat. own: the row's texts become copies
    // of their own instead of sharing the buffers of the rows they came from.
    void shareRow(rows::UserRow& row, bool own = false)
    {
        for (QString* text : {&row.departmentName, &row.departmentId, &row.position, &row.eId, &row.avatar, &row.signature})
            share(*text, own);
        // These texts seldom repeat, so they skip the set and are only copied. Empty ones are
        // passed over, which also leaves a null text null.
        if (own)
            for (QString* text : {&row.ID, &row.realName, &row.pyRealName, &row.email, &row.tel, &row.empname,
                                  &row.pyname, &row.userId, &row.fId})
                if (!text->isEmpty())
                    text->detach();
    }

private:
    // Needed only while a list is being worked through. QString counts its references, so the rows
    // keep the shared buffers after the set is gone.
    QSet<QString> m_texts;
};

} // namespace

// ---- users ----

MTUserEntityPtr MTDatabaseUtil::userFromResult(const rows::UserRow& row)
{
    // Only a null ID is refused; an empty one still makes a user. Callers have to test the pointer
    // before adding it to a list. The row's cType, fId and status are not carried over here.
    if (row.ID.isNull())
        return nullptr;
    auto u = MTUserEntity::create();
    u->setID(row.ID);
    u->setRealName(row.realName);
    u->setPyRealName(row.pyRealName);
    u->setAvatar(row.avatar);
    u->setDepartmentName(row.departmentName);
    u->setDepartmentId(row.departmentId);
    u->setEmail(row.email);
    u->setGender(row.gender);
    u->setTel(row.tel);
    u->setEmpname(row.empname);
    u->setPyname(row.pyname);
    u->setSignature(row.signature);
    u->setPosition(row.position);
    u->setUserId(row.userId);
    u->setEId(row.eId);
    u->buildSimpPy();
    return u;
}

// Counterpart of userFromResult for the friends' table. It carries fId and cType but no
// department, position or signature, and has no check of the ID, so each row gives a user.
MTUserEntityPtr MTDatabaseUtil::dicWithDBFriendToUserEntity(const rows::UserRow& row)
{
    auto u = MTUserEntity::create();
    u->setID(row.ID);
    u->setRealName(row.realName);
    u->setAvatar(row.avatar);
    u->setEmail(row.email);
    u->setTel(row.tel);
    u->setGender(row.gender);
    u->setPyRealName(row.pyRealName);
    u->setUserId(row.userId);
    u->setFId(row.fId);
    u->setCType(row.cType);
    u->buildSimpPy();
    return u;
}

// Fills just six fields, without spelling or simpPy, and like the friends' version gives a user
// even for a null ID.
MTUserEntityPtr MTDatabaseUtil::tempUserFromResult(const rows::UserRow& row)
{
    auto u = MTUserEntity::create();
    u->setID(row.ID);
    u->setRealName(row.realName);
    u->setAvatar(row.avatar);
    u->setTel(row.tel);
    u->setGender(row.gender);
    u->setUserId(row.userId);
    return u;
}

// The rows are made on the caller's thread before queueing, so later changes to the entities do
// not reach this write. completion runs on the database queue once the write is done, or at once
// on the caller's thread with false if there is no queue.
void MTDatabaseUtil::inserFriends(const QList<MTUserEntityPtr>& users, std::function<void(bool)> completion)
{
    // Without waiting: what reads the table later is queued behind the write.
    const auto queue = currentQueue();
    if (!queue) {
        if (completion)
            completion(false);
        return;
    }
    queue->inDatabaseAsync([list = rowsFromUsers(users), completion = std::move(completion)](DbConnection& db) {
        const bool ok = rows::insertFriends(db, list);
        if (completion)
            completion(ok);
    });
}

// Waits for the read. The entities are built after the database call returns, so the queue is held
// for the rows alone; without an open store the list stays empty.
QList<MTUserEntityPtr> MTDatabaseUtil::getAllFriends(MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    QList<rows::UserRow> list;
    inDatabase([&](DbConnection& db) { list = rows::allFriends(db); });
    QList<MTUserEntityPtr> users;
    for (const auto& row : list)
        users << dicWithDBFriendToUserEntity(row);
    return users;
}

// Blocking write of a company's colleagues. completion runs inside the database call, before this
// method returns. With a null companyId it is not called at all.
void MTDatabaseUtil::insertAllUser(const QList<MTUserEntityPtr>& users, const QString& companyId,
                                   std::function<void(bool)> completion, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    if (companyId.isNull())
        return;
    const auto list = rowsFromUsers(users);
    const bool open = inDatabase([&](DbConnection& db) {
        // Both steps must precede the insert. An unfinished stepped write would otherwise put its
        // older rows in after these, and a handover left from it would give readers the older
        // list.
        DbQueue::finishSteps();
        dropHandovers(tables::contactsTable(companyId));
        const bool ok = rows::insertColleagues(db, companyId, list);
        if (completion)
            completion(ok);
    });
    // The closure reports the result when it runs; this covers the case where the store is not
    // open and it did not.
    if (!open && completion)
        completion(false);
}

QList<rows::UserRow> MTDatabaseUtil::colleagueRows(const QList<MTUserEntityPtr>& users)
{
    // The rows, and the users read back from them, outlive the users they are made of: texts of
    // their own, made after those users, let the older users' heap go back whole once they go.
    QList<rows::UserRow> list = rowsFromUsers(users);
    // One set serves the whole list, since the repeats are between rows and not within one.
    SharedTexts shared;
    for (auto& row : list)
        shared.shareRow(row, true);
    return list;
}

void MTDatabaseUtil::insertAllUserInBackground(const QList<MTUserEntityPtr>& users, const QString& companyId,
                                               bool handOver)
{
    if (!companyId.isNull())
        insertAllUserInBackground(rowsFromUsers(users), companyId, handOver);
}

// Queues one job that finishes any earlier stepped write, drops outdated handovers, prepares the
// new write, offers its users to readers if asked to, and then starts the steps. The caller gets
// no result: a null companyId or a missing queue ends the call silently.
void MTDatabaseUtil::insertAllUserInBackground(QList<rows::UserRow> rows, const QString& companyId, bool handOver)
{
    if (companyId.isNull())
        return;
    auto queue = currentQueue();
    if (!queue)
        return;
    // The job takes a raw pointer to run its steps on, because a shared_ptr inside it would make
    // the queue own itself while the job is pending. The weak pointer goes into the handover, to
    // tell later which queue the list belongs to.
    DbQueue* on = queue.get();
    queue->inDatabaseAsync([this, on, list = std::move(rows), companyId, handOver, weak = std::weak_ptr(queue)](
                               DbConnection& db) {
        // An earlier write in parts reaches the table first.
        DbQueue::finishSteps();
        const QString table = tables::contactsTable(companyId);
        dropHandovers(table);
        auto write = std::make_shared<rows::ColleagueWrite>(db, companyId, list);
        if (handOver && write->clashFree()) {
            // The users a read-back would make, made on another thread while the rows are written.
            std::promise<QList<MTUserEntityPtr>> making;
            // Registered before the thread starts and before the first part is written. A reader
            // that gets its turn between two parts can take this list, waiting for the thread if
            // need be, instead of finishing the write and reading the table back.
            setHandover(companyId, weak, making.get_future().share());
            // The thread owns the promise and its own handle on the rows and does not capture
            // this, so it does not depend on the MTDatabaseUtil object.
            std::thread([making = std::move(making), list]() mutable { making.set_value(usersAsStored(list)); })
                .detach();
        }
        // Thousands of rows hold the queue for a while: they go in parts, and the store's other
        // calls run between them. Whoever reads or writes the table finishes the parts first.
        on->inDatabaseInSteps([this, write, table](DbConnection& db) {
            // A caller blocked on the queue (the GUI thread, mostly) waits for a short part only.
            if (write->writeNext(db, kColleagueStep, &DbQueue::callerWaiting))
                return true;
            // Reached when no parts remain. If the table did not get everything, the handover
            // promises users that a read would not find, so it is withdrawn and later reads go to
            // the table. A reader that already took the list keeps it.
            if (!write->wholeTable())
                dropHandovers(table);
            return false;
        });
    });
}

QList<MTUserEntityPtr> MTDatabaseUtil::usersAsStored(const QList<rows::UserRow>& written)
{
    // What the table gives back: a NULL for a null text, "" for an empty one, UTF-8 in between;
    // the rows of leavers (status 1) are not written.
    const auto stored = [](QString& text) {
        if (text.isNull())
            return;
        // Text that is not valid UTF-16, such as half a surrogate pair, does not survive storage
        // as UTF-8 unchanged, so it makes the same round trip here. Valid text skips the
        // conversion and keeps its buffer.
        if (text.isEmpty())
            text = QStringLiteral("");
        else if (!text.isValidUtf16())
            text = QString::fromUtf8(text.toUtf8());
    };
    SharedTexts shared;
    QList<MTUserEntityPtr> users;
    users.reserve(written.size());
    // Taken by value on purpose: the texts are altered below, while the write on the database
    // queue is still using the same list.
    for (rows::UserRow row : written) {
        if (row.status == 1)
            continue;
        // The fields that userFromResult reads. fId is absent because that method does not carry
        // it over; a text field added there has to be added here too.
        for (QString* text : {&row.ID, &row.realName, &row.pyRealName, &row.avatar, &row.departmentName,
                              &row.departmentId, &row.email, &row.position, &row.tel, &row.empname, &row.pyname,
                              &row.signature, &row.eId, &row.userId})
            stored(*text);
        // Sharing follows the conversion, because converting afterwards would give each row a
        // buffer of its own again.
        shared.shareRow(row);
        if (auto u = userFromResult(row))
            users << u;
    }
    return users;
}

// Replaces an earlier handover for the same company. The queue is stored with the list so that
// takeHandover can refuse it once another queue is in use.
void MTDatabaseUtil::setHandover(const QString& companyId, const std::weak_ptr<DbQueue>& queue,
                                 std::shared_future<QList<MTUserEntityPtr>> users)
{
    std::lock_guard lock(m_handoverMutex);
    m_handovers.insert(companyId, Handover{queue, std::move(users)});
}

// Gives a list out once: the entry is removed as it is taken, so the next read goes to the table.
// Gives nullopt if there is no entry or if it came from another queue.
std::optional<QList<MTUserEntityPtr>> MTDatabaseUtil::takeHandover(const QString& companyId,
                                                                  const std::shared_ptr<DbQueue>& queue)
{
    Handover handover;
    {
        std::lock_guard lock(m_handoverMutex);
        const auto it = m_handovers.find(companyId);
        if (it == m_handovers.end())
            return std::nullopt;
        handover = std::move(*it);
        m_handovers.erase(it);
    }
    // The entry has already been removed by now, so a list that belongs to a different queue is
    // discarded and not kept for another try.
    if (handover.queue.lock() != queue)
        return std::nullopt;
    // May block until the thread started by insertAllUserInBackground has made the users. The
    // mutex is released before this, so other companies' handovers can be set, taken or dropped
    // meanwhile.
    return handover.users.get();
}

// A null table drops every handover. Otherwise the table name is worked out from each company id
// and compared, so if two ids lead to the same table both entries go.
void MTDatabaseUtil::dropHandovers(const QString& table)
{
    std::lock_guard lock(m_handoverMutex);
    if (table.isNull()) {
        m_handovers.clear();
        return;
    }
    // erase() already gives the entry that follows, so the iterator is advanced only when nothing
    // was removed.
    for (auto it = m_handovers.begin(); it != m_handovers.end();) {
        if (tables::contactsTable(it.key()) == table)
            it = m_handovers.erase(it);
        else
            ++it;
    }
}

QList<MTUserEntityPtr> MTDatabaseUtil::getAllUsersWithCompanyId(const QString& companyId, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    QList<MTUserEntityPtr> users;
    if (companyId.isNull())
        return users;
    auto queue = currentQueue();
    if (!queue)
        return users;
    // Stays empty when a handover was taken or when the table could not be read; in both cases
    // users is already the answer.
    std::optional<QList<rows::UserRow>> list;
    queue->inDatabase([&](DbConnection& db) {
        // Asked for inside the database call, so that writes queued earlier have had their turn to
        // set or drop handovers. Taking one also avoids finishSteps(), which would make this
        // caller wait for the rest of the write.
        if (auto handedOver = takeHandover(companyId, queue)) {
            users = std::move(*handedOver);
            return;
        }
        DbQueue::finishSteps();
        list = rows::colleagues(db, companyId);
    });
    if (!list)
        return users;
    // From here on the queue is free again: sharing the texts and building thousands of entities
    // does not delay other database calls.
    SharedTexts shared;
    users.reserve(list->size());
    for (auto& row : *list) {
        shared.shareRow(row);
        if (auto u = userFromResult(row))
            users << u;
    }
    return users;
}

// The friends come first, under a null company id, followed by one list per company in the
// account's order; empty lists are left out. Remarks are not applied here, whereas
// queryUsersInBackground does apply them.
QList<MTUserList> MTDatabaseUtil::queryUsers(MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    QList<MTUserList> lists;
    const auto friends = getAllFriends();
    if (!friends.isEmpty())
        lists << MTUserList{QString(), friends};
    for (const QString& companyId : account().companyIds()) {
        const auto users = getAllUsersWithCompanyId(companyId);
        if (!users.isEmpty())
            lists << MTUserList{companyId, users};
    }
    return lists;
}

namespace {

// The remarks the users have, as setAllUserRemark gives them.
void applyRemarks(const QList<MTUserEntityPtr>& users, const QHash<QString, rows::RemarkRow>& remarks)
{
    // Remarks are looked up by userId and not by ID. Null users and users without a userId are
    // passed over; the others are changed in place, so whoever shares the entities sees the remark
    // too.
    if (remarks.isEmpty())
        return;
    for (const auto& u : users) {
        const auto it = u && !u->userId().isNull() ? remarks.constFind(u->userId()) : remarks.constEnd();
        if (it == remarks.constEnd())
            continue;
        u->setRemarkName(it->remarkName);
        u->setPyRemark(it->pyremark);
        // Adds the remark's initials to the search text behind a tab: "zs" with initials "lw"
        // becomes "zs\tlw", and a null simpPy gives "\tlw". It expects a simpPy without a remark
        // part, as a further call would add the initials again.
        if (!u->pyRemark().isEmpty())
            u->setSimpPy(orEmpty(u->simpPy()) + u'\t' + spelling::initials(u->pyRemark()));
    }
}

// A store without the remark table counts as one without remarks, and no query is made.
QHash<QString, rows::RemarkRow> storedRemarks(DbConnection& db)
{
    return db.tableExists(tables::userRemark) ? rows::allRemarks(db) : QHash<QString, rows::RemarkRow>();
}

} // namespace

// Reads friends, colleagues and remarks in one turn on the database queue, then builds the
// entities and calls done on the main thread. done is not called if the object's lifetime token
// has expired by either stage.
void MTDatabaseUtil::queryUsersInBackground(std::function<void(QList<MTUserList>)> done)
{
    const auto queue = currentQueue();
    if (!queue)
        return deliverOnMain(std::move(done));
    // Either handedOver holds finished users or rows holds what the table gave; the main-thread
    // part picks by handedOver.
    struct Company {
        QString id;
        std::optional<QList<MTUserEntityPtr>> handedOver;
        QList<rows::UserRow> rows;
    };
    // Filled on the database queue and afterwards used only on the main thread. Posting to
    // MainQueue separates the two, so no lock is taken.
    struct Read {
        QList<rows::UserRow> friends;
        QList<Company> companies;
        QHash<QString, rows::RemarkRow> remarks;
    };
    auto read = std::make_shared<Read>();
    // The account's company ids are fixed here on the caller's thread; a change made before the
    // job runs does not affect this read.
    for (const QString& companyId : account().companyIds())
        read->companies << Company{companyId, std::nullopt, {}};
    queue->inDatabaseAsync([this, read, done = std::move(done), weak = std::weak_ptr<DbQueue>(queue),
                            alive = std::weak_ptr<const bool>(m_lifetime)](DbConnection& db) {
        if (!alive.lock())
            return;
        read->friends = rows::allFriends(db);
        DbQueue::finishSteps();
        for (auto& company : read->companies) {
            // A list just written is handed over rather than read back.
            if (const auto own = weak.lock())
                company.handedOver = takeHandover(company.id, own);
            // A failed read counts as an empty list, so that company is left out of the result and
            // the others still arrive.
            if (!company.handedOver)
                company.rows = rows::colleagues(db, company.id).value_or(QList<rows::UserRow>());
        }
        // Read in the same turn as the users, so no other queued write falls between the two.
        read->remarks = storedRemarks(db);
        MainQueue::async([read, done, alive] {
            if (!alive.lock())
                return;
            QList<MTUserList> lists;
            QList<MTUserEntityPtr> friends;
            for (const auto& row : std::as_const(read->friends))
                friends << dicWithDBFriendToUserEntity(row);
            if (!friends.isEmpty())
                lists << MTUserList{QString(), friends};
            for (auto& company : read->companies) {
                QList<MTUserEntityPtr> users;
                if (company.handedOver) {
                    users = std::move(*company.handedOver);
                } else {
                    SharedTexts shared;
                    users.reserve(company.rows.size());
                    for (auto& row : company.rows) {
                        shared.shareRow(row);
                        if (auto u = userFromResult(row))
                            users << u;
                    }
                }
                if (!users.isEmpty())
                    lists << MTUserList{company.id, users};
            }
            for (const auto& list : std::as_const(lists))
                applyRemarks(list.contacts, read->remarks);
            if (done)
                done(lists);
        });
    });
}

// The same entities that came in are changed when the remarks arrive and then passed to done; the
// closure holds them until then. done also runs when there are no remarks.
void MTDatabaseUtil::setAllUserRemarkInBackground(QList<MTUserEntityPtr> users,
                                                  std::function<void(QList<MTUserEntityPtr>)> done)
{
    readThenDeliver<QHash<QString, rows::RemarkRow>>(
        [](DbConnection& db) { return storedRemarks(db); },
        [users = std::move(users), done = std::move(done)](const QHash<QString, rows::RemarkRow>& remarks) {
            applyRemarks(users, remarks);
            if (done)
                done(users);
        });
}

QList<MTUserEntityPtr> MTDatabaseUtil::queryDepartmentsUser(const QString& companyId, const QString& departmentId,
                                                            MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    QList<rows::UserRow> list;
    inDatabase([&](DbConnection& db) {
        // The department query reads the colleagues' table directly, so parts still waiting would
        // be missing from the answer.
        DbQueue::finishSteps();
        list = rows::departmentColleagues(db, companyId, departmentId);
    });
    QList<MTUserEntityPtr> users;
    for (const auto& row : list)
        if (auto u = userFromResult(row))
            users << u;
    return users;
}

// Folds only A to Z: 'A' is 65 and becomes 97, 'a', while a letter such as 'Ä' stays as it is.
// userIdsByDepartment files its entries under these keys, so an id must go through here before it
// is looked up in that hash.
QString MTDatabaseUtil::departmentKey(const QString& departmentId)
{
    QString key = departmentId;
    for (QChar& c : key)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return key;
}

namespace {

QHash<QString, QStringList> userIdsByDepartment(const QList<rows::UserRow>& list)
{
    QHash<QString, QStringList> byDepartment;
    for (const auto& row : list) {
        // Rows without an id make no user; a NULL list matches no department.
        if (row.ID.isNull() || row.departmentId.isNull())
            continue;
        // A set, so that a user is listed once per department even if the field repeats it. ID "7"
        // with "A1,b2,a1" gives the keys a1 and b2, each with "7". Spaces are not trimmed, and an
        // empty field files the user under the key "".
        QSet<QString> keys;
        for (const QString& id : row.departmentId.split(QLatin1Char(',')))
            keys.insert(MTDatabaseUtil::departmentKey(id));
        for (const QString& key : keys)
            byDepartment[key] << row.ID;
    }
    return byDepartment;
}

} // namespace

QHash<QString, QStringList> MTDatabaseUtil::queryUserIdsByDepartment(const QString& companyId,
                                                                     MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    if (companyId.isNull())
        return {};
    std::optional<QList<rows::UserRow>> list;
    inDatabase([&](DbConnection& db) {
        DbQueue::finishSteps();
        list = rows::colleagues(db, companyId);
    });
    // A failed read and an empty table both give an empty hash. The grouping runs after the queue
    // is released, unlike in the background version, which groups within its read.
    return userIdsByDepartment(list.value_or(QList<rows::UserRow>{}));
}

void MTDatabaseUtil::queryUserIdsByDepartmentInBackground(const QString& companyId,
                                                          std::function<void(QHash<QString, QStringList>)> done)
{
    // A null company still goes through readThenDeliver, so done is reached by the same route as a
    // real answer and not from within this call.
    if (companyId.isNull()) {
        readThenDeliver<QHash<QString, QStringList>>([](DbConnection&) { return QHash<QString, QStringList>(); },
                                                     std::move(done));
        return;
    }
    readThenDeliver<QHash<QString, QStringList>>(
        [companyId](DbConnection& db) {
            // The roster's stepped writes first, so the ids are those of the whole roster.
            DbQueue::finishSteps();
            return userIdsByDepartment(rows::colleagues(db, companyId).value_or(QList<rows::UserRow>{}));
        },
        std::move(done));
}

namespace {

// A remark that was stored and has yet to be shown. imid finds the user in memory, while the
// stored row goes by fuid, so both ids of an item matter.
struct AppliedRemark {
    QString imid;
    QString remark;
    QString pymark;
};

// Writes the remarks in order up to the first that fails; gives what was written.
bool writeRemarks(DbConnection& db, const QVariantList& remarks, QList<AppliedRemark>& applied)
{
    db.setShouldCacheStatements(true);
    bool ok = true;
    for (const auto& item : remarks) {
        const QJsonObject dic = QJsonObject::fromVariantMap(item.toMap());
        const QString fuid = mj::text(dic, QStringLiteral("fuid"));
        // A status other than 0 stores the remark, 0 deletes the row for fuid.
        if (mj::integer(dic, QStringLiteral("status")) != 0) {
            const rows::RemarkRow row{fuid, mj::text(dic, QStringLiteral("remark")), mj::text(dic, QStringLiteral("pymark"))};
            ok = rows::insertRemark(db, row);
            if (ok)
                applied << AppliedRemark{mj::text(dic, QStringLiteral("imid")), row.remarkName, row.pyremark};
        } else {
            ok = rows::deleteRemark(db, fuid);
        }
        // Items already handled stay handled. If the second of three fails, applied can hold the
        // first, the third is not tried and the result is false.
        if (!ok)
            break;
    }
    return ok;
}

// The users in memory change on the main thread, not inside the database call.
void showRemarks(const QList<AppliedRemark>& applied)
{
    for (const auto& a : applied) {
        if (auto user = ModelServices::users().getOriginEntityWithOriginID(a.imid)) {
            user->setRemarkName(a.remark);
            user->setPyRemark(a.pymark);
            user->buildSimpPy();
        }
    }
}

} // namespace

// Waits for the write and then updates the users in memory on the calling thread, so it belongs on
// the main thread. Remarks stored before a failure are shown even though the result is false. An
// empty list counts as success.
bool MTDatabaseUtil::inserRemark(const QVariantList& remarks, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    if (remarks.isEmpty())
        return true;
    QList<AppliedRemark> applied;
    bool ok = false;
    inDatabase([&](DbConnection& db) { ok = writeRemarks(db, remarks, applied); });
    showRemarks(applied);
    return ok;
}

void MTDatabaseUtil::inserRemarkInBackground(const QVariantList& remarks, std::function<void(bool)> done)
{
    // Every outcome ends here, so done runs from the main queue, after the users in memory are
    // updated, and not inside the call itself.
    const auto finish = [done = std::move(done)](bool ok, const QList<AppliedRemark>& applied) {
        MainQueue::async([done, ok, applied] {
            showRemarks(applied);
            if (done)
                done(ok);
        });
    };
    const auto queue = currentQueue();
    if (remarks.isEmpty() || !queue) {
        // One expression covers both early exits: nothing to write gives true, a missing queue
        // gives false.
        finish(remarks.isEmpty(), {});
        return;
    }
    queue->inDatabaseAsync([remarks, finish](DbConnection& db) {
        QList<AppliedRemark> applied;
        const bool ok = writeRemarks(db, remarks, applied);
        finish(ok, applied);
    });
}

QList<MTUserEntityPtr> MTDatabaseUtil::setAllUserRemark(const QList<MTUserEntityPtr>& users,
                                                        MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    // Entry i belongs to users[i]. Both branches below therefore append something for each user,
    // nullopt included; skipping one would shift the remarks onto the wrong people.
    QList<std::optional<rows::RemarkRow>> remarks;
    inDatabase([&](DbConnection& db) {
        if (!db.tableExists(tables::userRemark))
            return;
        // A roster of thousands reads the table once rather than once a user.
        if (users.size() > kRemarkLookupsAtMost) {
            // 64 users still mean 64 look-ups; from 65 on the whole table is read once into a
            // hash.
            const QHash<QString, rows::RemarkRow> all = rows::allRemarks(db);
            for (const auto& u : users) {
                const auto it = u && !u->userId().isNull() ? all.constFind(u->userId()) : all.constEnd();
                remarks << (it != all.constEnd() ? std::optional<rows::RemarkRow>(*it) : std::nullopt);
            }
            return;
        }
        for (const auto& u : users)
            remarks << (u ? rows::remarkForUser(db, u->userId()) : std::nullopt);
    });
    // Bounded by remarks and not by users: without the remark table, or without an open store,
    // remarks is empty and the users come back unchanged. An entry with a value implies a non-null
    // user, so u needs no check.
    for (qsizetype i = 0; i < remarks.size(); ++i) {
        const auto& remark = remarks[i];
        if (!remark)
            continue;
        const auto& u = users[i];
        u->setRemarkName(remark->remarkName);
        u->setPyRemark(remark->pyremark);
        if (!u->pyRemark().isEmpty())
            u->setSimpPy(orEmpty(u->simpPy()) + u'\t' + spelling::initials(u->pyRemark()));
    }
    return users;
}

// Does not wait and reports nothing; without a queue the users are simply not stored.
void MTDatabaseUtil::inserTempUsers(const QList<MTUserEntityPtr>& users)
{
    if (const auto queue = currentQueue())
        queue->inDatabaseAsync([list = rowsFromUsers(users)](DbConnection& db) { rows::insertTempUsers(db, list); });
}

// Each stored row gives a user, since tempUserFromResult has no check of the ID. The entities are
// made after the queue is released.
QList<MTUserEntityPtr> MTDatabaseUtil::getTempUsers(MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    QList<rows::UserRow> list;
    inDatabase([&](DbConnection& db) { list = rows::tempUsers(db); });
    QList<MTUserEntityPtr> users;
    for (const auto& row : list)
        users << tempUserFromResult(row);
    return users;
}

void MTDatabaseUtil::getTempUsersInBackground(std::function<void(QList<MTUserEntityPtr>)> done)
{
    readThenDeliver<QList<rows::UserRow>>(
        [](DbConnection& db) { return rows::tempUsers(db); },
        [done = std::move(done)](const QList<rows::UserRow>& list) {
            QList<MTUserEntityPtr> users;
            for (const auto& row : list)
                users << tempUserFromResult(row);
            if (done)
                done(users);
        });
}

// Waits its turn on the queue, so temporary users that inserTempUsers queued earlier are deleted
// as well.
void MTDatabaseUtil::cleanTempUserTable(MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    inDatabase([&](DbConnection& db) { rows::deleteTempUsers(db); });
}

bool MTDatabaseUtil::updateUsers(const QList<MTUserEntityPtr>&, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    return false;
}

bool MTDatabaseUtil::updateContact(const QList<MTUserEntityPtr>&, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    return false;
}

} // namespace velune
