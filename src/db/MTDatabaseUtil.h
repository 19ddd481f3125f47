#pragma once

#include "core/MainQueue.h"
#include "db/DbQueue.h"
#include "db/StoreRows.h"
#include "model/ModelServices.h"

#include <QHash>
#include <atomic>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>

namespace velune {

class FileRecordMirror;
class MTSysConfigEntity;
class VLCollectMessage;
using VLCollectMessagePtr = std::shared_ptr<VLCollectMessage>;
using MTSysConfigEntityPtr = std::shared_ptr<MTSysConfigEntity>;

// What the store reads of the message module while it writes messages and sessions; the
// message module installs it. Without one, messages are stored as they come and a session
// keeps its own last message id.
class StoreMessageFlow {
public:
    virtual ~StoreMessageFlow() = default;
    // Normalises a message before it is stored; may store a service-account session itself.
    virtual void analysisMTMessageEntity(const MTMessageEntityPtr& message);
    // The last message id the module keeps for the session; nullopt when it keeps none.
    virtual std::optional<qint64> getLastMessageIDForSessionID(const QString& sessionId) const;
};

// One custom emoticon.
struct GKEmotionCollecModel {
    QString idStr;
    QString url;
    int state = 0;
};

// A failed favourite batch.
struct MTDatabaseError {
    QString domain;
    int code = 0;
};

// One session of the global search: how many of its messages matched, and one of them.
struct MTSearchHit {
    quint64 count = 0;
    MTMessageEntityPtr message;
};

// One page of a session's stored messages, with how many it holds.
struct MTMessagePage {
    quint64 count = 0;
    qint64 page = 0; // 1 = the oldest; 0 when the session has none
    QList<MTMessageEntityPtr> messages; // oldest first
};

// Users of one address-book list: the friends (no company id) or one company's colleagues.
struct MTUserList {
    QString cid;
    QList<MTUserEntityPtr> contacts;
};

// What the store reads of the signed-in account (the login record fills it).
struct MTDatabaseAccount {
    QString cUserId;          // user-centre id: names the per-user folder
    QString imId;             // IM id: names the database file
    QVariantList companyList; // entries with at least "companyId"
    QString cRealName;
    QString cMobile;

    // "companyId" of each entry that has one, in list order.
    QStringList companyIds() const;
};

// The signed-in user's encrypted database: one connection on one serial queue, every read and
// write a method here. A call that returns a result waits for the queue, and so must not be made
// on the main thread (it is reported there, with the caller's place: MainThreadWait); a call
// with a completion for the main queue, or named …InBackground, does not wait. Batch writers
// call their completion on the database queue before the call returns (such a completion must
// not call the store again).
class MTDatabaseUtil : public QObject {
    Q_OBJECT
public:
    using AccountProvider = std::function<MTDatabaseAccount()>;

    // The shared store, created on first use.
    static MTDatabaseUtil& instance();

    // Opens the current user's database (when the account is known) and reopens it whenever
    // the client state's IM user id changes.
    explicit MTDatabaseUtil(AccountProvider account = {}, QObject* parent = nullptr);
    ~MTDatabaseUtil() override;

    // Returns the provider it replaces, for a caller that puts it back.
    AccountProvider setAccountProvider(AccountProvider account);
    MTDatabaseAccount account() const;

    void openCurrentUserDB();
    // Closes the store and forgets it: until the next open every call finds no store.
    void closeCurrentUserDB();
    // The per-IM-id file, named without touching the disk; empty when the account's ids cannot
    // name a file.
    static QString dbFilePath(const MTDatabaseAccount& account);
    // On the store's queue, before the open: makes the account's folder and seeds a file the IM
    // id does not have yet from the account's legacy file (*copied: it did so now). False when
    // the folder cannot be made.
    static bool prepareDbFile(const QString& path, bool* copied,
                              MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The current queue (null without an open database); a call in flight keeps its own.
    std::shared_ptr<DbQueue> currentQueue() const;

    void cleanAllAddressData(MainThreadWait::Site caller = MainThreadWait::Site::current());
    // Without waiting: done(every table emptied) on the main queue.
    void cleanAllAddressDataInBackground(std::function<void(bool)> done);
    // True when every table was emptied.
    bool cleanAddressUserTable(DbConnection& db);
    bool cleanTable(const QString& table, DbConnection& db);
    bool deleteFromSysConfigWhereName(const QString& name, DbConnection& db);
    static bool p_dbCreateTable(DbConnection& db, const QString& statement);
    bool p_dbClearTable(DbConnection& db, const QString& table);

    // Runs fn on the database queue; false (fn not run) without an open database.
    bool inDatabase(const std::function<void(DbConnection&)>& fn,
                    MainThreadWait::Site caller = MainThreadWait::Site::current()) const;
    bool inTransaction(const std::function<void(DbConnection&, bool& rollback)>& fn,
                       MainThreadWait::Site caller = MainThreadWait::Site::current()) const;

    // done(value) on the main queue, behind what is already queued there.
    template <typename T>
    static void deliverOnMain(std::function<void(T)> done, T value = T())
    {
        if (done)
            MainQueue::async([done = std::move(done), value = std::move(value)] { done(value); });
    }

    // Runs read on the database queue without waiting for it: done gets what it gave on the main
    // queue, in the order of the calls (fallback, without running read, when no database is open).
    template <typename T>
    void readThenDeliver(std::function<T(DbConnection&)> read, std::function<void(T)> done, T fallback = T()) const
    {
        const auto deliver = [done = std::move(done)](T value) { deliverOnMain(done, std::move(value)); };
        const auto queue = currentQueue();
        if (!queue) {
            deliver(std::move(fallback));
            return;
        }
        queue->inDatabaseAsync([read = std::move(read), deliver](DbConnection& db) { deliver(read(db)); });
    }

    // The key in the deployment settings; never logged.
    static QByteArray databaseKey();

    // The message module's part; nullptr restores the default. The caller keeps it alive.
    void setMessageFlow(StoreMessageFlow* flow);

    // ---- messages ----
    // Normalises each message (outside the queue) and writes it; stops at the first failure.
    bool insertMessages(const QList<MTMessageEntityPtr>& messages,
                        MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting for the commit, so that writes queued meanwhile share it:
    // stored(outcome) and messagesStored follow on the main thread once the group committed,
    // in the order of the calls. Blocks queued after it see the rows.
    void insertMessagesInBackground(const QList<MTMessageEntityPtr>& messages, std::function<void(bool)> stored);
    MTMessageEntityPtr getMessageForMessageID(quint64 msgId, const QString& sessionId,
                                              MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same for each (message id, session id) without waiting on the store's queue: the
    // completion gets them on the main queue, in the order asked (null where none is stored,
    // or without an open database).
    void loadMessagesForMessageIDs(const QList<std::pair<quint64, QString>>& ids,
                                   std::function<void(QList<MTMessageEntityPtr>)> completion);
    MTMessageEntityPtr getLastestMessageForSessionID(const QString& sessionId,
                                                     MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting: the completion on the main queue, in the order asked (null when
    // none is stored, or without an open database).
    void loadLastestMessageForSessionID(const QString& sessionId, std::function<void(MTMessageEntityPtr)> completion);
    QList<MTMessageEntityPtr> queryMessageForSessionIDMessageID(const QString& sessionId, quint64 msgId,
                                                                quint64 count,
        MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting, as loadLastestMessageForSessionID (empty without a database).
    void loadMessagesUpToMessageID(const QString& sessionId, quint64 msgId, quint64 count,
                                   std::function<void(QList<MTMessageEntityPtr>)> completion);
    QList<MTMessageEntityPtr> queryMessageForSessionIDAfterMessage(const QString& sessionId,
                                                                   const MTMessageEntityPtr& message,
        MainThreadWait::Site caller = MainThreadWait::Site::current());
    quint64 getMessagesCountForSessionID(const QString& sessionId,
                                         MainThreadWait::Site caller = MainThreadWait::Site::current());
    bool deleteMessagesForSession(const QString& sessionId,
                                  MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting: done(removed) on the main queue, in the order of the calls.
    // Blocks queued after it find the rows gone.
    void deleteMessagesForSessionInBackground(const QString& sessionId, std::function<void(bool)> done = {});
    bool deleteMessagesForMessageID(quint64 msgId, MainThreadWait::Site caller = MainThreadWait::Site::current());
    qint64 p_getLastMessageIDForSessionID(const QString& sessionId,
                                          MainThreadWait::Site caller = MainThreadWait::Site::current());
    QHash<QString, MTMessageEntityPtr> getLastestMessage(MainThreadWait::Site caller = MainThreadWait::Site::current());
    bool updateCancelMessageForMessage(const MTMessageEntityPtr& message, const QString& sessionId,
                                       MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting; blocks queued after it read the recalled row.
    void updateCancelMessageForMessageInBackground(const MTMessageEntityPtr& message, const QString& sessionId);
    // History pages of 15 for the chat page, read without waiting; completions on the main
    // queue, in the order asked. So are the searches and the favourite pages below.
    void loadMessageForSessionIDAfterMessage(const QString& sessionId, qint64 msgId, bool asc,
                                             std::function<void(QList<MTMessageEntityPtr>)> completion);
    void loadMessageForSessionIDMessageID(const QString& sessionId, qint64 msgId, bool isContainThisId,
                                          qint32 pageType, std::function<void(QList<MTMessageEntityPtr>)> completion);
    // The count of a session's messages and its page (1 = the oldest; 0: the newest) of pageSize
    // in time order, read in one block without waiting; the completion on the main queue, in the
    // order asked (nothing without an open database).
    void loadMessagePage(const QString& sessionId, qint64 page, qint64 pageSize,
                         std::function<void(MTMessagePage)> completion);
    void searchHistory(const QString& text, std::function<void(QList<MTSearchHit>)> completion);
    void searchHistoryBySessionId(const QString& sessionId, const QString& key,
                                  std::function<void(QList<MTMessageEntityPtr>)> completion);
    void searchSystemNotification(const QString& text, std::function<void(QList<MTSessionEntityPtr>)> completion);
    static MTMessageEntityPtr messageFromResult(const rows::MessageRow& row);
    static rows::MessageRow rowFromMessage(const MTMessageEntity& message);
    // The largest local id stored, so new local ids start above it.
    qint64 getMaxLocalMessageID(MainThreadWait::Site caller = MainThreadWait::Site::current());

    // ---- favourites ----
    // One transaction; the completion runs on the database queue before the call returns,
    // with an error when the batch was rolled back.
    void inserCollectMessage(const QVariantList& items, std::function<void(std::optional<MTDatabaseError>)> completion,
                             MainThreadWait::Site caller = MainThreadWait::Site::current());
    void getCollectMessagePageCount(const QString& detailId, qint32 pageCount, qint64 index,
                                    std::function<void(QList<VLCollectMessagePtr>)> completion);
    void searchCollectMessageKey(const QString& text, std::function<void(QList<VLCollectMessagePtr>)> completion);
    VLCollectMessagePtr getCollectMessage(const QString& collectId,
                                          MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting: the completion on the main queue, in the order asked (null when
    // none is stored, or without an open database).
    void loadCollectMessage(const QString& collectId, std::function<void(VLCollectMessagePtr)> completion);
    // inserCollectMessage without waiting: the completion on the main queue once the batch is
    // committed or rolled back, in the order of the calls; blocks queued after it see the rows.
    void inserCollectMessageInBackground(const QVariantList& items,
                                         std::function<void(std::optional<MTDatabaseError>)> completion);
    void deleteCollectMessage(const QString& collectId);
    VLCollectMessagePtr collectMessageFromResult(const rows::CollectRow& row) const;
    // {"type": kind, "dic": the bundle dictionary, with a computed "boundle_key" when it had none}.
    QVariantMap handleCollectMsgTypeByDic(const QJsonObject& dic) const;

    // ---- friends, colleagues, remarks, temporary users ----
    // The batch writers call their completion on the database queue with whether every row
    // was written; inserFriends does not wait for it.
    void inserFriends(const QList<MTUserEntityPtr>& users, std::function<void(bool)> completion);
    QList<MTUserEntityPtr> getAllFriends(MainThreadWait::Site caller = MainThreadWait::Site::current());
    void insertAllUser(const QList<MTUserEntityPtr>& users, const QString& companyId,
                       std::function<void(bool)> completion,
                       MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting for the write: every later call on the store that reads or
    // writes the company's table, or writes a sync marker, sees the rows. They are written in
    // parts, so the store's other calls do not wait behind all of them.
    // With handOver, when the rows fill an empty table the next getAllUsersWithCompanyId of the
    // company gives the users that reading them back would give (made while they are written)
    // instead of reading the table; any other write to the table drops them.
    void insertAllUserInBackground(const QList<MTUserEntityPtr>& users, const QString& companyId,
                                   bool handOver = false);
    // The same with the rows made beforehand by colleagueRows, which any thread may call.
    void insertAllUserInBackground(QList<rows::UserRow> rows, const QString& companyId, bool handOver);
    static QList<rows::UserRow> colleagueRows(const QList<MTUserEntityPtr>& users);
    QList<MTUserEntityPtr> getAllUsersWithCompanyId(const QString& companyId,
                                                    MainThreadWait::Site caller = MainThreadWait::Site::current());
    QList<MTUserList> queryUsers(MainThreadWait::Site caller = MainThreadWait::Site::current());
    QList<MTUserEntityPtr> queryDepartmentsUser(const QString& companyId, const QString& departmentId,
                                                MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The IM ids of what queryDepartmentsUser gives, for every department at once from one
    // read of the table: under departmentKey() of each id of their lists.
    QHash<QString, QStringList> queryUserIdsByDepartment(const QString& companyId,
                                                         MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting: done(the ids by department key) on the main queue.
    void queryUserIdsByDepartmentInBackground(const QString& companyId,
                                              std::function<void(QHash<QString, QStringList>)> done);
    // The department id as queryDepartmentsUser matches it (LIKE ignores ASCII case).
    static QString departmentKey(const QString& departmentId);
    bool inserRemark(const QVariantList& remarks, MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting: the users in memory take the remarks and done(every one
    // written) follows, on the main queue.
    void inserRemarkInBackground(const QVariantList& remarks, std::function<void(bool)> done);
    QList<MTUserEntityPtr> setAllUserRemark(const QList<MTUserEntityPtr>& users,
                                            MainThreadWait::Site caller = MainThreadWait::Site::current());
    void inserTempUsers(const QList<MTUserEntityPtr>& users);
    QList<MTUserEntityPtr> getTempUsers(MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same three without waiting: done on the main queue, read after the writes asked
    // before (a colleagues' list just written is handed over, not read back).
    void getTempUsersInBackground(std::function<void(QList<MTUserEntityPtr>)> done);
    // Friends and each company's colleagues, with their remarks.
    void queryUsersInBackground(std::function<void(QList<MTUserList>)> done);
    // The users with their remarks.
    void setAllUserRemarkInBackground(QList<MTUserEntityPtr> users, std::function<void(QList<MTUserEntityPtr>)> done);
    void cleanTempUserTable(MainThreadWait::Site caller = MainThreadWait::Site::current());
    bool updateUsers(const QList<MTUserEntityPtr>& users,
                     MainThreadWait::Site caller = MainThreadWait::Site::current());
    bool updateContact(const QList<MTUserEntityPtr>& users,
                       MainThreadWait::Site caller = MainThreadWait::Site::current());
    static MTUserEntityPtr userFromResult(const rows::UserRow& row);
    static MTUserEntityPtr dicWithDBFriendToUserEntity(const rows::UserRow& row);
    static MTUserEntityPtr tempUserFromResult(const rows::UserRow& row);

    // ---- groups and member nicknames ----
    QList<MTGroupEntityPtr> queryGroups(MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting: done on the main queue, read after the writes asked before.
    void queryGroupsInBackground(std::function<void(QList<MTGroupEntityPtr>)> done);
    void insertGroups(const QList<MTGroupEntityPtr>& groups,
                      MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting for the commit; blocks queued after it see the rows.
    void insertGroupsInBackground(const QList<MTGroupEntityPtr>& groups);
    void updateGroups(const QList<MTGroupEntityPtr>& groups,
                      MainThreadWait::Site caller = MainThreadWait::Site::current());
    void deleteGroup(const QString& groupId, MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same two without waiting; blocks queued after them see the change.
    void updateGroupsInBackground(const QList<MTGroupEntityPtr>& groups);
    void deleteGroupInBackground(const QString& groupId);
    void insertGroupMembersNickName(const QVariantList& nicknames, const QString& groupId,
                                    std::function<void(bool)> completion);
    // Read on the store's queue: the completion follows on the main queue.
    void getMemersNickWithGroup(const QString& groupId, std::function<void(QVariantMap)> completion);
    QVariantMap getMembersNicknameWithGroup(const QString& groupId,
                                            MainThreadWait::Site caller = MainThreadWait::Site::current());
    QString getMemberNicknameWithImid(const QString& imid, const QString& groupId,
                                      MainThreadWait::Site caller = MainThreadWait::Site::current());
    void insertGroupMembersNickNameUpdate(const QString& time, const QString& groupId);
    // Read on the store's queue: the completion follows on the main queue.
    void getGroupUsersNickTimeWithGroupid(const QString& groupId, std::function<void(QString)> completion);
    static MTGroupEntityPtr groupFromResult(const rows::GroupRow& row);

    // ---- sessions ----
    QList<MTSessionEntityPtr> querySessions(MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting: done on the main queue, read after the writes asked before.
    void querySessionsInBackground(std::function<void(QList<MTSessionEntityPtr>)> done);
    void insertSessions(const QList<MTSessionEntityPtr>& sessions,
                        MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting for the commit; blocks queued after it see the rows.
    void insertSessionsInBackground(const QList<MTSessionEntityPtr>& sessions);
    // Without waiting for the commit; blocks queued after it see the rows.
    void updateSessions(const QList<MTSessionEntityPtr>& sessions);
    // Without waiting; blocks queued after it find the row gone.
    void deleteSessionInBackground(const QString& sessionId);
    // True when a stored session was removed.
    bool deleteSession(const QString& sessionId, MainThreadWait::Site caller = MainThreadWait::Site::current());
    static MTSessionEntityPtr sessionFromResult(const rows::SessionRow& row);
    // What a session's last message (when stored) tells of it.
    static void withLastMessage(MTSessionEntity& session, const MTMessageEntityPtr& message);
    // The sessions of the rows, each with what its last message (when stored) tells of it.
    QList<MTSessionEntityPtr> sessionsFromRows(const QList<rows::SessionRow>& list,
                                               const QList<std::optional<rows::MessageRow>>& lastMessages);
    // The list text of a session's last message; may fill service-account fields of the session.
    QString previewForSession(MTSessionEntity& session, const QString& text) const;

    // ---- configuration, emoticons, file records ----
    QList<MTSysConfigEntityPtr> querySysConfig(MainThreadWait::Site caller = MainThreadWait::Site::current());
    bool insertSysConfig(const MTSysConfigEntityPtr& config,
                         MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting: blocks queued after it see the row.
    void insertSysConfigInBackground(const MTSysConfigEntityPtr& config);
    bool updateSysConfig(const MTSysConfigEntityPtr& config,
                         MainThreadWait::Site caller = MainThreadWait::Site::current());
    // Without waiting: done(the rows) on the main queue, read after the markers asked before.
    void querySysConfigInBackground(std::function<void(QList<MTSysConfigEntityPtr>)> done);
    // Without waiting: the row of the item's name takes its value after what was asked before.
    void updateSysConfigInBackground(const MTSysConfigEntityPtr& config);
    // False when no database is open or a row could not be written.
    bool inserCustomEmoticons(const QVariantList& emoticons,
                              MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting: done(written) on the main queue.
    void inserCustomEmoticonsInBackground(const QVariantList& emoticons, std::function<void(bool)> done);
    QList<GKEmotionCollecModel> getCustomEmoticons(MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting: done(records) on the main queue (none without an open database).
    void getCustomEmoticonsInBackground(std::function<void(QList<GKEmotionCollecModel>)> done);
    void delCustomEmoticonWithid(const QString& emoticonId);
    void delCustomEmoticons(const QList<GKEmotionCollecModel>& emoticons);
    // A record without an address or a path yet (a file not uploaded or not fetched) is kept
    // with empty ones. False (and logged) when the row was not written.
    bool inserFileInfo(const VLFileEntityPtr& file, MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting: stored(written) on the main queue; blocks queued after it see
    // the row.
    void inserFileInfoInBackground(const VLFileEntityPtr& file, std::function<void(bool)> stored);
    // The record as the store holds it, from memory: never waits, for the GUI thread. Null
    // when there is none, or before the open store has been read.
    VLFileEntityPtr cachedFileInfo(const QString& fileId) const;
    VLFileEntityPtr getFileInfoWithFileid(const QString& fileId,
                                          MainThreadWait::Site caller = MainThreadWait::Site::current());
    // Reads, changes and writes a record in one block on the store's queue, without waiting:
    // change gets the stored record (null when there is none) on the store's thread and gives
    // what to store in its place (null: nothing is written); done gets what was stored (null
    // when nothing was) on the main queue, in the order of the calls. Blocks queued after it see
    // the row.
    void changeFileInfoInBackground(const QString& fileId, std::function<VLFileEntityPtr(VLFileEntityPtr)> change,
                                    std::function<void(VLFileEntityPtr)> done);
    // The same for each id without waiting on the store's queue, as loadMessagesForMessageIDs.
    void loadFileInfosWithFileids(const QStringList& fileIds, std::function<void(QList<VLFileEntityPtr>)> completion);
    bool updateFile(const VLFileEntityPtr& file, MainThreadWait::Site caller = MainThreadWait::Site::current());
    // Without waiting: the record's save path becomes to, unless it no longer is from (the file
    // was fetched again or removed meanwhile). Blocks queued after it see the change.
    void moveFileSavepathInBackground(const QString& fileId, const QString& from, const QString& to);
    // Also removes the session's file folder.
    bool removeFileInfoWithSessionId(const QString& sessionId,
                                     MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting: the folder goes on the store's queue, after the rows. Blocks
    // queued after it see both gone.
    void removeFileInfoWithSessionIdInBackground(const QString& sessionId);
    // Also removes the file, but only where the client keeps its own files.
    bool removeFileInfoWithFileId(const QString& fileId, MainThreadWait::Site caller = MainThreadWait::Site::current());
    // The same without waiting: readers see the record gone at once; the file goes on the queue.
    void removeFileInfoWithFileIdInBackground(const QString& fileId);
    void cleanFileTable(MainThreadWait::Site caller = MainThreadWait::Site::current());
    // Without waiting: done(emptied) on the main queue.
    void cleanFileTableInBackground(std::function<void(bool)> done);

signals:
    // Messages that reached the file: emitted on the writer's thread once their group committed.
    void messagesStored(const QList<velune::MTMessageEntityPtr>& messages);
    // A store from before the message search index gets it in steps on the store's queue, and
    // the index catches up with stored messages once their writes pause: how many of the
    // messages it is indexing it holds so far (on the main thread).
    void messageSearchIndexProgress(qint64 indexed, qint64 total);

private:
    // Favourites from their rows, for a read that ends on the main queue.
    std::function<QList<VLCollectMessagePtr>(const QList<rows::CollectRow>&)> favouritesFromRows() const;
    // The rows insertSessions writes; fills each session's preview and name on the way.
    QList<rows::SessionRow> sessionRowsToInsert(const QList<MTSessionEntityPtr>& sessions) const;
    void checkSchema(DbConnection& db, bool isCopy, const QStringList& companyIds);
    // The tables, made or repaired; needs no store, so an open that runs after its store has
    // gone still leaves the file whole for the writes queued behind it.
    static void createSchema(DbConnection& db, const QStringList& companyIds);
    // Writes the rows in one grouped write, in order up to the first that fails (the ones
    // before it are kept); true when every row was written and committed.
    template <typename Row, typename Write>
    bool writeRows(const QList<Row>& list, Write write) const
    {
        if (list.isEmpty())
            return true;
        auto queue = currentQueue();
        if (!queue)
            return false;
        bool allWritten = false;
        const bool committed = queue->write(
            [&](DbConnection& db) {
                for (const auto& row : list)
                    if (!write(db, row))
                        return true;
                allWritten = true;
                return true;
            },
            DbQueue::Undo::FailedStatement);
        return committed && allWritten;
    }
    // writeRows without waiting: done(all written and committed) on the database queue. With
    // Undo::OwnChanges the batch is all or nothing: a failed row undoes the rows before it.
    template <typename Row, typename Write>
    void writeRowsInBackground(QList<Row> list, Write write, std::function<void(bool)> done,
                               DbQueue::Undo undo = DbQueue::Undo::FailedStatement) const
    {
        auto queue = currentQueue();
        if (!queue) {
            done(false);
            return;
        }
        auto allWritten = std::make_shared<bool>(false);
        const bool whole = undo == DbQueue::Undo::OwnChanges;
        queue->writeAsync(
            [list = std::move(list), write, allWritten, whole](DbConnection& db) {
                for (const auto& row : list)
                    if (!write(db, row))
                        return !whole;
                *allWritten = true;
                return true;
            },
            [allWritten, done = std::move(done)](bool committed) { done(committed && *allWritten); },
            undo);
    }
    void onUserIDChanged(const QString& newValue, const QString& oldValue);

    // Session rows whose update waits for the queue, by queue and row; each waiting write
    // takes only the entry it queued for (its number).
    struct SessionUpdates {
        using Key = std::tuple<const DbQueue*, QString, int>;
        struct Pending {
            rows::SessionRow row;
            quint64 number = 0;
        };
        std::mutex mutex;
        std::map<Key, Pending> rows;
        quint64 lastNumber = 0;
    };
    std::shared_ptr<SessionUpdates> m_sessionUpdates = std::make_shared<SessionUpdates>();
    // Before a write of whole rows (an insert, a delete) is queued: the updates of those rows
    // that still wait stop taking newer ones, so a later update queues behind that write
    // instead of running ahead of it.
    void closeSessionUpdates(const QList<std::pair<QString, int>>& rows) const;

    static constexpr int kMessageSearchBuildStep = 2000;
    static constexpr int kMessageSearchCatchUpDelayMs = 1000;
    struct SearchBuild {
        std::atomic<bool> stopped{false}; // set on the thread that owns this object
        bool finished = false;            // main thread
    };
    // Messages stored since the index last caught up, counted on the writers' threads.
    struct CatchUp {
        MTDatabaseUtil* owner = nullptr;
        std::atomic<quint64> stored{0};
        std::atomic<bool> armed{false};
    };
    void noteMessagesStored();
    static void armCatchUp(const std::weak_ptr<CatchUp>& state);
    void catchUpMessageSearch();
    void startMessageSearchBuild(const std::shared_ptr<DbQueue>& queue, qint64 total);
    void stopMessageSearchBuild();
    void stepMessageSearchBuild(const std::weak_ptr<DbQueue>& queue, const std::shared_ptr<SearchBuild>& build,
                                qint64 total);
    std::shared_ptr<SearchBuild> m_searchBuild;
    // The global search's copy of the rows in memory, read in steps on the store's queue.
    static constexpr int kMessageSearchMirrorStep = 4000;
    void startMessageSearchMirror(const std::shared_ptr<DbQueue>& queue);
    void stopMessageSearchMirror();
    void stepMessageSearchMirror(const std::weak_ptr<DbQueue>& queue, const std::shared_ptr<SearchBuild>& build);
    std::shared_ptr<SearchBuild> m_mirrorBuild;
    std::shared_ptr<CatchUp> m_catchUp;

    StoreMessageFlow& messageFlow() const;
    QString signedInUserID() const;

    // Colleagues just written, by company, for the read-back that follows (see above); only
    // for the queue that wrote them. Touched on the database queues.
    struct Handover {
        std::weak_ptr<DbQueue> queue;
        std::shared_future<QList<MTUserEntityPtr>> users;
    };
    static QList<MTUserEntityPtr> usersAsStored(const QList<rows::UserRow>& written);
    void setHandover(const QString& companyId, const std::weak_ptr<DbQueue>& queue,
                     std::shared_future<QList<MTUserEntityPtr>> users);
    std::optional<QList<MTUserEntityPtr>> takeHandover(const QString& companyId, const std::shared_ptr<DbQueue>& queue);
    void dropHandovers(const QString& table = QString());
    std::mutex m_handoverMutex;
    QHash<QString, Handover> m_handovers;

    AccountProvider m_account;
    StoreMessageFlow* m_messageFlow = nullptr;
    // Weak copies tell a completion that arrives late whether this store still exists.
    std::shared_ptr<const bool> m_lifetime = std::make_shared<const bool>(true);
    std::shared_ptr<FileRecordMirror> m_files;
    mutable std::mutex m_queueMutex;
    std::shared_ptr<DbQueue> m_queue;
    QByteArray m_queueKey; // the key m_queue was opened with
};

} // namespace velune
