// The picker's operations against a scripted IM server: forwarding (the recall check, the
// rewrites, per-target copies stored after the server's acknowledgement, files) and group
// creation and member addition.

#include "groups/GroupsFixture.h"

#include "core/UtilTools.h"
#include "core/util/FileCopy.h"
#include "groups/picker/GKAddChatGroupOperations.h"
#include "groups/picker/PickerTexts.h"
#include "model/SmallRecords.h"
#include "proto/group.pb.h"
#include "proto/message.pb.h"
#include "support/StoreHold.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>

#include <atomic>
#include <future>

namespace velune::test {
namespace {

namespace pt = pickertexts;

// Runs forwards with the application shell replaced by recorders and the server's acknowledgements
// in the test's hand. A case builds an operation with forwarding(), waits until the expected
// packets are in sends, and calls ack() for those it wants completed. Between these two steps a
// copy is in flight but not stored, which is the state many cases look at.
class PickerOperationsTest : public GroupStoreTest {
protected:
    void SetUp() override
    {
        GroupStoreTest::SetUp();
        // The shell is shared by the whole process and its hooks capture this fixture, so
        // TearDown() has to reset it before the fixture goes away.
        auto& shell = PickerShell::instance();
        shell.hudOverMain = [this](const QString& text) { huds << text; };
        shell.openUserChat = [this](const QString& id) { openedChats << id; };
        shell.showSessionChat = [this](const QString& id) { shownChats << id; };
        shell.addTaskingMsg = [this](const MTMessageEntityPtr& m) { inFlight << m; };
        // Messages are compared as pointers, so the operation must take out the same object it put
        // in.
        shell.removeTaskingMsg = [this](const MTMessageEntityPtr& m) { inFlight.removeAll(m); };
        // Sends are held until the test acknowledges them.
        peer.onRequest(3, 769, [this](LoopbackImPeer&, const ImPacket& request) { sends << request; });
        users.roster.insert("1002", FakeUsers::user("1002", "李四"));
        users.roster.insert("1003", FakeUsers::user("1003", "王五"));
    }
    void TearDown() override
    {
        // A case that stops at a failed assertion may leave copies on hold; lifting the hold here
        // keeps it from reaching the next case.
        FileCopy::holdForTesting(false);
        PickerShell::reset();
        GroupStoreTest::TearDown();
    }
    // Answers the held send at this index under the given server message id. The chat and its type
    // are taken from the request itself, so the acknowledgement fits whichever target the send was
    // for. The index must exist, so wait for the sends first.
    void ack(int index, quint32 serverId)
    {
        const auto data = pb::parse<pb::IMMsgData>(sends.at(index).body);
        pb::IMMsgDataAck a;
        a.set_userid(1001);
        a.set_sessionid(data->tosessionid());
        a.set_msgid(serverId);
        // A group text is acknowledged for a group chat; other message types count as one-to-one.
        a.set_sessiontype(data->msgtype() == pb::MsgTypeGroupText ? pb::SessionTypeGroup : pb::SessionTypeSingle);
        peer.reply(sends.at(index), 3, 770, pb::encodePartial(a));
    }
    // Decrypts the body the way a receiver would and reads it as JSON. Text that is not a JSON
    // object gives an empty object, so a missing field shows up as an empty value and not as a
    // crash.
    QJsonObject sentContent(int index) const
    {
        const auto data = pb::parse<pb::IMMsgData>(sends.at(index).body);
        return QJsonDocument::fromJson(UtilTools::getDecryptMsg(QString::fromStdString(data->msgdata())).toUtf8()).object();
    }
    // The sources stay empty because forwarding needs only the picks, whose order becomes the
    // order of the targets. Cases often start the operation on the returned temporary, whose
    // pointer is gone at the end of that statement, so the operation has to keep itself alive
    // until its store reads and sends are done.
    std::shared_ptr<GKAddChatGroupOperations> forwarding(const MTMessageEntityPtr& message, const QList<PickerItem>& targets)
    {
        auto model = std::make_shared<GKAddChatGroupModel>(PickerSources{});
        model->dataType = GKAddChatGroupModel::kForward;
        for (const auto& t : targets)
            model->selectItem(t);
        auto ops = std::make_shared<GKAddChatGroupOperations>(PickerMode::Forward, model);
        ops->forwardMsgs = {message};
        return ops;
    }
    // A message of the chat with 1009, as the page holds it and the store has it.
    MTMessageEntityPtr shown(quint64 serverId, quint64 contentType, const QJsonObject& content, bool storeIt = true)
    {
        // The plain text comes from the "content" field and is empty when the content has none;
        // the whole object goes into the JSON below.
        auto m = MTMessageEntity::initWithServerMessageIDType(serverId, 1, contentType, 1700000000, "1009", "1009", "1001",
                                                             content.value("content").toString(), 1);
        m->setJsonMsgContent(json(content));
        // Passing false keeps the message out of the store, so that a case can put in a different
        // version under the same id.
        if (storeIt)
            MTDatabaseUtil::instance().insertMessages({m});
        return m;
    }

    QStringList huds, openedChats, shownChats;
    QList<MTMessageEntityPtr> inFlight;
    // Kept in order of arrival; ack() and sentContent() take their index from here.
    QList<ImPacket> sends;
};

TEST_F(PickerOperationsTest, ARecalledOrDeletedSourceStopsTheWholeForward)
{
    // The first two cases differ only in the "delete" flag, which turns the notice from recalled
    // to deleted. The third has neither that flag nor a "real_content", and its empty text also
    // counts as deleted.
    struct Case {
        QJsonObject recall;
        QString text;
        QString hud;
    } cases[] = {
        {{{"real_content", ""}, {"delete", 1}}, "x", pt::kForwardDeleted},
        {{{"real_content", ""}}, "x", pt::kForwardRecalled},
        {{{"content", ""}}, "", pt::kForwardDeleted},
    };
    // Each case gets a message id of its own, 51 to 53, so that it cannot find the row an earlier
    // case stored.
    quint64 id = 50;
    for (const auto& c : cases) {
        huds.clear();
        const auto source = shown(++id, MsgContentText, {{"content", "原文"}}, false);
        // Recalled meanwhile: the store's copy says so, the page's does not yet.
        auto recalled = MTMessageEntity::initWithServerMessageIDType(id, 1, MsgContentRecalled, 1700000000, "1009", "1009", "1001", c.text, 1);
        recalled->setJsonMsgContent(json(c.recall));
        MTDatabaseUtil::instance().insertMessages({recalled});
        forwarding(source, {PickerItem::of(users.roster.value("1002")), PickerItem::of(users.roster.value("1003"))})->beginForwardMsgs();
        ASSERT_TRUE(waitUntil([&] { return !huds.isEmpty(); })) << c.hud.toStdString();
        // Two targets but one notice: the source is checked once for the whole forward, not once
        // per target.
        EXPECT_EQ(huds, QStringList{c.hud}) << c.hud.toStdString();
    }
    // The checks below are for things that must not happen, so work still under way has to finish
    // first.
    ASSERT_TRUE(settle());
    EXPECT_TRUE(peer.received(3, 769).isEmpty());
    EXPECT_TRUE(inFlight.isEmpty());
    EXPECT_FALSE(sessions().getSessionBySessionID("1002")); // no target was even prepared
}

// The forward reads the store on the store's queue: while the queue is busy the forward
// returns at once, and when the store answers it goes on as it would have, refusals included.
TEST_F(PickerOperationsTest, ABusyStoreDoesNotHoldTheForward)
{
    // Message 65 can be forwarded and 66 is recalled in the store, so one busy period covers both
    // a forward that goes on and one that is refused.
    const auto source = shown(65, MsgContentText, {{"content", "稍后送达"}});
    const auto gone = shown(66, MsgContentText, {{"content", "原文"}}, false);
    auto recalled = MTMessageEntity::initWithServerMessageIDType(66, 1, MsgContentRecalled, 1700000000, "1009", "1009", "1001", "x", 1);
    recalled->setJsonMsgContent(json({{"real_content", ""}}));
    MTDatabaseUtil::instance().insertMessages({recalled});

    const auto queue = MTDatabaseUtil::instance().currentQueue();
    ASSERT_TRUE(queue);
    // Bounded, so that a forward that does wait for the store still ends and fails here.
    std::promise<void> released;
    // Shared with the queued task, which may still be running if the case ends early. In that case
    // the destroyed promise also makes the future ready, so the task does not sit out its ten
    // seconds.
    auto outwaited = std::make_shared<std::atomic<bool>>(false);
    // Occupies the store's queue until the promise is set or ten seconds pass. The flag turns true
    // only in the second case, so it tells whether somebody on this thread waited for the queue.
    queue->inDatabaseAsync([until = released.get_future().share(), outwaited](DbConnection&) {
        *outwaited = until.wait_for(std::chrono::seconds(10)) == std::future_status::timeout;
    });
    forwarding(source, {PickerItem::of(users.roster.value("1002")), PickerItem::of(users.roster.value("1003"))})->beginForwardMsgs();
    forwarding(gone, {PickerItem::of(users.roster.value("1002"))})->beginForwardMsgs();
    // Has to be read before the release; afterwards a false flag would say nothing about the two
    // calls above.
    EXPECT_FALSE(*outwaited) << "the forward waited for the store's queue";
    released.set_value();

    // The two sends are for 1002 and 1003 from the first forward; the refused one adds only its
    // notice.
    ASSERT_TRUE(waitUntil([&] { return sends.size() == 2 && !huds.isEmpty(); }));
    EXPECT_EQ(sentContent(0).value("content").toString(), "稍后送达");
    EXPECT_EQ(sentContent(1).value("content").toString(), "稍后送达");
    EXPECT_EQ(huds, QStringList{pt::kForwardRecalled});
    EXPECT_EQ(inFlight.size(), 2);
}

// One copy per target: a person without a chat gets one; a group chat and a group found by
// search take group messages. Copies are in flight at once and stored only when acknowledged.
TEST_F(PickerOperationsTest, EveryTargetGetsItsCopyStoredOnlyAfterTheAcknowledgement)
{
    // Both groups are known, but only 201 gets a chat below. Group 202 stands for one found by
    // search, whose chat the forward has to make.
    hold(group("201", "一组", 1));
    hold(group("202", "二组", 1));
    const auto groupChat = groupSession("201", "一组");
    const auto source = shown(60, MsgContentText, {{"content", "转给大家"}});
    forwarding(source, {PickerItem::of(users.roster.value("1002")), PickerItem::of(groupChat),
                        PickerItem::of(store().getOriginEntityWithOriginID("202"))})
        ->beginForwardMsgs();
    // Sends appear in the order of the picks, which the indices below rely on: 0 is the person, 1
    // is group 201 and 2 is group 202.
    ASSERT_TRUE(waitUntil([&] { return sends.size() == 3; }));
    EXPECT_EQ(inFlight.size(), 3);
    ASSERT_TRUE(sessions().getSessionBySessionID("1002"));
    ASSERT_TRUE(sessions().getSessionBySessionID("group_202"));
    QList<pb::MsgType> types;
    for (const auto& s : sends)
        types << pb::parse<pb::IMMsgData>(s.body)->msgtype();
    EXPECT_EQ(types, (QList<pb::MsgType>{pb::MsgTypeSingleText, pb::MsgTypeGroupText, pb::MsgTypeGroupText}));
    EXPECT_EQ(sentContent(0).value("content").toString(), "转给大家");
    // The id 71 is given by the acknowledgement further down, so a row under it now would have
    // been stored too early.
    EXPECT_FALSE(stored(71, "1002"));

    // Starts listening before the acknowledgements, since a note posted earlier would not be
    // counted.
    NoteLog drawn(pt::kUpdateWebViewMessage);
    ack(0, 71);
    ack(1, 72);
    // The redraw note is the sign that an acknowledged copy has been dealt with; the rows are read
    // only after both notes.
    ASSERT_TRUE(waitUntil([&] { return drawn.count() == 2; }));
    ASSERT_TRUE(stored(71, "1002"));
    EXPECT_EQ(stored(71, "1002")->messageContent(), "转给大家");
    EXPECT_EQ(stored(71, "1002")->sendState(), 1u);
    EXPECT_TRUE(stored(72, "group_201"));
    // Storing the copy also moves the group chat on to the new message.
    EXPECT_EQ(sessions().getSessionBySessionID("group_201")->lastMsgID(), 72);
    EXPECT_EQ(inFlight.size(), 1); // the unacknowledged one stays in flight
}

// A reply goes as the reply's own text; the quoted message stays behind, and the message on
// the page keeps its quote.
TEST_F(PickerOperationsTest, AForwardedReplyCarriesNoQuote)
{
    const auto source = shown(61, MsgContentReply,
                              {{"content", "我的回答"}, {"reply_msgid", 40}, {"exttyp", "24"}, {"reply_summary", "原来的问题"},
                               {"reply_imid", "1009"}, {"reply_name", "老王"}});
    forwarding(source, {PickerItem::of(users.roster.value("1002"))})->beginForwardMsgs();
    ASSERT_TRUE(waitUntil([&] { return sends.size() == 1; }));
    const QJsonObject sent = sentContent(0);
    EXPECT_EQ(sent.value("content").toString(), "我的回答");
    for (const char* key : {"reply_msgid", "exttyp", "reply_summary", "reply_imid", "reply_name"})
        EXPECT_FALSE(sent.contains(QLatin1String(key))) << key;
    // With the quote taken out, the copy is sent as ordinary text.
    EXPECT_EQ(inFlight.first()->msgContentType(), quint64(MsgContentText));
    // The page shares this message object, so the rewrite must happen on a copy; changing the
    // object itself would strip the quote from the open chat.
    EXPECT_EQ(source->msgContentType(), quint64(MsgContentReply));
    EXPECT_TRUE(source->jsonMsgContent().contains("reply_summary"));
}

TEST_F(PickerOperationsTest, AMalformedCardStopsTheForward)
{
    auto source = shown(62, 30, {});
    // The broken text goes in after shown(), which can only build valid JSON. It is set as JSON
    // and as plain content, so neither of them offers a usable card.
    source->setJsonMsgContent("{not json");
    source->setMessageContent("{not json");
    forwarding(source, {PickerItem::of(users.roster.value("1002"))})->beginForwardMsgs();
    ASSERT_TRUE(waitUntil([&] { return !huds.isEmpty(); }));
    EXPECT_EQ(huds, QStringList{pt::kForwardMalformed});
}

// Each forwarded file gets its own id, even within one millisecond; a finished file is copied
// into the other chat's folder, an unfinished one gets no record.
TEST_F(PickerOperationsTest, ForwardedFilesGetTheirOwnIdsAndRecords)
{
    const QString folder = UtilTools::getFilePathwithSessionId("1009", false, "FileCache");
    const QString path = QDir(folder).filePath("报告.pdf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("pdf bytes");
    file.close();
    auto record = std::make_shared<VLFileEntity>();
    record->setFileID("src-unique");
    record->setFileUrl("http://files/报告.pdf");
    record->setFileState("downed");
    record->setFilename("报告.pdf");
    record->setSessionId("1009");
    record->setSavepath(path);
    MTDatabaseUtil::instance().inserFileInfo(record);
    // Differs from the finished record only in its id and state and points to the same existing
    // file, so it is the state that decides about the new record, not whether a file is there.
    auto unfinished = std::make_shared<VLFileEntity>(*record);
    unfinished->setFileID("half-unique");
    unfinished->setFileState("downing");
    MTDatabaseUtil::instance().inserFileInfo(unfinished);

    const auto source = shown(63, MsgContentFile, {{"file_unique", "src-unique"}, {"file_name", "报告.pdf"}});
    forwarding(source, {PickerItem::of(users.roster.value("1002")), PickerItem::of(users.roster.value("1003"))})->beginForwardMsgs();
    ASSERT_TRUE(waitUntil([&] { return sends.size() == 2; }));
    const QString first = sentContent(0).value("file_unique").toString();
    const QString second = sentContent(1).value("file_unique").toString();
    // Both targets are handled in one go, so an id made from the time alone could come out the
    // same twice.
    EXPECT_NE(first, second);
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}-new$").match(first).hasMatch()) << first.toStdString();
    // The copy is made off the GUI thread; the record points at it once it is there.
    ASSERT_TRUE(waitUntil([&] {
        // The new record first points at the source file, so finding it is not enough; the copy is
        // done once the path has changed.
        const auto r = MTDatabaseUtil::instance().getFileInfoWithFileid(first);
        return r && r->savepath() != path;
    }));
    const auto copied = MTDatabaseUtil::instance().getFileInfoWithFileid(first);
    ASSERT_TRUE(copied);
    // The record belongs to the chat it was forwarded to, although it was made from one of the
    // chat with 1009.
    EXPECT_EQ(copied->sessionId(), "1002");
    QFile copy(copied->savepath());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "pdf bytes");
    // The new ids go only into the copies; the message on the page still names its own file.
    EXPECT_EQ(source->jsonMsgContent(), json({{"file_unique", "src-unique"}, {"file_name", "报告.pdf"}}));

    const auto half = shown(64, MsgContentFile, {{"file_unique", "half-unique"}});
    forwarding(half, {PickerItem::of(users.roster.value("1002"))})->beginForwardMsgs();
    // The count includes the two sends above, so the unfinished file is at index 2. It is still
    // sent, only without a local record.
    ASSERT_TRUE(waitUntil([&] { return sends.size() == 3; }));
    EXPECT_FALSE(MTDatabaseUtil::instance().getFileInfoWithFileid(sentContent(2).value("file_unique").toString()));
}

// A copy that is done records where it is from the store's queue: a busy store holds neither
// the forward nor the end of its copy.
TEST_F(PickerOperationsTest, AFinishedCopyIsRecordedWithoutWaitingForABusyStore)
{
    const QString folder = UtilTools::getFilePathwithSessionId("1009", false, "FileCache");
    const QString path = QDir(folder).filePath("周报.pdf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("weekly");
    file.close();
    auto record = std::make_shared<VLFileEntity>();
    record->setFileID("weekly-unique");
    record->setFileUrl("http://files/周报.pdf");
    record->setFileState("downed");
    record->setFilename("周报.pdf");
    record->setSessionId("1009");
    record->setSavepath(path);
    MTDatabaseUtil::instance().inserFileInfo(record);
    const auto source = shown(67, MsgContentFile, {{"file_unique", "weekly-unique"}, {"file_name", "周报.pdf"}});

    const QString target = UtilTools::sessionFilesFolder("1002", false, "FileCache");
    // The folder must be missing at the start, or the check further down could not tell who made
    // it.
    QDir(target).removeRecursively(); // an earlier case of the binary may have made it
    // Must come before the forward; otherwise the copy could be finished before the state in
    // between is looked at.
    FileCopy::holdForTesting(true);
    forwarding(source, {PickerItem::of(users.roster.value("1002"))})->beginForwardMsgs();
    ASSERT_TRUE(waitUntil([&] { return sends.size() == 1; }));
    const QString unique = sentContent(0).value("file_unique").toString();
    // The source is looked at and the copy's folder and name are taken off the GUI thread; the
    // forwarded row has its record at once, on the source until the copy is done.
    EXPECT_FALSE(QFileInfo::exists(target)) << "the GUI thread made the chat's folder";
    const auto early = MTDatabaseUtil::instance().cachedFileInfo(unique);
    ASSERT_TRUE(early);
    EXPECT_EQ(early->savepath(), path);
    EXPECT_EQ(early->fileState(), "downed");

    // The store is blocked only after the message went out and before the copy is let go, so that
    // it is the end of the copy that meets the busy queue.
    const auto queue = MTDatabaseUtil::instance().currentQueue();
    ASSERT_TRUE(queue);
    std::promise<void> released;
    auto outwaited = std::make_shared<std::atomic<bool>>(false);
    queue->inDatabaseAsync([until = released.get_future().share(), outwaited](DbConnection&) {
        *outwaited = until.wait_for(std::chrono::seconds(10)) == std::future_status::timeout;
    });
    FileCopy::holdForTesting(false);
    // The copy's end runs on the main queue as the count drops.
    EXPECT_TRUE(waitUntil([] { return FileCopy::pendingCopies() == 0; }));
    // Read while the queue is still occupied: the count reached zero without the ten seconds
    // running out.
    EXPECT_FALSE(*outwaited) << "the copy's end waited for the store's queue";
    released.set_value();

    // The new path can be written only after the release, hence another wait although the copy
    // itself is already done.
    ASSERT_TRUE(waitUntil([&] {
        const auto r = MTDatabaseUtil::instance().getFileInfoWithFileid(unique);
        return r && r->savepath() != path;
    }));
    const auto copied = MTDatabaseUtil::instance().getFileInfoWithFileid(unique);
    EXPECT_EQ(copied->sessionId(), "1002");
    QFile copy(copied->savepath());
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), "weekly");
}

// What the forward writes on its way (a new chat for a target, the forwarded file's record, the
// acknowledged copy) goes to the store's queue without the GUI thread waiting for it, and the
// reads queued after it see it.
TEST_F(PickerOperationsTest, TheForwardsWritesDoNotWaitForABusyStore)
{
    const QString folder = UtilTools::getFilePathwithSessionId("1009", false, "FileCache");
    const QString path = QDir(folder).filePath("计划.pdf");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("plan");
    file.close();
    auto record = std::make_shared<VLFileEntity>();
    record->setFileID("plan-unique");
    record->setFileUrl("http://files/计划.pdf");
    record->setFileState("downed");
    record->setFilename("计划.pdf");
    record->setSessionId("1009");
    record->setSavepath(path);
    MTDatabaseUtil::instance().inserFileInfo(record);
    const auto source = shown(68, MsgContentFile, {{"file_unique", "plan-unique"}, {"file_name", "计划.pdf"}});

    // Each hold covers one kind of write and is released before the next, so a failure tells which
    // write waited.
    auto hold = holdStore();
    // Called directly and not through a forward, so that only the making of the chat falls into
    // this hold. Type 1 is the one-to-one chat with 1003.
    const auto session = GKAddChatGroupOperations::sessionOf("1003", 1);
    ASSERT_TRUE(session);
    // The chat is found in memory at once, and as the same object, although its row cannot have
    // been written yet.
    EXPECT_EQ(sessions().getSessionBySessionID("1003"), session);
    EXPECT_FALSE(*hold->outwaited) << "a new chat waited for the store's queue";
    hold->release();

    hold = holdStore();
    // The record gets the new id "plan-copy" and the chat just made, in place of the id and chat
    // of the original.
    GKAddChatGroupOperations::copyFileByUnique(record, "plan-copy", source, session);
    EXPECT_FALSE(*hold->outwaited) << "the forwarded file's record waited for the store's queue";
    hold->release();
    // The record, then its copy's save path, in that order.
    ASSERT_TRUE(waitUntil([&] {
        const auto r = MTDatabaseUtil::instance().getFileInfoWithFileid("plan-copy");
        return r && r->savepath() != path;
    }));
    bool chatStored = false;
    // Asks the database for its sessions, because the lookup by id above already succeeded without
    // a row.
    for (const auto& s : MTDatabaseUtil::instance().querySessions())
        chatStored = chatStored || s->sessionID() == "1003";
    EXPECT_TRUE(chatStored);

    const auto text = shown(69, MsgContentText, {{"content", "收到请回"}});
    // Sent while the store is free, so that the next hold meets only the acknowledgement.
    forwarding(text, {PickerItem::of(users.roster.value("1002"))})->beginForwardMsgs();
    ASSERT_TRUE(waitUntil([&] { return sends.size() == 1; }));
    NoteLog drawn(pt::kUpdateWebViewMessage);
    hold = holdStore();
    ack(0, 73);
    // The message leaves the in-flight list on the acknowledgement, without waiting for its row.
    ASSERT_TRUE(waitUntil([&] { return inFlight.isEmpty(); }));
    // Lets the work the acknowledgement left on the main queue run first; a wait for the store in
    // there would otherwise go unnoticed when the flag is read.
    drainMainQueue();
    EXPECT_FALSE(*hold->outwaited) << "the acknowledged copy waited for the store's queue";
    hold->release();
    // The redraw is awaited after the release, and the row is read only then.
    ASSERT_TRUE(waitUntil([&] { return drawn.count() == 1; }));
    ASSERT_TRUE(stored(73, "1002"));
    EXPECT_EQ(stored(73, "1002")->sendState(), 1u);
}

// ---- creating and adding

class PickerCreateTest : public PickerOperationsTest {
protected:
    void SetUp() override
    {
        PickerOperationsTest::SetUp();
        peer.onRequest(4, 1029, [this](LoopbackImPeer& p, const ImPacket& request) {
            const auto req = pb::parse<pb::IMGroupCreateReq>(request.body);
            // Keeps the members of the latest request only, in the order they were sent.
            created.clear();
            for (auto id : req->memberidlist())
                created << QString::number(id);
            pb::IMGroupCreateRsp rsp;
            rsp.set_userid(1001);
            // A refusal still carries the group id, name and members of a success, so the client
            // must go by the result code alone.
            rsp.set_resultcode(refuse ? 1 : 0);
            rsp.set_groupid(301);
            rsp.set_groupname(req->groupname());
            for (auto id : req->memberidlist())
                rsp.add_useridlist(id);
            p.reply(request, 4, 1030, pb::encode(rsp).value());
        });
    }
    // Starts with the user 1001 as the only initial member and picks people from the roster by id,
    // so an id has to be in the roster first. A partner means that the group is started from a
    // one-to-one chat; without one it is started from scratch.
    std::shared_ptr<GKAddChatGroupOperations> creating(const QStringList& picked, const MTUserEntityPtr& partner = {})
    {
        auto model = std::make_shared<GKAddChatGroupModel>(PickerSources{});
        model->initialGroupUsersIDs = {"1001"};
        for (const auto& id : picked)
            model->selectItem(PickerItem::of(users.roster.value(id)));
        auto ops = std::make_shared<GKAddChatGroupOperations>(PickerMode::CreateGroup, model);
        ops->singleUser = partner;
        return ops;
    }
    QStringList created;
    // Read when the request is answered, so it must be set before dispatch().
    bool refuse = false;
};

TEST_F(PickerCreateTest, OnePickOpensTheChatInsteadOfAGroup)
{
    creating({"1002"})->dispatch();
    // Checked without waiting: with one pick and no partner there is nothing to ask the server.
    EXPECT_EQ(openedChats, QStringList{"1002"});
    ASSERT_TRUE(settle());
    EXPECT_TRUE(peer.received(4, 1029).isEmpty());
}

// From a one-to-one chat: the colleague, the partner and the user make the group; the notice
// names the others; the new chat opens once the notice went out.
TEST_F(PickerCreateTest, AGroupFromAOneToOneChatTakesThePartnerAndAnnouncesTheOthers)
{
    // The fixture's setup adds only 1002 and 1003, so the partner has to be added here.
    users.roster.insert("1009", FakeUsers::user("1009", "老王"));
    creating({"1002"}, users.roster.value("1009"))->dispatch();
    ASSERT_TRUE(waitUntil([&] { return sends.size() == 1; }));
    // The picks come first, then the partner, and the user last.
    EXPECT_EQ(created, (QStringList{"1002", "1009", "1001"}));
    ASSERT_TRUE(store().getOriginEntityWithOriginID("301"));
    EXPECT_EQ(storedIds(), QStringList{"301"});
    ASSERT_TRUE(sessions().getSessionBySessionID("group_301"));
    const QJsonObject notice = sentContent(0);
    EXPECT_EQ(notice.value("type").toInt(), 1);
    QStringList told;
    for (const auto& v : notice.value("users").toArray())
        told << v.toVariant().toString();
    // The user made the group and is left out of the names, although the request contained 1001.
    EXPECT_EQ(told, (QStringList{"1002", "1009"}));
    // The group and its chat exist by now, but nothing is shown until the acknowledgement below.
    EXPECT_TRUE(shownChats.isEmpty());
    ack(0, 1);
    ASSERT_TRUE(waitUntil([&] { return !shownChats.isEmpty(); }));
    EXPECT_EQ(shownChats, QStringList{"group_301"});
}

// The new group's row, its chat's row and the announcement's stored copy are written on the
// store's queue; the GUI thread goes on while the store is busy, and the rows are there after.
TEST_F(PickerCreateTest, TheCreationsWritesDoNotWaitForABusyStore)
{
    // Taken before dispatch(), so that the rows of the group and of its chat both fall into the
    // busy time.
    auto hold = holdStore();
    creating({"1002", "1003"})->dispatch();
    // The announcement goes out after the group and its chat were made, so its arrival shows that
    // both steps got past the blocked queue.
    ASSERT_TRUE(waitUntil([&] { return sends.size() == 1; }));
    EXPECT_FALSE(*hold->outwaited) << "the new group or its chat waited for the store's queue";
    hold->release();
    EXPECT_TRUE(sessions().getSessionBySessionID("group_301"));
    EXPECT_TRUE(store().getOriginEntityWithOriginID("301"));

    hold = holdStore();
    ack(0, 5);
    // The chat opens while the store is still held, so showing it must not depend on the stored
    // copy of the announcement.
    ASSERT_TRUE(waitUntil([&] { return !shownChats.isEmpty(); }));
    EXPECT_FALSE(*hold->outwaited) << "the announcement's copy waited for the store's queue";
    hold->release();
    EXPECT_EQ(shownChats, QStringList{"group_301"});
    EXPECT_EQ(storedIds(), QStringList{"301"});
    bool chatStored = false;
    // Reads the rows themselves, since the chat in memory was there before anything was written.
    for (const auto& s : MTDatabaseUtil::instance().querySessions())
        chatStored = chatStored || s->sessionID() == "group_301";
    EXPECT_TRUE(chatStored);
    ASSERT_TRUE(stored(5, "group_301"));
    EXPECT_EQ(stored(5, "group_301")->sendState(), 1u);
}

TEST_F(PickerCreateTest, ARefusedCreationKeepsNothing)
{
    // Set before the request goes out; the answer then has result code 1 but still names group
    // 301.
    refuse = true;
    creating({"1002", "1003"})->dispatch();
    ASSERT_TRUE(peer.waitForPacket(4, 1029));
    ASSERT_TRUE(settle()); // the refusal handled
    EXPECT_TRUE(storedIds().isEmpty());
    EXPECT_FALSE(sessions().getSessionBySessionID("group_301"));
    // A refused creation is silent, unlike a refused addition, which shows a notice.
    EXPECT_TRUE(huds.isEmpty());
}

// Only the people the server added are announced; a refusal says so and announces nothing.
TEST_F(PickerCreateTest, AddingAnnouncesOnlyThoseAddedAndARefusalSaysSo)
{
    hold(group("401", "老群", 1, {"1001", "1009"}));
    groupSession("401", "老群");
    // Sets the server's answer to the given result code and then runs one addition of 1002 and
    // 1009 to group 401. Person 1009 is a member already, so 1002 is the only one who can be new.
    const auto adding = [&](quint32 code) {
        peer.onRequest(4, 1031, [code](LoopbackImPeer& p, const ImPacket& request) {
            const auto req = pb::parse<pb::IMGroupChangeMemberReq>(request.body);
            pb::IMGroupChangeMemberRsp rsp;
            rsp.set_userid(1001);
            rsp.set_changetype(req->changetype());
            rsp.set_resultcode(code);
            rsp.set_groupid(req->groupid());
            // Lists the full membership after the change, also when the code is a refusal, so the
            // list counts only together with a code of 0.
            for (quint32 m : {1001u, 1009u, 1002u})
                rsp.add_curuseridlist(m);
            p.reply(request, 4, 1032, pb::encode(rsp).value());
        });
        auto model = std::make_shared<GKAddChatGroupModel>(PickerSources{});
        model->groupEntity = store().getOriginEntityWithOriginID("401");
        model->selectItem(PickerItem::of(users.roster.value("1002")));
        // Falls back to a newly made user when the roster has no 1009, so that the pick is never
        // null.
        model->selectItem(PickerItem::of(users.roster.value("1009") ? users.roster.value("1009") : FakeUsers::user("1009", "老王")));
        std::make_shared<GKAddChatGroupOperations>(PickerMode::AddMembers, model)->dispatch();
    };
    adding(2);
    ASSERT_TRUE(waitUntil([&] { return !huds.isEmpty(); }));
    EXPECT_EQ(huds, QStringList{pt::kAddMembersFailed});
    // The refused answer named 1002 as a member, yet the group must keep the two it had.
    EXPECT_EQ(store().getOriginEntityWithOriginID("401")->groupUserIds(), (QStringList{"1001", "1009"}));

    // Starts after the refusal, so that the single note counted at the end belongs to the accepted
    // addition.
    NoteLog succeeded(pt::kOperateUsersSucceed);
    adding(0);
    ASSERT_TRUE(waitUntil([&] { return sends.size() == 1; }));
    EXPECT_EQ(store().getOriginEntityWithOriginID("401")->groupUserIds(), (QStringList{"1001", "1009", "1002"}));
    QStringList told;
    for (const auto& v : sentContent(0).value("users").toArray())
        told << v.toVariant().toString();
    // Both people were picked, but 1009 was in the group before, so the notice names 1002 alone.
    EXPECT_EQ(told, QStringList{"1002"});
    // The internal-group rule sends the ordinary group's command.
    const auto req = pb::parse<pb::IMGroupChangeMemberReq>(peer.received(4, 1031).last().body);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(req->attachdata())).object(),
              (QJsonObject{{"manager", "1"}, {"InternelGroupId", ""}}));
    EXPECT_EQ(succeeded.count(), 1);
}

// A meeting with someone outside an internal group's company: once the user agrees to make the
// group ordinary, the outsider is added and the meeting starts with everybody chosen.
TEST_F(PickerCreateTest, AMeetingOfAnInternalGroupStartsWithItsPeopleAfterTheGroupTurnsOrdinary)
{
    auto internal = group("402", "内部群", 1, {"1001", "1003"});
    // The company id inside the avatar's JSON is what marks the group as internal.
    internal->setAvatar(QStringLiteral("{\"InternelGroupId\":\"C1\"}"));
    hold(internal);
    groupSession("402", "内部群");
    server[402] = {QStringLiteral("内部群"), 1, {1001, 1003}};
    QList<QJsonObject> commands;
    peer.onRequest(4, 1031, [&](LoopbackImPeer& p, const ImPacket& request) {
        const auto req = pb::parse<pb::IMGroupChangeMemberReq>(request.body);
        // Collects the commands in order of arrival, so that the case can check that the group is
        // changed before the outsider is added.
        commands << QJsonDocument::fromJson(QByteArray::fromStdString(req->attachdata())).object();
        pb::IMGroupChangeMemberRsp rsp;
        rsp.set_userid(1001);
        rsp.set_changetype(req->changetype());
        rsp.set_resultcode(0);
        rsp.set_groupid(req->groupid());
        // Both requests get the same list, with the outsider 1002 already in it.
        for (quint32 m : {1001u, 1003u, 1002u})
            rsp.add_curuseridlist(m);
        p.reply(request, 4, 1032, pb::encode(rsp).value());
    });
    QStringList asked;
    auto& shell = PickerShell::instance();
    shell.ask = [&](const QString&, const QString& text, const QStringList&, std::function<void(int)> done) {
        asked << text;
        // Answers at once and inside the call, so the operation must be ready to go on before
        // ask() returns. The value 1000 stands for the user's consent.
        done(1000);
    };
    QList<QPair<QStringList, bool>> meetings;
    // Records who takes part and whether the meeting is to start, in place of opening one.
    shell.meeting = [&](const MTSessionEntityPtr& session, const QList<MTUserEntityPtr>& people, const QString&, bool start) {
        QStringList ids;
        for (const auto& u : people)
            ids << u->ID();
        meetings.append({ids, start});
        EXPECT_EQ(session->sessionID(), QStringLiteral("group_402"));
    };

    auto model = std::make_shared<GKAddChatGroupModel>(PickerSources{});
    model->groupEntity = store().getOriginEntityWithOriginID("402");
    // 1002 is the outsider who makes the question necessary; 1003 is a member already and needs no
    // adding.
    model->selectItem(PickerItem::of(users.roster.value("1002")));
    model->selectItem(PickerItem::of(users.roster.value("1003")));
    // The only pointer held here ends with this statement, so the operation has to live on by
    // itself through the question and both requests.
    std::make_shared<GKAddChatGroupOperations>(PickerMode::GroupMeeting, model)->dispatch();

    ASSERT_TRUE(waitUntil([&] { return !meetings.isEmpty(); })) << commands.size() << " change requests";
    EXPECT_EQ(asked.size(), 1);
    // The first request turns the group into an ordinary one and the second adds the outsider.
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(commands.at(0).value("command").toString(), QStringLiteral("change_internel_group"));
    // The meeting takes both picks in their order, the old member as well as the one just added,
    // and starts once.
    EXPECT_EQ(meetings, (QList<QPair<QStringList, bool>>{{{"1002", "1003"}, true}}));
}

} // namespace
} // namespace velune::test
