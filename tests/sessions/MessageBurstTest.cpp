// A burst of pushed messages, as a server's backlog reaches a client in one read: the hub's
// rows share commits, and nothing is announced, counted or acknowledged before its row is in
// the file.

#include "SessionsFixture.h"

#include "db/DbQueue.h"
#include "im/requests/message/ExtendCommandRequests.h"
#include "proto/base_define.pb.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace velune;
using namespace velune::test;
namespace st = velune::sessiontexts;

namespace {

constexpr int kBurst = 600;

class MessageBurstTest : public SessionsTest {
protected:
    void SetUp() override
    {
        SessionsTest::SetUp();
        users.roster.insert(QStringLiteral("1002"), FakeUsers::user("1002", "李四"));
        // The test process's store outlives one test.
        ASSERT_TRUE(MTDatabaseUtil::instance().deleteMessagesForSession(QStringLiteral("1002")));
    }

    // The messages 1..count from 1002, in one write.
    void pushBurst(int count, const std::function<void()>& after = {})
    {
        peer.holdOutput();
        for (int i = 1; i <= count; ++i)
            pushText(1002, 1001, quint32(i), QStringLiteral("第%1条").arg(i));
        if (after)
            after();
        peer.releaseOutput();
    }

    // The ids of session 1002's rows in the order they were written.
    static QList<qint64> rowsInWrittenOrder(DbQueue& queue)
    {
        QList<qint64> ids;
        queue.inDatabase([&](DbConnection& db) {
            auto rs = db.executeQuery(QStringLiteral("SELECT msgId FROM Message WHERE sessionId='1002' ORDER BY rowid"));
            while (rs.next())
                ids << rs.longLongIntForColumnIndex(0);
        });
        return ids;
    }

    static QList<qint64> oneTo(int count)
    {
        QList<qint64> ids;
        for (int i = 1; i <= count; ++i)
            ids << i;
        return ids;
    }
};

TEST_F(MessageBurstTest, ABurstSharesCommitsAndIsStoredAnnouncedAndCountedInOrder)
{
    auto queue = MTDatabaseUtil::instance().currentQueue();
    ASSERT_TRUE(queue);
    NoteLog received(st::kReceiveMessageNotification);
    const auto before = queue->groupStats();
    pushBurst(kBurst);
    ASSERT_TRUE(waitUntil([&] { return received.count() == kBurst; }, 30000)) << received.count();
    const auto after = queue->groupStats();

    QList<qint64> announced;
    for (int i = 0; i < received.count(); ++i)
        announced << qint64(received.object(i).value<MTMessageEntityPtr>()->messageServerID());
    EXPECT_EQ(announced, oneTo(kBurst));
    EXPECT_EQ(rowsInWrittenOrder(*queue), oneTo(kBurst));
    // One commit per message would make each wait for the disk on its own. How many share one
    // follows how far the reader runs ahead of the store (under a sanitizer about four), so the
    // bound is what one commit per message can never meet.
    EXPECT_GE(after.writes - before.writes, quint64(kBurst));
    EXPECT_LE(after.groups - before.groups, quint64(kBurst / 2))
        << (after.writes - before.writes) << " writes in " << (after.groups - before.groups) << " commits";
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("1002")), quint64(kBurst));
    EXPECT_EQ(hub().getLastMessageIDForSessionID(QStringLiteral("1002")), kBurst);
    EXPECT_EQ(module().getSessionBySessionID(QStringLiteral("1002"))->lastMsgID(), kBurst);
}

// Pushes behind the burst in the same read act after its messages, as they did when each
// message was stored before the next was read: a read notice clears what came before it,
// and a recall finds the message it names.
TEST_F(MessageBurstTest, PushesAfterTheBurstActAfterItsMessages)
{
    NoteLog received(st::kReceiveMessageNotification);
    NoteLog recalled(st::kRecentContactsMessageUpdate);
    pushBurst(kBurst, [&] {
        pb::IMMsgDataReadNotify notify;
        notify.set_userid(1001);
        notify.set_sessionid(1002);
        notify.set_msgid(kBurst);
        notify.set_sessiontype(pb::SessionTypeSingle);
        peer.push(3, 772, pb::encode(notify).value());
        pb::IMMsgExtendCommand recall;
        recall.set_fromuserid(1002);
        recall.set_tosessionid(1001);
        recall.set_sessiontype(pb::SessionTypeSingle);
        recall.set_cmdtype(1); // a recall
        recall.set_cmdbody(json({{"msg_id", kBurst},
                                 {"replace_msg", UtilTools::getEncryptMsg(extendbody::recallRecord(
                                                     QStringLiteral("李四"), std::nullopt))}})
                               .toStdString());
        peer.push(3, 783, pb::encode(recall).value());
    });
    ASSERT_TRUE(waitUntil([&] { return received.count() == kBurst && recalled.count() == 1; }, 30000))
        << received.count() << " announced, " << recalled.count() << " recalled";
    EXPECT_EQ(hub().getUnreadMessageCountForSessionID(QStringLiteral("1002")), 0u);
    EXPECT_EQ(stored(kBurst, QStringLiteral("1002"))->msgContentType(), quint64(MsgContentRecalled));
}

// Killed in the middle of a burst, the file keeps every message the client had announced and
// acknowledged as read: what the process leaves in the operating system's hands is copied
// at that moment and opened as the next start would.
TEST_F(MessageBurstTest, AStopMidBurstKeepsEverythingAnnouncedAndAcknowledged)
{
    auto queue = MTDatabaseUtil::instance().currentQueue();
    ASSERT_TRUE(queue);
    QTemporaryDir copy;
    ASSERT_TRUE(copy.isValid());
    const QString copied = copy.filePath(QStringLiteral("stopped.sqlite"));
    NoteLog received(st::kReceiveMessageNotification);
    int announcedAtStop = 0;
    QObject owner;
    NotificationCenter::defaultCenter().addObserver(&owner, st::kReceiveMessageNotification, [&](const Notification&) {
        if (announcedAtStop != 0 || received.count() < kBurst / 3)
            return;
        announcedAtStop = received.count();
        // The open chat acknowledges what it shows.
        module().sendSessionReadACK(QStringLiteral("1002"));
        // Between two of the store's blocks, as a kill finds it; the shared-memory index is
        // left behind, so the copy recovers from the log as after a crash.
        queue->inDatabase([&](DbConnection&) {
            for (const QString& suffix : {QString(), QStringLiteral("-wal")})
                QFile::copy(queue->path() + suffix, copied + suffix);
        });
    });
    pushBurst(kBurst);
    ASSERT_TRUE(waitUntil([&] { return received.count() == kBurst; }, 30000)) << received.count();
    ASSERT_GT(announcedAtStop, 0);
    ASSERT_TRUE(peer.waitForPacket(3, 771));
    pb::IMMsgDataReadAck ack;
    ASSERT_TRUE(ack.ParseFromString(peer.received(3, 771).last().body.toStdString()));
    EXPECT_GE(ack.msgid(), quint32(announcedAtStop));

    auto reopened = DbQueue::create(copied, MTDatabaseUtil::databaseKey());
    ASSERT_TRUE(reopened);
    const QList<qint64> kept = rowsInWrittenOrder(*reopened);
    ASSERT_GE(kept.size(), qsizetype(ack.msgid()));
    EXPECT_EQ(kept, oneTo(int(kept.size()))) << "kept in order, without gaps";
}

} // namespace
