/*
 * Checks the file service protocol, service 90: packets the client builds, replies it parses and
 * pushes it turns into FileTransferEntity objects. Bodies have no field names or tags, so their
 * meaning hangs on the order and width of the fields; streamBody writes them in that form for
 * expected requests and for simulated input alike. Most tests call the packaging and parsing
 * methods directly, while exchange and PushLog take a few cases through the fake peer. Input that
 * cannot be read is expected to give an invalid QVariant.
 */
#include "RequestTestSupport.h"

#include "core/Logging.h"
#include "im/DataOutputStream.h"
#include "im/requests/FileServiceRequests.h"
#include "model/SmallRecords.h"

#include <QFile>
#include <QTemporaryDir>

using namespace velune;
using namespace velune::test;

namespace {

class FileServiceRequestsTest : public RequestTest {};

// A stream body: texts as counted UTF-8, numbers as 4 bytes, ports (quint16) as 2.
QByteArray streamBody(std::initializer_list<QVariant> fields)
{
    DataOutputStream out;
    for (const QVariant& f : fields) {
        // The width follows from the variant's type: a string literal arrives as QString, and a
        // plain int takes 4 bytes. A port therefore has to be wrapped as quint16, or it would be
        // written two bytes too long.
        if (f.typeId() == QMetaType::QString)
            out.writeUTF(f.toString());
        else if (f.typeId() == QMetaType::UShort)
            out.writeShort(qint16(f.value<quint16>()));
        else
            out.writeInt(f.toInt());
    }
    return out.toByteArray();
}

// Gives a null pointer when the variant is invalid or holds another type, so tests assert the
// pointer before they use it.
std::shared_ptr<FileTransferEntity> entityOf(const QVariant& v) { return v.value<std::shared_ptr<FileTransferEntity>>(); }

} // namespace

TEST_F(FileServiceRequestsTest, RequestPacketsAreCountedUpFront)
{
    struct Case {
        const char* name;
        std::shared_ptr<FileServiceRequest> api;
        QVariantList argument;
        QByteArray body;
    } cases[] = {
        {"login", std::make_shared<GKFileLoginAPI>(), {"1001", "tok"}, streamBody({"1001", "tok"})},
        {"offer", std::make_shared<GKFileSendAPI>(), {"1001", "1002", "a.pdf", "2048"}, streamBody({"1001", "1002", "a.pdf", 2048})},
        {"answer: empty listen IP and port 0", std::make_shared<GKFileSendResponseAPI>(), {"1001", "1002", "file.txt", 1},
         hex("00 00 00 04") + "1001" + hex("00 00 00 04") + "1002" + hex("00 00 00 08") + "file.txt" + hex("00 00 00 01 00 00 00 00 00 00")},
        {"ready", std::make_shared<GKReadyReceiveFileAPI>(), {"1001", "1002"}, streamBody({"1001", "1002"})},
        {"abort", std::make_shared<GKAbortFileSendAPI>(), {"1001", "1002", "x"}, streamBody({"1001", "1002", "x"})},
        {"offline file", std::make_shared<GKSendOffLineFileAPI>(), {"1001", "1002", "/p/文件"}, streamBody({"1001", "1002", "/p/文件"})},
        {"upload finished", std::make_shared<GKOfflineFileUploadFinishedAPI>(), {"1001", "1002", "/p", "/s"}, streamBody({"1001", "1002", "/p", "/s"})},
        {"offline list: the header alone", std::make_shared<GKGetOfflineFileAPI>(), {"ignored", 1}, {}},
        {"add offline file", std::make_shared<GKAddOfflineFileAPI>(), {"1001", "1002", "/p", 7}, streamBody({"1001", "1002", "/p", 7})},
        {"delete offline file, missing text", std::make_shared<GKDeleteOfflineFileAPI>(), {"1001", QVariant(), "33"}, streamBody({"1001", "", 33})},
    };
    for (const auto& c : cases) {
        const auto packet = c.api->packageRequestObject(c.argument, 0x0A0B);
        ASSERT_TRUE(packet) << c.name;
        // Spells out the 16 header bytes: total length, two fixed words, service 90 (5A), the
        // command id, the sequence number 0A0B and a zero reserved word.
        const QByteArray header = streamBody({int(16 + c.body.size())}) + hex("00 01 00 00 00 5A") +
                                  streamBody({QVariant::fromValue(quint16(c.api->requestCommendID()))}) + hex("0A 0B 00 00");
        EXPECT_EQ(hexOf(*packet), hexOf(header + c.body)) << c.name;
    }
    GKReadyReceiveFileAPI ready;
    // 16 header bytes plus two texts of 4 + 4 bytes make 32.
    EXPECT_EQ(ready.packageRequestObject(QVariantList{"1001", "1002"}, 1)->size(), 32);
    GKFileSendResponseAPI answer;
    // 16 + 8 + 8 + 12 for the three texts, 4 for the flag, 4 for the empty IP's count and 2 for
    // the port make 54.
    EXPECT_EQ(answer.packageRequestObject(QVariantList{"1001", "1002", "file.txt", 1}, 1)->size(), 54);
}

// The login request writes its fields to the log, and the token must appear there as ***. The log
// goes to a temporary directory so that its whole content can be searched.
TEST_F(FileServiceRequestsTest, LoginLogsItsFieldsWithoutTheToken)
{
    QTemporaryDir dir;
    Log::setup(dir.path(), QStringLiteral("t.log"));
    auto ex = exchange(std::make_shared<GKFileLoginAPI>(), QVariantList{"1001", "s3cr3t-token"}, hex("00 00 00 00"));
    // Logging ends before the file is opened, so that the read below does not compete with a
    // writer.
    Log::shutdown();
    EXPECT_EQ(ex.outcome->result, QVariant(0));
    QFile file(dir.filePath(QStringLiteral("t.log")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(log.contains("GKFileLoginAPI 90/1 userId=1001, token=***")) << log.toStdString();
    EXPECT_FALSE(log.contains("s3cr3t")) << log.toStdString();

    GKFileLoginAPI api;
    EXPECT_EQ(api.analysisReturnData(hex("00 00 00 03")), QVariant(3)); // handed on unjudged
    // Two bytes are too few for the 4-byte result, which gives an invalid value and not 0, the
    // result of the login above.
    EXPECT_FALSE(api.analysisReturnData(hex("00 00")).isValid());
    GKFileSendAPI offer;
    // The line is built from the converted fields without sending anything; a field that is not
    // secret appears in clear.
    EXPECT_EQ(offer.logLine(offer.fields(QVariantList{"1", "2", "a", 5})),
              QStringLiteral("GKFileSendAPI 90/10 fromUser=1, toUser=2, fileName=a, fileSize=5"));
}

// The reply is a count followed by that many records of sender, file id, size and path. The
// records are read one after another, so a wrong width in one would shift those behind it.
TEST_F(FileServiceRequestsTest, OfflineFileListInTheOrderOfTheBody)
{
    auto ex = exchange(std::make_shared<GKGetOfflineFileAPI>(), {},
                       streamBody({2, "1002", 11, 2048, "/f/a.pdf", "1003", 12, 5, "/f/b"}));
    EXPECT_TRUE(ex.request.body.isEmpty());
    const QVariantList files = ex.outcome->result.toList();
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].toMap(), (QVariantMap{{"fromId", "1002"}, {"fileId", 11}, {"fileSize", 2048}, {"filePath", "/f/a.pdf"}}));
    EXPECT_EQ(files[1].toMap().value("filePath"), QVariant("/f/b"));

    GKGetOfflineFileAPI api;
    // A count of 0 is a good answer and gives a valid, empty list. Callers can thus tell "no
    // files" from a reply that could not be read.
    const QVariant none = api.analysisReturnData(streamBody({0}));
    EXPECT_TRUE(none.isValid());
    EXPECT_TRUE(none.toList().isEmpty());
    // A count beyond the records is a body that cannot be read.
    EXPECT_FALSE(api.analysisReturnData(streamBody({2, "1002", 11, 2048, "/f/a.pdf"})).isValid());
}

TEST_F(FileServiceRequestsTest, PushesFillTheFieldsTheirBodiesCarry)
{
    GKReceiveOtherSendFileAPI offer;
    auto e = entityOf(offer.unrequestAnalysis(streamBody({"1002", "1001", "a.pdf", 2048})));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->fromUserId(), QStringLiteral("1002"));
    EXPECT_EQ(e->toUserId(), QStringLiteral("1001"));
    EXPECT_EQ(e->fileName(), QStringLiteral("a.pdf"));
    EXPECT_EQ(e->fileSize(), 2048u);
    // Fields that the body does not carry stay at their empty default.
    EXPECT_TRUE(e->savePath().isEmpty());

    // Two classes handle the same command 11 with the same body, so both are run through the same
    // checks.
    std::unique_ptr<FileServicePush> answers[] = {std::make_unique<GKReceiveOtherResponseAPI>(),
                                                  std::make_unique<GKOtherFileResponseAPI>()};
    for (const auto& answer : answers) {
        EXPECT_EQ(answer->responseCommandID(), 11);
        // 0xFFFE fills the two port bytes and must come back as 65534; read as a signed short it
        // would be -2.
        e = entityOf(answer->unrequestAnalysis(streamBody({"1002", "1001", "a.pdf", 1, "10.0.0.9", QVariant::fromValue(quint16(0xFFFE))})));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->acceptFlag(), 1u);
        EXPECT_EQ(e->listenIp(), QStringLiteral("10.0.0.9"));
        EXPECT_EQ(e->listenPort(), 65534); // unsigned 16 bits
    }

    GKReceiveOtherOfflineFileUploadFinishedAPI finished;
    e = entityOf(finished.unrequestAnalysis(streamBody({"1002", "1001", "a.pdf", "/s/a.pdf"})));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->savePath(), QStringLiteral("/s/a.pdf"));
    GKReceiveAbortFileSendAPI aborted;
    EXPECT_EQ(entityOf(aborted.unrequestAnalysis(streamBody({"1", "2", "n"})))->fileName(), QStringLiteral("n"));
    GKOtherSendOfflineFileAPI offline;
    EXPECT_EQ(entityOf(offline.unrequestAnalysis(streamBody({"1", "2", "n"})))->fileName(), QStringLiteral("n"));
    GKReceiveOtherReadyAcceptFileAPI ready;
    EXPECT_EQ(entityOf(ready.unrequestAnalysis(streamBody({"1", "2"})))->toUserId(), QStringLiteral("2"));

    // Too short a body, and a text that is not UTF-8.
    EXPECT_FALSE(offer.unrequestAnalysis(streamBody({"1002", "1001"})).isValid());
    // The two cases end differently. A body that is too short gives no entity, while undecodable
    // text gives a null field, because its counted bytes are still consumed and the next field can
    // be read.
    e = entityOf(ready.unrequestAnalysis(hex("00 00 00 02 C3 28") + streamBody({"2"})));
    ASSERT_TRUE(e);
    EXPECT_TRUE(e->fromUserId().isNull());

    // Through the scheduler.
    auto& log = PushLog<GKOtherLinkFileServerAPI>::forCase();
    ASSERT_TRUE(log.registered());
    // The parsers above were called by hand; this push shows that command 90/12 also reaches its
    // registered handler.
    peer.push(90, 12, streamBody({"1002", "1001"}));
    ASSERT_TRUE(log.waitFor(1));
    EXPECT_EQ(entityOf(log.results().at(0))->fromUserId(), QStringLiteral("1002"));
}
