#pragma once

#include "db/DbQueue.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

namespace velune {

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
// write a method here. Calls are synchronous; completions run on the main queue or, for batch
// writers, on the database queue before the call returns (such a completion must not call the
// store again).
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

    void setAccountProvider(AccountProvider account);
    MTDatabaseAccount account() const;

    void openCurrentUserDB();
    void closeCurrentUserDB();
    // {"path": the per-IM-id file, "dbIsCopy": whether the legacy file was copied now}; an empty
    // path when the account's ids cannot name a file.
    static QVariantMap dbFilePath(const MTDatabaseAccount& account);
    // The current queue (null without an open database); a call in flight keeps its own.
    std::shared_ptr<DbQueue> currentQueue() const;

    void cleanAllAddressData();
    void cleanAddressUserTable(DbConnection& db);
    void cleanTable(const QString& table, DbConnection& db);
    void deleteFromSysConfigWhereName(const QString& name, DbConnection& db);
    bool p_dbCreateTable(DbConnection& db, const QString& statement);
    bool p_dbClearTable(DbConnection& db, const QString& table);

    // Runs fn on the database queue; false (fn not run) without an open database.
    bool inDatabase(const std::function<void(DbConnection&)>& fn) const;
    bool inTransaction(const std::function<void(DbConnection&, bool& rollback)>& fn) const;

    // The key in the deployment settings; never logged.
    static QByteArray databaseKey();

private:
    void checkSchema(DbConnection& db, bool isCopy, const QStringList& companyIds);
    void onUserIDChanged(const QString& newValue, const QString& oldValue);

    AccountProvider m_account;
    mutable std::mutex m_queueMutex;
    std::shared_ptr<DbQueue> m_queue;
};

} // namespace velune
