// The upload queue against the loopback cloud store, with the IM send stood in for.

#include "FilesFixture.h"

#include "files/VLFileUpLoadManager.h"

#include <QFile>

namespace velune::test {
namespace {

class UploadQueueTest : public FilesFixture {
protected:
    MTMessageEntityPtr outgoing(const QString& fileId, const QString& path)
    {
        const QJsonObject content{{"content", "x"}, {"exttyp", "10"}, {"file_name", QFileInfo(path).fileName()},
                                  {"file_size", QString::number(QFileInfo(path).size())}, {"file_unique", fileId},
                                  {"file_url", ""}};
        const QString text = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
        auto m = MTMessageEntity::initWithServerMessageIDType(0, 1, MsgContentFile, 1, "20002", "1001", "20002", text, 0);
        m->setJsonMsgContent(text);
        return m;
    }
    static QString urlOf(const MTMessageEntityPtr& m)
    {
        return QJsonDocument::fromJson(m->jsonMsgContent().toUtf8()).object().value("file_url").toString();
    }
    QList<QVariant> endsOf(const MTMessageEntityPtr& m)
    {
        QList<QVariant> out;
        for (const Posted& p : postedNamed(filetexts::kUploadProgress))
            if (p.message() == m && p.info.value(filetexts::kCompleted).typeId() == QMetaType::Int)
                out << p.info.value(filetexts::kCompleted);
        return out;
    }
    VLFileUpLoadManager uploads;
};

TEST_F(UploadQueueTest, FilesGoUpOneAtATimeAndEachMessageIsSentWithItsAddress)
{
    const auto first = outgoing("u1", writeFile("one.txt", QByteArray(200'000, 'a')));
    const auto second = outgoing("u2", writeFile("two.txt", "second file"));
    uploads.addFilePath(dir.filePath("one.txt"), first, sessions.value("20002"));
    uploads.addFilePath(dir.filePath("two.txt"), second, sessions.value("20002"));
    EXPECT_EQ(recordState("u1"), filestate::uploading);
    EXPECT_EQ(recordState("u2"), filestate::waitUpload);
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 2; }, 15000));
    EXPECT_EQ(sent.at(0), first);
    EXPECT_EQ(sent.at(1), second);
    EXPECT_EQ(recordState("u1"), filestate::uploaded);
    EXPECT_EQ(recordState("u2"), filestate::uploaded);
    EXPECT_EQ(endsOf(first), QList<QVariant>{1});
    EXPECT_FALSE(urlOf(second).isEmpty());
    EXPECT_EQ(download(urlOf(second)), "second file") << urlOf(second).toStdString();
    EXPECT_EQ(stored.size(), 2);
    EXPECT_EQ(postedNamed(filetexts::kFileMessageSendComplete).size(), 2);
    EXPECT_FALSE(uploads.isFileUpManagerSending());
}

TEST_F(UploadQueueTest, CancellingTheRunningFileLetsTheNextStartOnlyAfterItsEnd)
{
    const auto running = outgoing("c1", writeFile("big.bin", QByteArray(3'000'000, 'b')));
    const auto waiting = outgoing("c2", writeFile("w.txt", "w"));
    const auto third = outgoing("c3", writeFile("t.txt", "t"));
    for (const auto& [m, name] : {std::pair{running, "big.bin"}, {waiting, "w.txt"}, {third, "t.txt"}})
        uploads.addFilePath(dir.filePath(name), m, sessions.value("20002"));

    uploads.cancelUpFileWithFileid("c2");
    EXPECT_EQ(recordState("c2"), filestate::cancelUpload);
    EXPECT_EQ(waiting->sendState(), 0u);
    EXPECT_EQ(endsOf(waiting), QList<QVariant>{0});

    uploads.cancelUpFileWithFileid("c1");
    EXPECT_TRUE(uploads.isFileUpManagerSending()) << "until the cancelled upload has ended";
    EXPECT_EQ(recordState("c3"), filestate::waitUpload);
    ASSERT_TRUE(waitUntil([&] { return recordState("c1") == filestate::cancelUpload; }, 15000));
    EXPECT_EQ(running->sendState(), 2u);
    EXPECT_EQ(endsOf(running), QList<QVariant>{0});
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }, 15000));
    EXPECT_EQ(sent.first(), third);

    uploads.cancelUpFileWithFileid("unknown");
    EXPECT_TRUE(records.isEmpty() || !records.contains("unknown"));
}

TEST_F(UploadQueueTest, EncryptionStoresTheCiphertextAndAMissingFileFailsWithoutSending)
{
    UtilTools::setQiNiuEncryptSwitch("1");
    const QByteArray plain = "confidential figures";
    const auto secret = outgoing("e1", writeFile("secret.txt", plain));
    uploads.addFilePath(dir.filePath("secret.txt"), secret, sessions.value("20002"));
    ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }, 15000));
    const QString url = urlOf(secret);
    EXPECT_TRUE(UtilTools::isQiNiuEncryptURL(QUrl(url))) << url.toStdString();
    const QByteArray stored = download(url);
    EXPECT_NE(stored, plain);
    EXPECT_EQ(UtilTools::qiNiuRc4DencryptorWithKeyByUserid("uc-77", stored), plain);

    const auto gone = outgoing("e2", dir.filePath("never-written.txt"));
    uploads.addFilePath(dir.filePath("never-written.txt"), gone, sessions.value("20002"));
    ASSERT_TRUE(waitUntil([&] { return recordState("e2") == filestate::uploadFail; }, 15000));
    EXPECT_EQ(gone->sendState(), 2u);
    EXPECT_EQ(sent.size(), 1);
}

TEST_F(UploadQueueTest, AFailedSendOfAStoredFileShowsTheMessageAsFailed)
{
    sendFails = true;
    const auto message = outgoing("s1", writeFile("s.txt", "s"));
    uploads.addFilePath(dir.filePath("s.txt"), message, sessions.value("20002"));
    ASSERT_TRUE(waitUntil([&] { return !postedNamed(filetexts::kFileMessageSendComplete).isEmpty(); }, 15000));
    EXPECT_EQ(recordState("s1"), filestate::uploaded) << "the file is in the store";
    EXPECT_EQ(message->sendState(), 2u);
}

TEST_F(UploadQueueTest, CancellingEverythingEmptiesTheQueueAtOnce)
{
    for (int i = 1; i <= 3; ++i) {
        const QString name = QStringLiteral("all%1.txt").arg(i);
        uploads.addFilePath(dir.filePath(name), outgoing(QStringLiteral("a%1").arg(i), writeFile(name, "x")),
                            sessions.value("20002"));
    }
    uploads.cancelAll();
    EXPECT_FALSE(uploads.isFileUpManagerSending());
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(recordState(QStringLiteral("a%1").arg(i)), filestate::cancelUpload);
    waitUntil([] { return false; }, 300);
    EXPECT_TRUE(sent.isEmpty());
}

} // namespace
} // namespace velune::test
