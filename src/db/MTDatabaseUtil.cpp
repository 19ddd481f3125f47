#include "db/MTDatabaseUtil.h"

#include "core/AppFolder.h"
#include "core/Clock.h"
#include "core/DeploymentSettings.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "db/FileRecordMirror.h"
#include "db/MessageSearchIndex.h"
#include "db/MessageSearchMirror.h"
#include "db/StoreTables.h"
#include "model/MTMessageEntity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <utility>

namespace velune {

namespace {

// Ids become folder and file names; anything that could leave the folder is refused.
bool isSafePathPart(const QString& id)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern.match(id).hasMatch();
}

// The entities reach the shared store through the model's store interface.
class StoreForModel : public ModelStore {
public:
    void updateSessions(const QList<MTSessionEntityPtr>& sessions) override
    {
        MTDatabaseUtil::instance().updateSessions(sessions);
    }
    void insertMessages(const QList<MTMessageEntityPtr>& messages) override
    {
        MTDatabaseUtil::instance().insertMessagesInBackground(messages, {});
    }
    VLFileEntityPtr getFileInfoWithFileid(const QString& fileId) const override
    {
        // The page asks while it draws: from memory, never waiting for the store.
        return MTDatabaseUtil::instance().cachedFileInfo(fileId);
    }
};

} // namespace

QStringList MTDatabaseAccount::companyIds() const
{
    QStringList ids;
    for (const auto& entry : companyList) {
        const QVariant id = entry.toMap().value(QStringLiteral("companyId"));
        if (id.isValid() && !id.isNull() && !id.toString().isEmpty())
            ids << id.toString();
    }
    return ids;
}

MTDatabaseUtil& MTDatabaseUtil::instance()
{
    static MTDatabaseUtil* store = [] {
        static StoreForModel forModel;
        ModelServices::setStore(&forModel);
        return new MTDatabaseUtil();
    }();
    return *store;
}

MTDatabaseUtil::MTDatabaseUtil(AccountProvider account, QObject* parent) : QObject(parent), m_account(std::move(account))
{
    m_files = std::make_shared<FileRecordMirror>();
    m_catchUp = std::make_shared<CatchUp>();
    m_catchUp->owner = this;
    connect(this, &MTDatabaseUtil::messagesStored, this, [this] { noteMessagesStored(); }, Qt::DirectConnection);
    openCurrentUserDB();
    connect(&GKClientState::shareInstance(), &GKClientState::userIDChanged, this, &MTDatabaseUtil::onUserIDChanged,
            Qt::DirectConnection);
}

MTDatabaseUtil::~MTDatabaseUtil()
{
    stopMessageSearchBuild();
    stopMessageSearchMirror();
    m_lifetime.reset();
    // The blocks it queued refer to this: when this held the last reference, they run before
    // it goes. A wait, for a store that ends before the process does (a test's own).
    std::shared_ptr<DbQueue> queue;
    {
        std::lock_guard lock(m_queueMutex);
        queue.swap(m_queue);
    }
    if (!queue)
        return;
    queue.reset();
    DbQueue::waitForReleased();
}

MTDatabaseUtil::AccountProvider MTDatabaseUtil::setAccountProvider(AccountProvider account)
{
    return std::exchange(m_account, std::move(account));
}

MTDatabaseAccount MTDatabaseUtil::account() const
{
    return m_account ? m_account() : MTDatabaseAccount{};
}

void MTDatabaseUtil::onUserIDChanged(const QString& newValue, const QString& oldValue)
{
    if (newValue.isNull() || oldValue.isNull() || newValue != oldValue)
        openCurrentUserDB();
}

QByteArray MTDatabaseUtil::databaseKey()
{
    return DeploymentSettings::instance().string(QStringLiteral("db.key")).toUtf8();
}

QString MTDatabaseUtil::dbFilePath(const MTDatabaseAccount& account)
{
    if (!isSafePathPart(account.cUserId) || !isSafePathPart(account.imId))
        return {};
    const QString folder = QDir(applicationSupportDirectory()).filePath(account.cUserId);
    return QDir(folder).filePath(QStringLiteral("Velune_%1.sqlite").arg(account.imId));
}

bool MTDatabaseUtil::prepareDbFile(const QString& path, bool* copied, MainThreadWait::Site caller)
{
    MainThreadWait::check("disk work of the store's open", caller);
    *copied = false;
    const QString folder = QFileInfo(path).path();
    if (!QDir(folder).exists() && !QDir().mkpath(folder)) {
        Log::info(QStringLiteral("database-create path fail:%1").arg(folder));
        return false;
    }
    const QString legacy = QDir(folder).filePath(QStringLiteral("Velune.sqlite"));
    if (!QFile::exists(path) && QFile::exists(legacy))
        *copied = QFile::copy(legacy, path);
    return true;
}

std::shared_ptr<DbQueue> MTDatabaseUtil::currentQueue() const
{
    std::lock_guard lock(m_queueMutex);
    return m_queue;
}

void MTDatabaseUtil::openCurrentUserDB()
{
    const MTDatabaseAccount current = account();
    const QString path = dbFilePath(current);
    // Set by the queued open, read by the schema check queued after it.
    const auto isCopy = std::make_shared<bool>(false);
    std::shared_ptr<DbQueue> queue;
    const QByteArray key = databaseKey();
    std::shared_ptr<DbQueue> open = currentQueue();
    const auto made = std::make_shared<std::weak_ptr<DbQueue>>();
    if (path.isEmpty())
        Log::info(QStringLiteral("database not opened: the account has no usable ids"));
    else if (key.isEmpty())
        Log::error(QStringLiteral("database not opened: no database key in the deployment settings"));
    else if (open && open->path() == path && m_queueKey == key)
        queue = open; // the same account's file, already keyed: keying it again costs the key derivation
    else {
        // The last queue goes first: a new queue on its file opens it once that one has closed it
        // (two keying a new file at once would each give it a salt).
        {
            std::lock_guard lock(m_queueMutex);
            m_queue.reset();
            m_queueKey.clear();
        }
        open.reset();
        queue = DbQueue::create(
            path, key,
            [this, made, alive = std::weak_ptr<const bool>(m_lifetime)](bool ok) {
                if (!ok)
                    MainQueue::async([this, made, alive] {
                        // A file that cannot be opened leaves no store, as when the account has none.
                        if (alive.lock() && currentQueue() && currentQueue() == made->lock())
                            closeCurrentUserDB();
                    });
            },
            [path, isCopy] { return prepareDbFile(path, isCopy.get()); });
        *made = queue;
    }
    const QStringList companies = current.companyIds();
    if (queue)
        queue->setFreshDatabaseHandler([companies, files = m_files](DbConnection& db) {
            createSchema(db, companies);
            files->cleared();
        });
    {
        std::lock_guard lock(m_queueMutex);
        m_queue = queue;
        m_queueKey = queue ? key : QByteArray();
    }
    if (!queue)
        return;
    m_files->reset();
    stopMessageSearchBuild();
    stopMessageSearchMirror();
    // On the queue, without waiting: every call queued after this one finds the schema and the
    // local-id seed in place, and the first local id of a send is handed out long after it ran.
    queue->inDatabaseAsync([this, isCopy, companies, files = m_files, weak = std::weak_ptr<DbQueue>(queue),
                            alive = std::weak_ptr<const bool>(m_lifetime)](DbConnection& db) {
        // A store already gone still leaves the tables for the writes queued behind this.
        if (alive.lock())
            checkSchema(db, *isCopy, companies);
        else
            createSchema(db, companies);
        files->load(db);
        // Rows of an earlier run keep their local ids; new ones start above them.
        MTMessageEntity::raiseLocalMessageIDsAbove(quint64(std::max<qint64>(0, rows::maxLocalMessageId(db))));
        // A store from before the index, or rows stored just before the last run ended.
        const qint64 waiting = rows::messageSearchUnindexed(db);
        const qint64 pending = rows::messageSearchPending(db);
        const qint64 unindexed = waiting < 0 || pending < 0 ? 0 : waiting + pending;
        MainQueue::async([this, weak, alive, unindexed] {
            const auto opened = weak.lock();
            if (!alive.lock() || !opened || opened != currentQueue())
                return;
            if (unindexed > 0) {
                Log::info(QStringLiteral("message search index: indexing %1 stored messages").arg(unindexed));
                startMessageSearchBuild(opened, unindexed);
            }
            startMessageSearchMirror(opened);
        });
    });
}

void MTDatabaseUtil::startMessageSearchMirror(const std::shared_ptr<DbQueue>& queue)
{
    stopMessageSearchMirror();
    m_mirrorBuild = std::make_shared<SearchBuild>();
    stepMessageSearchMirror(queue, m_mirrorBuild);
}

void MTDatabaseUtil::stopMessageSearchMirror()
{
    if (m_mirrorBuild)
        m_mirrorBuild->stopped = true;
    m_mirrorBuild.reset();
}

void MTDatabaseUtil::stepMessageSearchMirror(const std::weak_ptr<DbQueue>& weak, const std::shared_ptr<SearchBuild>& build)
{
    const auto queue = weak.lock();
    if (!queue || build->stopped)
        return;
    // One step at a time, so the store's other work runs between them.
    queue->inDatabaseAsync([this, weak, build](DbConnection& db) {
        if (build->stopped)
            return;
        const qint64 left = rows::buildMessageSearchMirrorStep(db, kMessageSearchMirrorStep);
        MainQueue::async([this, weak, build, left] {
            if (build->stopped)
                return;
            if (left > 0) {
                stepMessageSearchMirror(weak, build);
                return;
            }
            build->finished = true;
            if (left < 0)
                Log::error(QStringLiteral("message search mirror: build step failed; history searches read the store"));
        });
    });
}

void MTDatabaseUtil::startMessageSearchBuild(const std::shared_ptr<DbQueue>& queue, qint64 total)
{
    stopMessageSearchBuild();
    m_searchBuild = std::make_shared<SearchBuild>();
    stepMessageSearchBuild(queue, m_searchBuild, total);
}

void MTDatabaseUtil::noteMessagesStored()
{
    // Any thread. The index catches up once the writes have paused, so that a burst of
    // incoming messages does not share the queue with the index's writes.
    m_catchUp->stored.fetch_add(1);
    if (m_catchUp->armed.exchange(true))
        return;
    MainQueue::async([weak = std::weak_ptr<CatchUp>(m_catchUp)] { armCatchUp(weak); });
}

void MTDatabaseUtil::armCatchUp(const std::weak_ptr<CatchUp>& weak)
{
    const auto state = weak.lock();
    if (!state)
        return;
    const quint64 seen = state->stored.load();
    Clock::instance().singleShot(kMessageSearchCatchUpDelayMs, [weak, seen] {
        const auto state = weak.lock();
        if (!state)
            return;
        if (state->stored.load() != seen) {
            armCatchUp(weak);
            return;
        }
        state->armed = false;
        state->owner->catchUpMessageSearch();
    });
}

void MTDatabaseUtil::catchUpMessageSearch()
{
    const auto queue = currentQueue();
    if (!queue)
        return;
    // The copy in memory reads the new rows too, so that the next search need not.
    if (!m_mirrorBuild || m_mirrorBuild->finished)
        startMessageSearchMirror(queue);
    if (m_searchBuild && !m_searchBuild->finished)
        return; // the running build takes the new rows too
    queue->inDatabaseAsync([this, weak = std::weak_ptr<CatchUp>(m_catchUp), queue = std::weak_ptr<DbQueue>(queue)](
                               DbConnection& db) {
        const qint64 waiting = rows::messageSearchUnindexed(db);
        const qint64 pending = rows::messageSearchPending(db);
        const qint64 left = waiting < 0 || pending < 0 ? 0 : waiting + pending;
        MainQueue::async([this, weak, queue, left] {
            const auto open = queue.lock();
            if (!weak.lock() || !open || open != currentQueue() || left <= 0)
                return;
            if (!m_searchBuild || m_searchBuild->finished)
                startMessageSearchBuild(open, left);
        });
    });
}

void MTDatabaseUtil::stopMessageSearchBuild()
{
    if (m_searchBuild)
        m_searchBuild->stopped = true;
    m_searchBuild.reset();
}

void MTDatabaseUtil::stepMessageSearchBuild(const std::weak_ptr<DbQueue>& weak, const std::shared_ptr<SearchBuild>& build,
                                            qint64 total)
{
    const auto queue = weak.lock();
    if (!queue || build->stopped)
        return;
    // One step at a time, each its own transaction, so the store's other work runs between.
    queue->inDatabaseAsync([this, weak, build, total](DbConnection& db) {
        if (build->stopped)
            return;
        const qint64 left = rows::buildMessageSearchStep(db, kMessageSearchBuildStep);
        MainQueue::async([this, weak, build, total, left] {
            if (build->stopped)
                return;
            if (left < 0) {
                build->finished = true;
                Log::error(QStringLiteral("message search index: build step failed; history searches read the table"));
                return;
            }
            emit messageSearchIndexProgress(std::max<qint64>(0, total - left), total);
            if (left > 0) {
                stepMessageSearchBuild(weak, build, std::max(total, left));
            } else {
                build->finished = true;
                Log::info(QStringLiteral("message search index: built"));
            }
        });
    });
}

void MTDatabaseUtil::closeCurrentUserDB()
{
    stopMessageSearchBuild();
    stopMessageSearchMirror();
    dropHandovers();
    // Forgotten as well as closed: a closed queue opens its file again on the next call, and a
    // late call after a logout would write into the last account's store.
    std::shared_ptr<DbQueue> queue;
    {
        std::lock_guard lock(m_queueMutex);
        queue = std::move(m_queue);
        m_queueKey.clear();
    }
    if (queue)
        queue->close();
}

bool MTDatabaseUtil::inDatabase(const std::function<void(DbConnection&)>& fn, MainThreadWait::Site caller) const
{
    const MainThreadWait::Outer outer(caller);
    auto queue = currentQueue();
    if (!queue)
        return false;
    queue->inDatabase(fn);
    return true;
}

bool MTDatabaseUtil::inTransaction(const std::function<void(DbConnection&, bool& rollback)>& fn,
                                   MainThreadWait::Site caller) const
{
    const MainThreadWait::Outer outer(caller);
    auto queue = currentQueue();
    if (!queue)
        return false;
    queue->inTransaction(fn);
    return true;
}

bool MTDatabaseUtil::p_dbCreateTable(DbConnection& db, const QString& statement)
{
    db.setShouldCacheStatements(true);
    return db.executeUpdate(statement);
}

bool MTDatabaseUtil::p_dbClearTable(DbConnection& db, const QString& table)
{
    db.setShouldCacheStatements(true);
    DbQueue::finishSteps();
    dropHandovers(table);
    return db.executeUpdate(QStringLiteral("DROP TABLE %1").arg(DbConnection::quotedIdentifier(table)));
}

bool MTDatabaseUtil::cleanTable(const QString& table, DbConnection& db)
{
    DbQueue::finishSteps(); // a write in parts would fill the table again after it
    dropHandovers(table);
    return !db.tableExists(table) ||
           db.executeUpdate(QStringLiteral("DELETE FROM %1").arg(DbConnection::quotedIdentifier(table)));
}

bool MTDatabaseUtil::deleteFromSysConfigWhereName(const QString& name, DbConnection& db)
{
    DbQueue::finishSteps();
    return !db.tableExists(tables::SysConfig) ||
           db.executeUpdate(QStringLiteral("DELETE FROM %1 WHERE name = ?").arg(tables::SysConfig), {name});
}

void MTDatabaseUtil::cleanAllAddressData(MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    inDatabase([this](DbConnection& db) { cleanAddressUserTable(db); });
}

void MTDatabaseUtil::cleanAllAddressDataInBackground(std::function<void(bool)> done)
{
    readThenDeliver<bool>([this](DbConnection& db) { return cleanAddressUserTable(db); }, std::move(done), false);
}

bool MTDatabaseUtil::cleanAddressUserTable(DbConnection& db)
{
    // Every table is tried, whatever failed before it.
    bool ok = cleanTable(tables::Friends, db);
    ok = deleteFromSysConfigWhereName(tables::markerFriend, db) && ok;
    ok = cleanTable(tables::Groups, db) && ok;
    ok = cleanTable(tables::groupUpdateTime, db) && ok;
    ok = cleanTable(tables::groupMemberNick, db) && ok;
    ok = cleanTable(tables::RecentSession, db) && ok;
    ok = deleteFromSysConfigWhereName(tables::markerSessionsTime, db) && ok;
    ok = cleanTable(tables::userRemark, db) && ok;
    ok = deleteFromSysConfigWhereName(tables::markerUserRemark, db) && ok;
    for (const QString& companyId : account().companyIds()) {
        ok = cleanTable(tables::contactsTable(companyId), db) && ok;
        ok = deleteFromSysConfigWhereName(companyId, db) && ok;
    }
    return ok;
}

void MTDatabaseUtil::checkSchema(DbConnection& db, bool isCopy, const QStringList& companyIds)
{
    if (isCopy)
        cleanAddressUserTable(db);
    createSchema(db, companyIds);
}

void MTDatabaseUtil::createSchema(DbConnection& db, const QStringList& companyIds)
{
    using namespace tables;

    const auto create = [&](const QString& table, const QString& statement) {
        return p_dbCreateTable(db, statement.arg(table));
    };
    // Older files gain the columns that later versions added; their rows stay.
    const auto addColumn = [&](const QString& table, const QString& column, const QString& type) {
        if (!db.columnExists(column, table))
            db.executeUpdate(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, type));
    };
    const auto createOrRepair = [&](const QString& table, const QString& statement,
                                    std::initializer_list<std::pair<const char*, const char*>> columns) {
        if (!db.tableExists(table)) {
            create(table, statement);
            return;
        }
        for (const auto& [column, type] : columns)
            addColumn(table, QString::fromLatin1(column), QString::fromLatin1(type));
    };

    createOrRepair(Groups, createGroups, {});
    createOrRepair(Message, createMessage, {{"searchContent", "TEXT"}});
    if (!rows::ensureLocalIdIndex(db))
        Log::error(QStringLiteral("local id index could not be made: %1").arg(db.lastErrorMessage()));
    if (!rows::ensureMessageSearchIndex(db))
        Log::error(QStringLiteral("message search index could not be made; history searches read the table"));
    createOrRepair(CollectMessages, createCollectMessages, {});
    createOrRepair(RecentSession, createRecentSession,
                   {{"extendInfo", "text"}, {"isatmy", "integer"}, {"latestMsgFromUserId", "integer"}});
    createOrRepair(SysConfig, createSysConfig, {});
    createOrRepair(Friends, createFriends, {{"cType", "integer"}});
    createOrRepair(userRemark, createUserRemark, {});
    createOrRepair(tempContact, createTempContact, {});
    createOrRepair(FileTransferHistory, createFileTransferHistory, {{"progress", "DOUBLE"}});
    createOrRepair(customEmoticons, createCustomEmoticons, {});
    createOrRepair(groupMemberNick, createGroupMemberNick, {});
    createOrRepair(groupUpdateTime, createGroupUpdateTime, {});
    for (const QString& companyId : companyIds) {
        const QString table = contactsTable(companyId);
        if (!db.tableExists(table))
            p_dbCreateTable(db, createContacts.arg(DbConnection::quotedIdentifier(table)));
    }
}

} // namespace velune
