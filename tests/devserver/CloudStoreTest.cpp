/*
 * Tests the back end's object store over real HTTP: form uploads authorised by signed tokens,
 * downloads by address, and the content hash returned for each object. Tokens are made locally
 * with the same bucket names and keys that the base fixture gives the server, so a test can alter
 * one part and watch the refusal. Several uploads in one test share the stored objects, so their
 * order matters. The hash is also checked without a server, against a second calculation.
 */
#include "DevServerFixture.h"
#include "support/FakeClock.h"

#include <QDir>
#include <QHttpMultiPart>

#include <limits>

namespace cloud_store_test {

using namespace velune::devserver;
using namespace velune::devserver::test;

namespace {

class CloudStoreTest : public DevServerTest {
protected:
    // Name and keys must match the "general" bucket in DevServerTest::SetUp, or the server refuses
    // the tokens signed with them.
    BucketConfig general{"general", "app-space", "ak-general", "sk-general", {}, {}, 0};

    // A form upload as the client's upload client sends it; fields can be left out.
    enum Omit { None, NoKey, NoFile };
    Reply upload(const QString& token, const QString& key, const QByteArray& data, Omit omit = None)
    {
        auto* multi = new QHttpMultiPart(QHttpMultiPart::FormDataType);
        // Only the file part carries a filename; token and key are plain form fields.
        const auto field = [&](const QByteArray& name, const QByteArray& value, bool file = false) {
            QHttpPart part;
            part.setHeader(QNetworkRequest::ContentDispositionHeader,
                           "form-data; name=\"" + name + "\"" + (file ? "; filename=\"blob\"" : ""));
            part.setBody(value);
            multi->append(part);
        };
        field("token", token.toUtf8());
        if (omit != NoKey)
            field("key", key.toUtf8());
        if (omit != NoFile)
            field("file", data, true);
        auto* reply = http.post(QNetworkRequest(QUrl(server.cloud().uploadUrl())), multi);
        // The network manager does not take ownership of the body. Making it a child of the reply
        // keeps it alive during the transfer and frees it with the reply.
        multi->setParent(reply);
        return finish(reply);
    }

    Reply download(const QString& url, const QByteArray& range = {})
    {
        QNetworkRequest request{QUrl(url)};
        // Without a range no header is sent at all, so the plain download path is used.
        if (!range.isEmpty())
            request.setRawHeader("Range", range);
        return finish(http.get(request));
    }

    // Valid for one hour. With the scope left empty the token can create a new key but not replace
    // an existing one, which is answered with 614.
    QString freshToken(const BucketConfig& bucket, const QString& scope = {})
    {
        return CloudStore::makeUploadToken(bucket, QDateTime::currentSecsSinceEpoch() + 3600, scope);
    }
};

TEST_F(CloudStoreTest, UploadStoresOnceAndTheSameKeyAgainAnswers614)
{
    const QString key = "IM/MAC/202401/0f3c.txt";
    const auto first = upload(freshToken(general), key, "hello cloud");
    ASSERT_EQ(first.status, 200) << first.body.toStdString();
    EXPECT_EQ(first.json().value("key").toString(), key);
    EXPECT_EQ(first.json().value("hash").toString(), CloudStore::etag("hello cloud"));

    // The refused upload must leave the first bytes in place, so the object is read back as well.
    const auto again = upload(freshToken(general), key, "other bytes");
    EXPECT_EQ(again.status, 614);
    EXPECT_EQ(download(server.cloud().downloadUrl("general", key)).body, "hello cloud");

    // A token scoped to the key itself may replace the object.
    EXPECT_EQ(upload(freshToken(general, "app-space:" + key), key, "replaced").status, 200);
    EXPECT_EQ(download(server.cloud().downloadUrl("general", key)).body, "replaced");
}

TEST_F(CloudStoreTest, BadTokensAreRefused)
{
    // Each copy changes one thing: the first keeps a known access key but signs with another
    // secret, the second has an access key the server does not know.
    BucketConfig forged = general;
    forged.secretKey = "not-the-secret";
    BucketConfig unknown = general;
    unknown.accessKey = "ak-unknown";
    const auto now = QDateTime::currentSecsSinceEpoch();
    const std::pair<const char*, QString> cases[] = {
        {"signed with another secret", CloudStore::makeUploadToken(forged, now + 3600)},
        {"unknown access key", CloudStore::makeUploadToken(unknown, now + 3600)},
        {"past its deadline", CloudStore::makeUploadToken(general, now - 1)},
        {"scoped to another bucket", CloudStore::makeUploadToken(general, now + 3600, "secure-files")},
        {"scoped to another key", CloudStore::makeUploadToken(general, now + 3600, "app-space:other")},
        {"not a token", "garbage"},
        {"empty", ""},
    };
    for (const auto& [what, token] : cases) {
        const auto r = upload(token, "IM/MAC/202401/refused.bin", "x");
        EXPECT_EQ(r.status, 401) << what;
    }
    // One key serves all the refused uploads, so this single check covers every case.
    EXPECT_FALSE(server.cloud().contains("general", "IM/MAC/202401/refused.bin"));
}

TEST_F(CloudStoreTest, TokenDeadlineFollowsTheClock)
{
    // The clock counts milliseconds and the deadline seconds. At 1'700'003'599'999 the token still
    // works; at 1'700'003'600'000, exactly the deadline, it is already too late.
    velune::test::FakeClock clock(1'700'000'000'000);
    const auto token = CloudStore::makeUploadToken(general, 1'700'003'600);
    clock.setNowMs(1'700'003'599'999);
    EXPECT_EQ(upload(token, "early", "x").status, 200);
    clock.setNowMs(1'700'003'600'000);
    EXPECT_EQ(upload(token, "late", "x").status, 401);
}

// Large bodies are spooled to disk and the form is parsed, copied and hashed off the main
// thread: every answer is the one the store gives for the same upload held in memory, and
// nothing of the spool or the copy is left beside the objects.
TEST_F(CloudStoreTest, SpooledUploadsAnswerAsUploadsHeldInMemory)
{
    // Two full hash blocks of 4 MiB and a third of 1 MiB and 5 bytes.
    QByteArray large(9 * 1024 * 1024 + 5, Qt::Uninitialized);
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char((i * 131) >> 7);
    // Bytes that look like the form's own delimiters, around the parser's read chunks.
    large.replace(1 << 20, 6, "\r\n--\r\n");
    struct Case {
        const char* what;
        int token; // 0 fresh, 1 scoped to the key, 2 forged
        const char* key;
        QByteArray data;
        Omit omit;
    };
    // The order counts for b.bin: the first upload creates it, the second meets the existing key,
    // and the third replaces it with a shorter object.
    const Case cases[] = {
        {"a small object", 0, "a.txt", "hello cloud", None},
        {"an object of three hash blocks", 0, "b.bin", large, None},
        {"the same key again", 0, "b.bin", "other", None},
        {"a replacement by a token naming the key", 1, "b.bin", large.left(4 * 1024 * 1024), None},
        {"an empty object", 0, "c.bin", "", None},
        {"a forged token", 2, "d.bin", "x", None},
        {"no key", 0, "e.bin", "x", NoKey},
        {"no file", 0, "f.bin", {}, NoFile},
    };
    BucketConfig forged = general;
    forged.secretKey = "not-the-secret";
    // Each pass works under its own prefix, so the second does not run into keys stored by the
    // first.
    const auto run = [&](const QString& prefix) {
        QList<std::pair<int, QByteArray>> answers;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            const QString key = prefix + c.key;
            const QString token = c.token == 1   ? freshToken(general, "app-space:" + key)
                                  : c.token == 2 ? CloudStore::makeUploadToken(forged, QDateTime::currentSecsSinceEpoch() + 60)
                                                 : freshToken(general);
            const auto r = upload(token, key, c.data, c.omit);
            QJsonObject json = r.json();
            // The prefix is cut from the returned key, as it is the one expected difference
            // between the two passes.
            if (json.contains("key"))
                json["key"] = json["key"].toString().mid(prefix.size());
            answers.append({r.status, QJsonDocument(json).toJson(QJsonDocument::Compact)});
            if (r.status == 200) {
                EXPECT_EQ(json.value("hash").toString(), CloudStore::etag(c.data));
                EXPECT_EQ(download(server.cloud().downloadUrl("general", key)).body, c.data);
            }
        }
        return answers;
    };
    // The highest possible limit keeps every body in memory; 0 below sends every one of these
    // bodies to disk.
    server.cloud().setSpoolUploadsAbove(std::numeric_limits<qint64>::max());
    const auto inMemory = run("mem/");
    server.cloud().setSpoolUploadsAbove(0);
    const auto spooled = run("disk/");
    ASSERT_EQ(inMemory.size(), spooled.size());
    for (qsizetype i = 0; i < inMemory.size(); ++i) {
        EXPECT_EQ(spooled[i].first, inMemory[i].first) << cases[i].what;
        EXPECT_EQ(spooled[i].second, inMemory[i].second) << cases[i].what;
    }
    // One status for each case, in the same order, so a new case needs an entry here too.
    // Comparing the two passes alone would miss an error that both share.
    const QList<int> statuses{200, 200, 614, 200, 200, 401, 400, 400};
    for (qsizetype i = 0; i < inMemory.size(); ++i)
        EXPECT_EQ(inMemory[i].first, statuses[i]) << cases[i].what;
    // Only files lying directly in the cloud folder are listed; stored objects are expected deeper
    // down.
    EXPECT_TRUE(QDir(dir.filePath("cloud")).entryList(QDir::Files).isEmpty())
        << QDir(dir.filePath("cloud")).entryList(QDir::Files).join(' ').toStdString();
}

// The content hash: one block's SHA-1, or the SHA-1 of each 4 MiB block's SHA-1.
TEST(CloudStoreHash, IsTheBlockHashOfTheWholeOrOfEachBlock)
{
    constexpr qsizetype kBlock = 4 * 1024 * 1024;
    const auto sha1 = [](const QByteArray& b) { return QCryptographicHash::hash(b, QCryptographicHash::Sha1); };
    // The sizes sit on both sides of each block boundary, where the choice of form or the number
    // of digests changes.
    for (const qsizetype size : {qsizetype(0), qsizetype(1), kBlock - 1, kBlock, kBlock + 1, 2 * kBlock, 2 * kBlock + 7}) {
        QByteArray data(size, 'v');
        // The step does not divide the block size, so the blocks get different bytes and swapped
        // or repeated blocks would change the hash.
        for (qsizetype i = 0; i < size; i += 4093)
            data[i] = char(i);
        QByteArray expected;
        // Exactly 4 MiB still counts as one block. One byte more gives two digests, 40 bytes,
        // which are hashed again under the other prefix byte.
        if (size <= kBlock) {
            expected = char(0x16) + sha1(data);
        } else {
            QByteArray digests;
            for (qsizetype at = 0; at < size; at += kBlock)
                digests += sha1(data.mid(at, kBlock));
            expected = char(0x96) + sha1(digests);
        }
        // One prefix byte and 20 hash bytes make 21, which encode to 28 characters without
        // padding.
        EXPECT_EQ(CloudStore::etag(data), QString::fromLatin1(expected.toBase64(QByteArray::Base64UrlEncoding))) << size;
    }
}

TEST_F(CloudStoreTest, RangedDownloadsResumeAndStopAtTheEnd)
{
    const QByteArray data = "0123456789abcdef";
    ASSERT_TRUE(server.cloud().put("general", "MAC/IM/GROUP/202401/part.bin", data));
    const auto url = server.cloud().downloadUrl("general", "MAC/IM/GROUP/202401/part.bin");
    struct Case {
        QByteArray range;
        int status;
        QByteArray body;
        QByteArray contentRange;
    };
    // The object has 16 bytes, so its last offset is 15. An end beyond that is cut back (14-99
    // gives 14-15), -4 means the last four bytes, and a start at 16 cannot be satisfied.
    const Case cases[] = {
        {"", 200, data, ""},
        {"bytes=0-3", 206, "0123", "bytes 0-3/16"},
        {"bytes=10-", 206, "abcdef", "bytes 10-15/16"},
        {"bytes=14-99", 206, "ef", "bytes 14-15/16"},
        {"bytes=-4", 206, "cdef", "bytes 12-15/16"},
        {"bytes=16-", 416, {}, "bytes */16"},
        {"bytes=5-2", 200, data, ""}, // not a valid range: the whole object
    };
    for (const auto& c : cases) {
        const auto r = download(url, c.range);
        EXPECT_EQ(r.status, c.status) << c.range.constData();
        if (c.status != 416) {
            EXPECT_EQ(r.body, c.body) << c.range.constData();
        }
        // A missing header reads as empty, so the cases expecting "" also check that a full answer
        // carries no content-range.
        EXPECT_EQ(r.headers.value("content-range"), c.contentRange) << c.range.constData();
    }
    // A resumed transfer: the first part, then the rest from where it stopped.
    const auto head = download(url, "bytes=0-6").body;
    // Seven bytes have arrived, offsets 0 to 6, so the rest is asked for from offset 7.
    const auto tail = download(url, "bytes=" + QByteArray::number(head.size()) + "-").body;
    EXPECT_EQ(head + tail, data);
}

TEST_F(CloudStoreTest, EachBucketServesOnlyItsOwnObjectsFromItsOwnAddress)
{
    EXPECT_TRUE(server.cloud().mediaHost("general").startsWith("127.0.0.2:"));
    EXPECT_TRUE(server.cloud().mediaHost("encrypted").startsWith("127.0.0.3:"));
    BucketConfig secure{"encrypted", "secure-files", "ak-secure", "sk-secure", {}, {}, 0};
    ASSERT_EQ(upload(freshToken(secure), "IM/MAC/202401/secret.bin", "sealed").status, 200);
    EXPECT_EQ(download(server.cloud().downloadUrl("encrypted", "IM/MAC/202401/secret.bin")).body, "sealed");
    // The same key is asked of the other bucket: a stored object must not be visible through a
    // neighbour's address.
    EXPECT_EQ(download(server.cloud().downloadUrl("general", "IM/MAC/202401/secret.bin")).status, 404);
    // Keys cannot name files outside the store.
    EXPECT_EQ(download("http://" + server.cloud().mediaHost("general") + "/..%2F..%2Fetc%2Fpasswd").status, 404);
}

} // namespace
} // namespace cloud_store_test
