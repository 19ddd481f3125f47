#pragma once

#include "core/AppFolder.h"
#include "db/DbQueue.h"
#include "db/MTDatabaseUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

namespace velune::test {

// Flips every byte of one page of a closed store's file (pages counted from 1), as a bad
// sector would; the pages before and after it stay readable.
inline void damagePage(const QString& path, qint64 page, qint64 pageSize = 1024)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_GT(file.size(), page * pageSize);
    ASSERT_TRUE(file.seek((page - 1) * pageSize));
    QByteArray bytes = file.read(pageSize);
    for (auto& b : bytes)
        b = char(b ^ 0x5a);
    ASSERT_TRUE(file.seek((page - 1) * pageSize));
    ASSERT_EQ(file.write(bytes), pageSize);
}

// A store on its own temporary application folder, signed in as user-centre id "501" and
// IM id "1001" with the companies in companyList.
class StoreFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        setApplicationSupportDirectory(m_dir.path());
        m_account.cUserId = QStringLiteral("501");
        m_account.imId = QStringLiteral("1001");
        m_account.cRealName = QStringLiteral("张三");
        m_account.cMobile = QStringLiteral("13800000000");
    }
    void TearDown() override { m_store.reset(); }

    MTDatabaseUtil& openStore()
    {
        // The last one first: two stores keying a new file at once would each make its salt.
        m_store.reset();
        m_store.reset(new MTDatabaseUtil([this] { return m_account; }));
        return *m_store;
    }
    MTDatabaseUtil& store() { return *m_store; }

    QString userFolder() const { return QDir(m_dir.path()).filePath(m_account.cUserId); }
    QString dbPath() const { return QDir(userFolder()).filePath(QStringLiteral("Velune_%1.sqlite").arg(m_account.imId)); }

    // Runs statements on a keyed connection of its own (fixtures made before the store opens).
    static void rawExecute(const QString& path, const QStringList& statements)
    {
        QDir().mkpath(QFileInfo(path).path());
        DbConnection db(path);
        ASSERT_TRUE(db.open(MTDatabaseUtil::databaseKey(), 100));
        for (const auto& sql : statements)
            ASSERT_TRUE(db.executeUpdate(sql)) << sql.toStdString() << ": " << db.lastErrorMessage().toStdString();
    }

    // One column of a query on the store's connection, as texts.
    QStringList column(const QString& sql, const QVariantList& args = {})
    {
        QStringList values;
        store().inDatabase([&](DbConnection& db) {
            auto rs = db.executeQuery(sql, args);
            while (rs.next())
                values << rs.stringForColumnIndex(0);
        });
        return values;
    }

    QTemporaryDir m_dir;
    MTDatabaseAccount m_account;
    // The store's queued blocks refer to it: they run, and its file is closed, before it goes.
    struct ClosingDelete {
        void operator()(MTDatabaseUtil* store) const
        {
            store->closeCurrentUserDB();
            DbQueue::waitForReleased();
            delete store;
        }
    };
    std::unique_ptr<MTDatabaseUtil, ClosingDelete> m_store;
};

} // namespace velune::test
