/*
 * Checks the key derivation in two ways: its bytes against fixed vectors and OpenSSL, and its
 * effect on real encrypted files. For the files, a helper calls SQLCipher's C API with the plain
 * passphrase while DbConnection takes the same passphrase through its own open(), and each side
 * reads what the other wrote. Since the two paths meet only in the file, a difference in the page
 * key shows up as unreadable rows.
 */
#include "db/DbConnection.h"
#include "db/DbKey.h"
#include "db/MTDatabaseUtil.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <sqlcipher/sqlite3.h>

#include <QTemporaryDir>

using namespace velune;

namespace {

TEST(DbKeyTest, Pbkdf2MatchesTheStandardVectorsAndOpenSsl)
{
    struct Case {
        QByteArray passphrase, salt;
        int rounds, length;
        const char* hex;
    };
    // SHA-1 yields 20 bytes a block, so 25 bytes take a second block cut to 5, and 16 bytes cut
    // the first. The explicit lengths 9 and 5 keep the zero byte and what follows it in the last
    // case.
    const Case cases[] = {
        {"password", "salt", 1, 20, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, 20, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, 20, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 25,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {QByteArray("pass\0word", 9), QByteArray("sa\0lt", 5), 4096, 16, "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dbkey::pbkdf2Sha1(c.passphrase, c.salt, c.rounds, c.length).toHex(), QByteArray(c.hex))
            << c.passphrase.toStdString() << " " << c.rounds;
    // The page key's size and rounds, and a passphrase longer than a block.
    for (const QByteArray& passphrase : {MTDatabaseUtil::databaseKey(), QByteArray(100, 'k')}) {
        const QByteArray salt = QByteArray::fromHex("00112233445566778899aabbccddeeff");
        QByteArray expected(32, 0);
        // 32 bytes take two blocks, 20 + 12. HMAC first hashes a key over 64 bytes, as the
        // 100-byte one is.
        ASSERT_EQ(PKCS5_PBKDF2_HMAC_SHA1(passphrase.constData(), int(passphrase.size()),
                                         reinterpret_cast<const unsigned char*>(salt.constData()), int(salt.size()),
                                         64000, 32, reinterpret_cast<unsigned char*>(expected.data())),
                  1);
        EXPECT_EQ(dbkey::pbkdf2Sha1(passphrase, salt, 64000, 32).toHex(), expected.toHex());
    }
}

// A file the cipher keyed from the passphrase itself, and one keyed here: each opens the other
// way, with its rows; a wrong passphrase reads nothing.
TEST(DbKeyTest, FilesKeyedEitherWayOpenTheOtherWay)
{
    QTemporaryDir dir;
    const QByteArray passphrase = MTDatabaseUtil::databaseKey();
    ASSERT_FALSE(passphrase.isEmpty());
    const auto byCipher = [&](const QString& path, const QByteArray& key, const char* sql, QString* first) {
        sqlite3* db = nullptr;
        if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
            return false;
        // SQLCipher does not check the key here; a wrong one first shows when prepare reads the
        // schema from the file.
        bool ok = sqlite3_key(db, key.constData(), int(key.size())) == SQLITE_OK;
        sqlite3_stmt* stmt = nullptr;
        ok = ok && sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK;
        int rc = ok ? sqlite3_step(stmt) : SQLITE_ERROR;
        if (rc == SQLITE_ROW && first)
            *first = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
        ok = ok && (rc == SQLITE_ROW || rc == SQLITE_DONE);
        // Finalizing a null statement does nothing, so failed paths may come here too; an
        // unfinalized one would make sqlite3_close refuse to close.
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return ok;
    };

    const QString old = dir.filePath(QStringLiteral("old.sqlite"));
    ASSERT_TRUE(byCipher(old, passphrase, "CREATE TABLE t (v TEXT)", nullptr));
    ASSERT_TRUE(byCipher(old, passphrase, "INSERT INTO t VALUES ('旧的')", nullptr));
    {
        DbConnection db(old);
        ASSERT_TRUE(db.open(passphrase, 100));
        auto rs = db.executeQuery(QStringLiteral("SELECT v FROM t"));
        ASSERT_TRUE(rs.next());
        EXPECT_EQ(rs.stringForColumnIndex(0), QStringLiteral("旧的"));
        rs.close();
        EXPECT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO t VALUES ('new')")));
    }
    QString first;
    // One row from each side: the cipher's own insert and DbConnection's.
    EXPECT_TRUE(byCipher(old, passphrase, "SELECT count(*) FROM t", &first));
    EXPECT_EQ(first, QStringLiteral("2"));

    const QString fresh = dir.filePath(QStringLiteral("new.sqlite"));
    {
        DbConnection db(fresh);
        ASSERT_TRUE(db.open(passphrase, 100));
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("CREATE TABLE t (v TEXT)")));
        ASSERT_TRUE(db.executeUpdate(QStringLiteral("INSERT INTO t VALUES ('新的')")));
    }
    EXPECT_TRUE(byCipher(fresh, passphrase, "SELECT v FROM t", &first));
    EXPECT_EQ(first, QStringLiteral("新的"));
    EXPECT_FALSE(byCipher(fresh, passphrase + "x", "SELECT v FROM t", nullptr));
    DbConnection wrong(fresh);
    // open() succeeds even with the wrong passphrase, so only a read can show that the key does
    // not fit.
    ASSERT_TRUE(wrong.open(passphrase + "x", 100));
    EXPECT_FALSE(wrong.executeQuery(QStringLiteral("SELECT v FROM t")).next());
}

} // namespace
