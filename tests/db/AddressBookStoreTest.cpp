/*
 * Exercises the local store of contacts, groups, sessions, configuration, emoticons and file
 * records against a real database. The fixture logs in a user with two companies, opens the store
 * and plugs in small in-memory directories that the store consults for users, sessions and last
 * message ids. Many tests write through one call and read back through another, often with work
 * queued in the background. Since the store runs its work in order on one queue, a waiting read
 * placed after background writes sees their result. Several tests hold that queue on purpose to
 * decide what is still waiting when the next call arrives.
 */
#include "StoreFixture.h"
#include "core/GKClientState.h"
#include "core/util/UtilToolsFiles.h"
#include "db/StoreTexts.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/SmallRecords.h"
#include "support/TestUtil.h"

#include <QJsonDocument>
#include <atomic>
#include <thread>
#include <future>
#include <QStandardPaths>

using namespace velune;

namespace {

class Users : public UserDirectory {
public:
    MTUserEntityPtr getOriginEntityWithOriginID(const QString& imId) const override { return held.value(imId); }
    QHash<QString, MTUserEntityPtr> held;
};

class Sessions : public SessionDirectory {
public:
    MTSessionEntityPtr getSessionBySessionID(const QString& sessionId) const override { return held.value(sessionId); }
    QHash<QString, MTSessionEntityPtr> held;
};

// Answers with the last message id per session. An empty optional keeps "no id known" apart from
// an id of 0.
class LastIds : public StoreMessageFlow {
public:
    std::optional<qint64> getLastMessageIDForSessionID(const QString& sessionId) const override
    {
        return ids.contains(sessionId) ? std::optional(ids.value(sessionId)) : std::nullopt;
    }
    QHash<QString, qint64> ids;
};

// The texts are derived from the id, so a wrong row shows up at once in a comparison:
// person("1003") has user id u1003 and real name name1003. Status 0 is an ordinary user, while
// tests use 1 for someone who has left.
MTUserEntityPtr person(const QString& id, qint64 status = 0)
{
    auto u = MTUserEntity::create();
    u->setID(id);
    u->setRealName("name" + id);
    u->setUserId("u" + id);
    u->setFId("f" + id);
    u->setStatus(status);
    return u;
}

QStringList idsOf(const QList<MTUserEntityPtr>& users)
{
    QStringList ids;
    for (const auto& u : users)
        ids << u->ID();
    return ids;
}

// QJsonObject keeps its keys sorted and the output is compact, so equal objects give equal text.
// Tests rely on this when they compare stored raw text with a fresh json() call.
QString json(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

class AddressBookStore : public test::StoreFixture {
protected:
    void SetUp() override
    {
        StoreFixture::SetUp();
        GKClientState::shareInstance().resetForTesting();
        GKClientState::shareInstance().setUserID("1001");
        // The user id and the companies are set before the store is opened. Company 88 receives
        // rows in the tests, while 99 stays without any and serves as the empty case.
        m_account.companyList = {QVariantMap{{"companyId", "88"}}, QVariantMap{{"companyId", "99"}}};
        openStore();
        ModelServices::setUsers(&users);
        ModelServices::setSessions(&sessions);
        store().setMessageFlow(&lastIds);
    }
    void TearDown() override
    {
        // The services hold plain pointers to members of this fixture, so they are cleared before
        // the fixture goes away.
        ModelServices::setUsers(nullptr);
        ModelServices::setSessions(nullptr);
        StoreFixture::TearDown();
        GKClientState::shareInstance().resetForTesting();
    }
    // Keeps the store's queue busy on a thread of its own until release(); the queue is busy
    // once this returns, so what the test asks next waits behind it.
    struct BusyQueue {
        explicit BusyQueue(const std::shared_ptr<DbQueue>& queue)
            : holder([this, queue] {
                  // The block runs inside the queue and does not return until released is set, so
                  // the queue can run nothing else meanwhile.
                  queue->inDatabase([this](DbConnection&) {
                      entered.set_value();
                      released.get_future().wait();
                  });
              })
        {
            entered.get_future().wait();
        }
        void release()
        {
            // release() may be called by the test and again by the destructor. The joinable check
            // makes the second call do nothing; setting the promise twice would throw.
            if (holder.joinable()) {
                released.set_value();
                holder.join();
            }
        }
        ~BusyQueue() { release(); }
        // Members are built in the order of declaration, and the thread uses both promises as soon
        // as it starts. They must therefore stay declared before holder.
        std::promise<void> entered, released;
        std::thread holder;
    };

    Users users;
    Sessions sessions;
    LastIds lastIds;
};

TEST_F(AddressBookStore, DepartmentIndexAgreesWithTheDepartmentQuery)
{
    // Repeated and empty items, ASCII case (the query's LIKE ignores it), LIKE's own wildcards.
    QList<MTUserEntityPtr> staff;
    // User 2 names department 13 twice and must still be listed once. User 6 has 113, which
    // contains 13 as text but is another department.
    for (const auto& [id, departments] : QList<std::pair<QString, QString>>{
             {"1", "3,13"}, {"2", "13,13"}, {"3", "Ab,,x_y"}, {"4", "%"}, {"5", ""}, {"6", "113"}}) {
        staff << person(id);
        staff.last()->setDepartmentId(departments);
    }
    store().insertAllUser(staff, "88", {});
    store().inDatabase([](DbConnection& db) {
        db.executeUpdate("INSERT INTO \"contacts_88\" (imid, userid) VALUES ('7', 'u7')"); // NULL list
    });
    // The query serves as the reference for the index. For each spelling both must give the same
    // ids, repeated ones included, since the lists are sorted but not stripped of duplicates. The
    // index is looked up through departmentKey, which brings the asked name into the form its keys
    // have.
    const auto index = store().queryUserIdsByDepartment("88");
    for (const QString dept : {"13", "3", "113", "ab", "AB", "x_y", "xzy", "%", "", "1", "9"}) {
        SCOPED_TRACE(dept.toStdString());
        QStringList expected = idsOf(store().queryDepartmentsUser("88", dept));
        QStringList found = index.value(MTDatabaseUtil::departmentKey(dept));
        expected.sort();
        found.sort();
        EXPECT_EQ(found, expected);
    }
    EXPECT_TRUE(store().queryUserIdsByDepartment("99").isEmpty()) << "a company without a table";
}

TEST_F(AddressBookStore, UsersReadBackWithTheirSearchInitialsFriendsFirst)
{
    auto colleague = person("1003");
    colleague->setPyRealName("ZhangSan");
    colleague->setPyname("ZS-Dev");
    colleague->setDepartmentId("3,13");
    auto leaver = person("1004");
    int calls = 0;
    bool result = false;
    // The callback has run by the time this call returns, which is why calls can be checked on the
    // next line without waiting.
    store().insertAllUser({colleague, leaver}, "88", [&](bool ok) { result = ok, ++calls; });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(result);
    // Writing a user again with status 1 takes that user out of the company: 1004 was stored above
    // and is missing from the list read below.
    leaver->setStatus(1);
    store().insertAllUser({leaver}, "88", [&](bool) { ++calls; });
    store().insertAllUser({colleague}, QString(), [&](bool) { ++calls; }); // no company: nothing, no answer
    EXPECT_EQ(calls, 2);
    store().inDatabase([](DbConnection& db) { db.executeUpdate("INSERT INTO \"contacts_88\" (userid) VALUES ('orphan')"); });

    const auto staff = store().getAllUsersWithCompanyId("88");
    ASSERT_EQ(idsOf(staff), QStringList{"1003"}); // the row without an IM id yields no user
    // The search text holds the initials of the real name, a tab, then those of the second name.
    // Lower case letters fall away, so ZhangSan leaves ZS and ZS-Dev leaves ZS-D.
    EXPECT_EQ(staff[0]->simpPy(), "ZS\tZS-D");
    EXPECT_EQ(staff[0]->departmentId(), "3,13");
    // A department matches as a whole item of the list. With "3,13" stored, 13 is found, but 1 is
    // not, although it occurs in the text.
    EXPECT_EQ(idsOf(store().queryDepartmentsUser("88", "13")), QStringList{"1003"});
    EXPECT_TRUE(store().queryDepartmentsUser("88", "1").isEmpty());

    auto buddy = person("1002");
    buddy->setCType(1);
    store().inserFriends({buddy}, [&](bool ok) { EXPECT_TRUE(ok); });
    // The friends come first, in a list whose company id is null, and a list for each company that
    // has people follows.
    const auto lists = store().queryUsers();
    ASSERT_EQ(lists.size(), 2); // company 99 has nobody and is left out
    EXPECT_TRUE(lists[0].cid.isNull());
    EXPECT_EQ(idsOf(lists[0].contacts), QStringList{"1002"});
    EXPECT_EQ(lists[0].contacts[0]->cType(), 1);
    EXPECT_EQ(lists[0].contacts[0]->fId(), "f1002");
    EXPECT_EQ(lists[1].cid, "88");
}

TEST_F(AddressBookStore, RemarksReachTheUsersInMemory)
{
    auto held = person("1003");
    held->setPyRealName("ZhangSan");
    held->buildSimpPy();
    users.held.insert("1003", held);
    // The first remark belongs to a user the directory holds, so that object changes at once. No
    // user 1004 is held, so the second remark shows up later, when setAllUserRemark is called.
    ASSERT_TRUE(store().inserRemark({QVariantMap{{"status", 1}, {"fuid", "u1003"}, {"remark", "老张"},
                                                 {"pymark", "LaoZhang"}, {"imid", "1003"}},
                                     QVariantMap{{"status", 1}, {"fuid", "u1004"}, {"remark", "Boss"},
                                                 {"pymark", "Boss"}, {"imid", "1004"}}}));
    EXPECT_EQ(held->remarkName(), "老张");
    // The spelling of the remark takes the part after the tab, LaoZhang giving LZ, while the part
    // for the real name stays.
    EXPECT_EQ(held->simpPy(), "ZS\tLZ");

    // Stored remarks are put on users created after the remark was written. fresh has no spelled
    // real name, so its search text starts with the tab, and none has no remark and keeps a null
    // one.
    auto fresh = person("1004");
    auto none = person("1005");
    store().setAllUserRemark({fresh, none});
    EXPECT_EQ(fresh->remarkName(), "Boss");
    EXPECT_EQ(fresh->simpPy(), "\tB");
    EXPECT_TRUE(none->remarkName().isNull());

    // Status 0 withdraws a remark, and the fuid alone is enough to find it. A user created
    // afterwards gets nothing.
    ASSERT_TRUE(store().inserRemark({QVariantMap{{"status", 0}, {"fuid", "u1004"}}}));
    auto again = person("1004");
    store().setAllUserRemark({again});
    EXPECT_TRUE(again->remarkName().isNull());
    EXPECT_TRUE(store().inserRemark({}));
}

TEST_F(AddressBookStore, TemporaryUsersGroupsAndNicknames)
{
    auto temp = person("2001");
    temp->setTel("139");
    temp->setGender(2);
    store().inserTempUsers({temp});
    const auto temps = store().getTempUsers();
    ASSERT_EQ(temps.size(), 1);
    EXPECT_EQ(temps[0]->realName(), "name2001");
    EXPECT_EQ(temps[0]->userId(), "u2001");
    EXPECT_EQ(temps[0]->gender(), 2);
    store().cleanTempUserTable();
    EXPECT_TRUE(store().getTempUsers().isEmpty());

    // The JSON text carries details that the entity exposes as fields: block becomes isGroupBlock
    // and picture_url becomes avatarUrl. The true flag is read back through isShield.
    auto group = MTGroupEntity::initWithGroupID("7", 2, "Team", json({{"block", 1}, {"picture_url", "http://p"}}),
                                                "1001", true, {"1001", "1002"}, 3);
    store().insertGroups({group});
    group->setName("Renamed");
    // The update finds the row by the group's id, so renaming leaves one group, with its members,
    // flags and version as they were.
    store().updateGroups({group});
    const auto groups = store().queryGroups();
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups[0]->name(), "Renamed");
    EXPECT_EQ(groups[0]->groupUserIds(), (QStringList{"1001", "1002"}));
    EXPECT_TRUE(groups[0]->isShield());
    EXPECT_TRUE(groups[0]->isGroupBlock());
    EXPECT_EQ(groups[0]->avatarUrl(), "http://p");
    EXPECT_EQ(groups[0]->groupVersion(), 3);

    // Written without waiting: the completion follows on the store's queue.
    std::atomic<bool> stored{false};
    store().insertGroupMembersNickName({QVariantMap{{"imid", "1002"}, {"nickName", "Li"}}}, "group_7",
                                       [&](bool ok) { stored = ok; });
    store().insertGroupMembersNickNameUpdate("1700000000", "group_7");
    QVariantMap nicknames;
    QString time;
    // This call takes the bare group id, while the nickname writes above take the session form
    // group_7. Both must lead to the same group.
    store().getMemersNickWithGroup("7", [&](QVariantMap m) { nicknames = m; });
    // The time is asked for last, so once it has arrived the write and the nickname read before it
    // are done too. That is why stored and nicknames are checked after waiting for time alone.
    store().getGroupUsersNickTimeWithGroupid("group_7", [&](QString t) { time = t; });
    ASSERT_TRUE(test::waitUntil([&] { return !time.isEmpty(); }));
    EXPECT_TRUE(stored);
    EXPECT_EQ(nicknames, (QVariantMap{{"1002", "Li"}}));
    EXPECT_EQ(time, "1700000000");
    EXPECT_EQ(store().getMemberNicknameWithImid("1002", "7"), "Li");

    // Deleting the group also removes its nicknames and the time they were fetched.
    store().deleteGroup("7");
    EXPECT_TRUE(store().queryGroups().isEmpty());
    EXPECT_TRUE(store().getMembersNicknameWithGroup("7").isEmpty());
    // Without clearing, the wait below would end at once on the old value. A group with no stored
    // time answers "0", not an empty text, so the wait can still end.
    time.clear();
    store().getGroupUsersNickTimeWithGroupid("group_7", [&](QString t) { time = t; });
    ASSERT_TRUE(test::waitUntil([&] { return !time.isEmpty(); }));
    EXPECT_EQ(time, "0");
}

TEST_F(AddressBookStore, SessionPreviews)
{
    struct Case {
        const char* what;
        qint32 type;
        QJsonObject content;
        QString preview;
        qint64 fromUser = 0;
    };
    // An empty real_content marks a recalled message. Within it, manager_withdraw and delete
    // decide before the name is looked at, and the user's own recall is recognised by name or by
    // sender id 1001, the id set in SetUp. Otherwise exttyp selects the text; it may be a number
    // or a string, and a null one counts as missing. In group sessions type 3 and type 6 stand for
    // a notification and a notice.
    const std::vector<Case> cases = {
        {"manager recall", 1, {{"real_content", ""}, {"manager_withdraw", 1}, {"name", "x"}}, storetexts::managerRecalled},
        {"deleted recall", 1, {{"real_content", ""}, {"delete", "1"}}, ""},
        {"own recall by name", 1, {{"real_content", ""}, {"name", "张三"}, {"content", "张三撤回了一条消息"}}, storetexts::youRecalled},
        {"other recall", 1, {{"real_content", ""}, {"name", "李四"}, {"content", "李四撤回了一条消息"}}, "李四撤回了一条消息"},
        {"own recall by id", 1, {{"real_content", ""}, {"name", "other"}, {"content", "c"}}, storetexts::youRecalled, 1001},
        {"file", 1, {{"exttyp", 10}, {"file_name", "a.pdf"}}, "[文件]a.pdf"},
        {"file without name", 1, {{"exttyp", "10"}, {"file_name", QJsonValue::Null}}, "[文件]"},
        {"card", 1, {{"exttyp", 11}, {"content", "card"}}, "card"},
        {"long", 1, {{"exttyp", 12}}, storetexts::longTextUnsupported},
        {"own receipt", 1, {{"exttyp", 15}, {"name", "张三"}, {"content", "已接收"}}, "已接收"},
        {"peer receipt", 1, {{"exttyp", 15}, {"name", "李四"}, {"content", "已接收"}}, "对方已接收"},
        {"video", 2, {{"exttyp", 16}}, "[视频]"},
        {"location", 2, {{"exttyp", 17}}, "[位置]"},
        {"oa", 1, {{"exttyp", 18}, {"title", "Leave"}}, "Leave"},
        {"record", 1, {{"exttyp", 21}}, "[聊天记录]"},
        {"meeting", 2, {{"exttyp", 22}}, "[多人会议]"},
        {"hidden", 1, {{"exttyp", 23}, {"content", "x"}}, ""},
        {"notice", 2, {{"type", 6}, {"notice_content", QJsonObject{{"title", "Rules"}}}}, "[公告]Rules"},
        {"group notification", 2, {{"type", "3"}, {"content", "x joined"}}, "[群通知]"},
        {"group text", 2, {{"content", "hi"}, {"exttyp", QJsonValue::Null}}, "hi"},
        {"single text", 1, {{"content", "hi"}}, "hi"},
    };
    for (const auto& c : cases) {
        // Type 2 rows use a group session and the others a single one, since the same content can
        // be shown differently. The sender id is 0 except in the row that recognises a recall by
        // id.
        auto s = MTSessionEntity::initWithOriginID(c.type == 2 ? "7" : "1002", c.type);
        s->setName("Li");
        s->setLatestMsgFromUserId(c.fromUser);
        EXPECT_EQ(store().previewForSession(*s, json(c.content)), c.preview) << c.what;
    }
    auto plain = MTSessionEntity::initWithOriginID("1002", 1);
    // Text that does not parse as JSON is shown unchanged.
    EXPECT_EQ(store().previewForSession(*plain, "not {json"), "not {json");
}

TEST_F(AddressBookStore, StoredSessionsKeepTheirPreviewAndRawTextAndLoadTheirLastMessage)
{
    auto single = MTSessionEntity::initWithOriginID("1002", 1);
    single->setLastMsg(json({{"exttyp", 10}, {"file_name", "a.pdf"}}));
    // The entity says 5 while the message flow says 42 for the same session. The two differ so
    // that the read below shows which one is used.
    single->setLastMsgID(5);
    single->setTimeInterval(1'700'000'100);
    lastIds.ids.insert("1002", 42);
    auto service = MTSessionEntity::initWithOriginID("21", 1);
    // Numbers and strings are mixed for the flags on purpose: isSsourl is a number and
    // showCompanyList a string, and both must be read back as 1.
    service->setLastMsg(json({{"content", "请审批"}, {"name", "OA"}, {"pcurl", "http://oa"}, {"isSsourl", 1},
                              {"showCompanyList", "1"}, {"diffGroup", 0}, {"companyId", "88"}}));
    auto group = MTSessionEntity::initWithOriginID("7", 2);
    group->setLastMsg("plain");
    group->setLastMsgID(9);
    store().insertSessions({single, service, group});
    // Storing a session also changes the entity passed in: its last message becomes the preview.
    EXPECT_EQ(single->lastMsg(), "[文件]a.pdf");

    // The message has id 9, the last message id of the group session, and belongs to group_7. When
    // sessions are loaded, this lets its text and time replace what the group row holds.
    auto last = MTMessageEntity::initWithServerMessageIDLocalMessageID(9, 0, 17, 0, 1'700'000'500, "group_7", "1003",
                                                                       "7", "recalled", 1);
    last->setJsonMsgContent(json({{"real_content", ""}, {"content", "recalled"}}));
    ASSERT_TRUE(store().insertMessages({last}));

    const auto loaded = store().querySessions();
    ASSERT_EQ(loaded.size(), 3);
    // No order is assumed for the loaded sessions, so they are looked up by session id. The group
    // is found as group_7, although its origin id is 7.
    QHash<QString, MTSessionEntityPtr> byId;
    for (const auto& s : loaded)
        byId.insert(s->sessionID(), s);
    const auto s1 = byId.value("1002");
    EXPECT_EQ(s1->lastMsg(), "[文件]a.pdf");
    // The raw JSON survives next to the preview, so details that the preview leaves out can still
    // be read.
    EXPECT_EQ(s1->extendInfo(), json({{"exttyp", 10}, {"file_name", "a.pdf"}}));
    EXPECT_EQ(s1->lastMsgID(), 42); // the message module's id, not the entity's
    EXPECT_EQ(s1->timeInterval(), 1'700'000'100u);
    const auto s21 = byId.value("21");
    EXPECT_EQ(s21->storedName(), "OA通知");
    EXPECT_EQ(s21->appurl(), "http://oa");
    EXPECT_EQ(s21->companyId(), "88");
    EXPECT_EQ(s21->isSsourl(), 1); // read back from the raw text kept in extendInfo
    EXPECT_EQ(s21->isShowCompanyList(), 1);
    const auto g = byId.value("group_7");
    // The group row was stored with "plain" and no time of its own. The text and the time
    // 1700000500 come from message 9, and its sender is added to the extended info as fromUserId.
    EXPECT_EQ(g->lastMsg(), "recalled");
    EXPECT_EQ(g->lastMsgID(), 9);
    EXPECT_EQ(g->timeInterval(), 1'700'000'500u);
    EXPECT_EQ(QJsonDocument::fromJson(g->extendInfo().toUtf8()).object().value("fromUserId").toString(), "1003");

    // Updating takes the mention flag the session module holds.
    auto heldSingle = MTSessionEntity::initWithOriginID("1002", 1);
    heldSingle->setIsAtMy(1);
    sessions.held.insert("1002", heldSingle);
    s1->setLastMsg("newer");
    store().updateSessions({s1});
    EXPECT_EQ(s1->isAtMy(), 1);

    // Deleting an unknown session reports false and leaves the three rows alone.
    EXPECT_FALSE(store().deleteSession("unknown"));
    EXPECT_EQ(store().querySessions().size(), 3);
    EXPECT_TRUE(store().deleteSession("1002"));
    EXPECT_EQ(store().querySessions().size(), 2);
}

// A burst updates a session once per message; updates that queue behind a busy store are
// written as the last of them, once per session, and a block after them reads the last.
TEST_F(AddressBookStore, SessionUpdatesThatQueueAreWrittenOnceAsTheLast)
{
    auto single = MTSessionEntity::initWithOriginID("1002", 1);
    auto group = MTSessionEntity::initWithOriginID("7", 2);
    group->setTimeInterval(1'700'000'999);
    store().insertSessions({single, group});
    auto queue = store().currentQueue();
    BusyQueue busy(queue);
    // Taken while the queue is already held, so the difference at the end counts just the writes
    // that follow.
    const auto before = queue->groupStats();
    // This asks for 55 updates, 50 for the single session and five for the group at 10, 20, 30, 40
    // and 50. The last values are message 50 with time 1700000050, and group text 50.
    for (int i = 1; i <= 50; ++i) {
        single->setLastMsg(QStringLiteral("第%1条").arg(i));
        single->setTimeInterval(quint64(1'700'000'000 + i));
        store().updateSessions({single});
        if (i % 10 == 0) {
            group->setLastMsg(QStringLiteral("群%1").arg(i));
            store().updateSessions({group});
        }
    }
    QStringList seen;
    // The read is queued behind the updates while they still wait. It must see their final values,
    // so merging updates may not push a write past a block that was queued later.
    queue->inDatabaseAsync([&](DbConnection& db) {
        auto rs = db.executeQuery("SELECT originID, lastMsgData, lastUpdateTime FROM RecentSession ORDER BY originID");
        while (rs.next())
            seen << rs.stringForColumnIndex(0) + "|" + rs.stringForColumnIndex(1) + "|" + rs.stringForColumnIndex(2);
    });
    busy.release();
    // An empty block that waits for its turn returns after the blocks queued before it have run,
    // so seen is complete and no longer written to. The queue must be released first, or this
    // would wait for ever.
    queue->inDatabase([](DbConnection&) {});
    EXPECT_EQ(seen, (QStringList{"1002|第50条|1700000050", "7|群50|1700000999"}));
    // The 55 requests shrink to two writes, one for each session, and the reading block does not
    // count as a write.
    EXPECT_EQ(queue->groupStats().writes - before.writes, 2u) << "one write per session";

    // Once written, the next update is a write of its own again.
    single->setLastMsg("后来");
    // With nothing left waiting there is no earlier update to merge into, so the new text must
    // reach the table by itself.
    store().updateSessions({single});
    EXPECT_EQ(column("SELECT lastMsgData FROM RecentSession WHERE originID='1002'"), QStringList{"后来"});
}

// A group the server lists without members is stored with an empty list, also over its stored
// row, and the groups after it in the same batch are written; a batch the store refuses leaves
// what was stored.
TEST_F(AddressBookStore, GroupsWithoutMembersAreStoredAndARefusedBatchKeepsTheStoredRows)
{
    const auto group = [](const QString& id, const QString& name, const QStringList& members) {
        return MTGroupEntity::initWithGroupID(id, 2, name, QString(), "1001", false, members, 1);
    };
    // Gives one text per group: id, name and members. Sorting makes the result independent of row
    // order, and sorting as text puts 12 before 7. A group without members ends in a space.
    const auto stored = [&] {
        QStringList seen;
        for (const auto& g : store().queryGroups())
            seen << g->ID() + u' ' + g->name() + u' ' + g->groupUserIds().join(u',');
        seen.sort();
        return seen;
    };
    store().insertGroupsInBackground({group("7", "Team", {"1001", "1002"})});
    // Group 7 already has two members, so this checks that an empty list replaces a filled one.
    // Group 12 comes after it to show that the batch goes on.
    store().insertGroupsInBackground({group("7", "Team", {}), group("12", "Later", {"1003"})});
    EXPECT_EQ(stored(), (QStringList{"12 Later 1003", "7 Team "}));
    store().updateGroupsInBackground({group("12", "Renamed", {})});
    EXPECT_EQ(stored(), (QStringList{"12 Renamed ", "7 Team "}));

    // The group with a null id makes the store refuse the whole batch. Team 2 stands before it in
    // the list and must be undone with it, so group 7 keeps its name and its empty member list.
    store().insertGroupsInBackground({group("7", "Team 2", {"1001"}), group(QString(), "No id", {"1001"})});
    EXPECT_EQ(stored(), (QStringList{"12 Renamed ", "7 Team "}));
}

// Writes of one session row keep their order while they wait for the queue: an update after an
// insert of the row is written after it, not merged into an update queued before it.
TEST_F(AddressBookStore, AWaitingSessionUpdateDoesNotOvertakeALaterInsert)
{
    auto single = MTSessionEntity::initWithOriginID("1002", 1);
    store().insertSessions({single});
    auto queue = store().currentQueue();
    BusyQueue busy(queue);
    // Three writes of the same row wait in the queue: update a, insert b, update c. If c were
    // merged into the place of a, the insert would run last and leave b in the table.
    single->setLastMsg("a");
    store().updateSessions({single});
    single->setLastMsg("b");
    store().insertSessionsInBackground({single});
    single->setLastMsg("c");
    store().updateSessions({single});
    busy.release();
    queue->inDatabase([](DbConnection&) {});
    EXPECT_EQ(column("SELECT lastMsgData FROM RecentSession WHERE originID='1002'"), QStringList{"c"});
}

TEST_F(AddressBookStore, ConfigurationAndEmoticons)
{
    ASSERT_TRUE(store().insertSysConfig(MTSysConfigEntity::initWithsysConfigName("friend", "1")));
    // The entry is found by its name, so the update replaces the value and leaves a single row.
    ASSERT_TRUE(store().updateSysConfig(MTSysConfigEntity::initWithsysConfigName("friend", "2")));
    const auto configs = store().querySysConfig();
    ASSERT_EQ(configs.size(), 1);
    EXPECT_EQ(configs[0]->sysConfigName(), "friend");
    EXPECT_EQ(configs[0]->sysConfigValue(), "2");

    store().inserCustomEmoticons({QVariantMap{{"id", "e1"}, {"url", "http://e/1"}, {"remark", "nice"}, {"state", 1}},
                                  QVariantMap{{"id", "e2"}, {"url", "http://e/2"}, {"state", 1}}});
    // The second write finds e2 by its id and moves it to state 2, here given as a string and
    // without an address. Just e1, still in state 1, is listed afterwards.
    store().inserCustomEmoticons({QVariantMap{{"id", "e2"}, {"state", "2"}}});
    const auto emoticons = store().getCustomEmoticons();
    ASSERT_EQ(emoticons.size(), 1);
    EXPECT_EQ(emoticons[0].idStr, "e1");
    EXPECT_EQ(emoticons[0].url, "http://e/1");
    store().delCustomEmoticons(emoticons);
    EXPECT_TRUE(store().getCustomEmoticons().isEmpty());
}

TEST_F(AddressBookStore, FileRecordsRemoveOnlyTheClientsOwnFiles)
{
    // Checked for being empty before it is used, because the test creates this folder and later
    // expects the store to delete it.
    const QString sessionFolder = UtilTools::getCurrentUserSessionPathWithSessionId("1002", "FileCache");
    ASSERT_FALSE(sessionFolder.isEmpty());
    QDir().mkpath(sessionFolder);
    const QString cached = QDir(sessionFolder).filePath("a.pdf");
    // A folder outside the client's own data, standing for the place a user uploads from.
    QTemporaryDir elsewhere;
    const QString original = elsewhere.filePath("mine.pdf");
    for (const auto& path : {cached, original}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    // Builds a record from the same keys a database row has. The id also serves as the file name
    // and as the end of the address, which keeps the records easy to tell apart.
    const auto record = [](const QString& id, const QString& session, const QString& path, const QString& state) {
        return VLFileEntity::dicWithDBFileFromResult({{"file_unique", id}, {"file_url", "http://f/" + id},
                                                      {"sessionId", session}, {"file_name", id}, {"file_path", path},
                                                      {"file_state", state}, {"progress", 0.5}});
    };
    store().inserFileInfo(record("down", "1002", cached, filestate::downed));
    store().inserFileInfo(record("up", "1003", original, filestate::uploaded));
    store().inserFileInfo(record("", "1003", original, filestate::uploaded)); // no id: not stored

    auto down = store().getFileInfoWithFileid("down");
    ASSERT_TRUE(down);
    EXPECT_EQ(down->savepath(), cached);
    EXPECT_DOUBLE_EQ(down->progress(), 0.5);
    down->setFileState(filestate::downFail);
    down->setProgress(1);
    // The update finds the stored row by the file id, and the new state is seen on a fresh read,
    // not on the object that was changed.
    ASSERT_TRUE(store().updateFile(down));
    EXPECT_EQ(store().getFileInfoWithFileid("down")->fileState(), filestate::downFail);

    // An upload's path is the user's own file: the record goes, the file stays.
    EXPECT_TRUE(store().removeFileInfoWithFileId("up"));
    EXPECT_FALSE(store().getFileInfoWithFileid("up"));
    EXPECT_TRUE(QFile::exists(original));
    // The path of this record lies in the client's session folder, so the file is deleted along
    // with the record, unlike the upload above.
    EXPECT_TRUE(store().removeFileInfoWithFileId("down"));
    EXPECT_FALSE(QFile::exists(cached));

    // The previous step removed the file, so it is created again. Removal by session then has to
    // take both the record's file and the folder around it.
    QFile again(cached);
    ASSERT_TRUE(again.open(QIODevice::WriteOnly));
    again.close();
    store().inserFileInfo(record("down", "1002", cached, filestate::downed));
    EXPECT_TRUE(store().removeFileInfoWithSessionId("1002"));
    EXPECT_FALSE(QDir(sessionFolder).exists());
    // Used as a folder name, this id would lead upwards, out of the session's folder. The call
    // still reports success, but the user's folder must stay.
    EXPECT_TRUE(store().removeFileInfoWithSessionId("../.."));
    EXPECT_TRUE(QDir(userFolder()).exists());

    store().inserFileInfo(record("x", "1004", "", filestate::notDown));
    store().cleanFileTable();
    EXPECT_FALSE(store().getFileInfoWithFileid("x"));
}

// What the GUI thread asks without waiting reaches the store in the order asked: a record
// read, changed and written in one block each time, a group's row changed and deleted, a
// session's records and folder removed; a read asked afterwards sees all of it.
TEST_F(AddressBookStore, ChangesAskedWithoutWaitingReachTheStoreInTheirOrder)
{
    QStringList told;
    // The function gets the stored record, or null if there is none, and what it returns is
    // written. Returning null writes nothing, and the answer then carries a null record, noted
    // here as "nothing".
    const auto change = [&](const QString& id, std::function<VLFileEntityPtr(VLFileEntityPtr)> fn) {
        store().changeFileInfoInBackground(id, std::move(fn), [&told](const VLFileEntityPtr& r) {
            told << (r ? r->fileID() + u'=' + r->fileState() : QStringLiteral("nothing"));
        });
    };
    const auto upsert = [](const QString& state) {
        return [state](VLFileEntityPtr r) {
            // The first change finds no record and creates one, the second finds that one and
            // changes its state. The function never sets the file id, yet the answers name f1, so
            // the store fills it in.
            if (!r) {
                r = std::make_shared<VLFileEntity>();
                r->setSessionId("1002");
                r->setFilename("计划.pdf");
            }
            r->setFileState(state);
            return r;
        };
    };
    change("f1", upsert(filestate::waitUpload));
    change("f1", upsert(filestate::uploading));
    change("f2", [](VLFileEntityPtr r) { return r; }); // none stored: nothing written
    change("", upsert(filestate::uploading));          // no id: nothing written
    // Each of the four calls answers once, also those that write nothing. The answers are compared
    // as a list, so their order counts too.
    ASSERT_TRUE(test::waitUntil([&] { return told.size() == 4; }));
    EXPECT_EQ(told, (QStringList{"f1=waitUpload", "f1=uploading", "nothing", "nothing"}));
    const auto f1 = store().getFileInfoWithFileid("f1");
    ASSERT_TRUE(f1);
    EXPECT_EQ(f1->fileState(), filestate::uploading);
    EXPECT_EQ(f1->filename(), "计划.pdf");
    EXPECT_EQ(f1->fileUrl(), "");
    EXPECT_FALSE(store().getFileInfoWithFileid("f2"));

    auto group = MTGroupEntity::initWithGroupID("8", 2, "Team", QString(), "1001", false, {"1001", "1002"}, 1);
    store().insertGroupsInBackground({group});
    auto renamed = MTGroupEntity::initWithGroupID("8", 2, "Renamed", QString(), "1001", false, {"1001", "1002"}, 2);
    // Queued directly behind the insert without waiting for it. The query below waits its turn, so
    // finding Renamed shows that the two writes ran in the order asked.
    store().updateGroupsInBackground({renamed});
    ASSERT_EQ(store().queryGroups().size(), 1);
    EXPECT_EQ(store().queryGroups().first()->name(), "Renamed");
    store().deleteGroupInBackground("8");
    EXPECT_TRUE(store().queryGroups().isEmpty());

    const QString sessionFolder = UtilTools::getCurrentUserSessionPathWithSessionId("1002", "FileCache");
    ASSERT_FALSE(sessionFolder.isEmpty());
    QDir().mkpath(sessionFolder);
    QFile cached(QDir(sessionFolder).filePath("a.pdf"));
    ASSERT_TRUE(cached.open(QIODevice::WriteOnly));
    cached.close();
    // Both removals are just queued here. The read of f1 waits behind them, so when it returns the
    // folder can be checked on disk without any further wait.
    store().removeFileInfoWithSessionIdInBackground("1002");
    store().removeFileInfoWithSessionIdInBackground("../..");
    EXPECT_FALSE(store().getFileInfoWithFileid("f1"));
    EXPECT_FALSE(QDir(sessionFolder).exists());
    EXPECT_TRUE(QDir(userFolder()).exists());
}

// A record before its upload ends or its download starts has no address or path yet: it is
// kept, with empty ones. A write that fails says so, waited for or not.
TEST_F(AddressBookStore, FileRecordsWithoutAnAddressAreKeptAndAFailedWriteIsReported)
{
    auto pending = std::make_shared<VLFileEntity>();
    pending->setFileID("pending");
    pending->setSessionId("1002");
    pending->setFilename("草稿.docx");
    pending->setFileState(filestate::waitUpload);
    // Makes sure the record really starts with a null address, as otherwise the test would not
    // reach the case it is about.
    ASSERT_TRUE(pending->fileUrl().isNull());
    EXPECT_TRUE(store().inserFileInfo(pending));
    const auto kept = store().getFileInfoWithFileid("pending");
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->fileUrl(), "");
    EXPECT_EQ(kept->savepath(), "");
    EXPECT_EQ(kept->filename(), "草稿.docx");

    auto later = std::make_shared<VLFileEntity>(*pending);
    later->setFileID("later");
    // Empty until the completion runs, which keeps "not answered yet" apart from an answer of
    // false.
    std::optional<bool> stored;
    store().inserFileInfoInBackground(later, [&](bool ok) { stored = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return stored.has_value(); }));
    EXPECT_TRUE(*stored);
    EXPECT_TRUE(store().getFileInfoWithFileid("later"));

    auto noId = std::make_shared<VLFileEntity>(*pending);
    noId->setFileID("");
    // An empty id is refused and reported, even though the other fields are the same as in the
    // record stored above.
    EXPECT_FALSE(store().inserFileInfo(noId));
    // A statement that fails (here: the table is gone) is told to the caller.
    store().inDatabase([](DbConnection& db) { db.executeUpdate("DROP TABLE FileTransferHistory", {}); });
    EXPECT_FALSE(store().inserFileInfo(pending));
    // Emptied again, or the wait below would end at once on the earlier answer.
    stored.reset();
    store().inserFileInfoInBackground(later, [&](bool ok) { stored = ok; });
    ASSERT_TRUE(test::waitUntil([&] { return stored.has_value(); }));
    EXPECT_FALSE(*stored);
}

namespace {

// Every field of a user, null texts told apart from empty ones.
QStringList fieldsOf(const MTUserEntity& u)
{
    // Texts are put in quotes, so an empty one appears as '' and cannot be mistaken for <null>. A
    // plain comparison would not notice the difference, since QString treats null and empty as
    // equal.
    const auto t = [](const QString& s) { return s.isNull() ? QStringLiteral("<null>") : "'" + s + "'"; };
    // The order matters, because a test below picks fields by position: 4 is the real name and 7
    // the status.
    return {t(u.ID()),         t(u.avatar()),     QString::number(u.gender()), t(u.email()),      t(u.realName()),
            t(u.pyRealName()), t(u.tel()),        QString::number(u.status()), t(u.departmentName()),
            t(u.departmentId()), t(u.empname()),  t(u.pyname()),     t(u.signature()), t(u.position()),
            t(u.userId()),     t(u.eId()),        t(u.fId()),        QString::number(u.cType()), t(u.remarkName()),
            t(u.pyRemark()),   t(u.pySort()),     t(u.simpPy()),     QString::number(u.isRobot())};
}

QList<QStringList> fieldsOf(const QList<MTUserEntityPtr>& users)
{
    QList<QStringList> all;
    for (const auto& u : users)
        all << fieldsOf(*u);
    return all;
}

} // namespace

TEST_F(AddressBookStore, AThousandsStrongCompanyIsWrittenInPartsThatNoReaderOrMarkerMeetsHalfDone)
{
    QList<MTUserEntityPtr> staff;
    // Enough users that the store writes them in several parts, all in department 3, so that the
    // company and the department must both give 4500.
    for (int i = 0; i < 4500; ++i) {
        auto u = person(QString::number(10000 + i));
        u->setDepartmentId("3");
        staff << u;
    }
    const qint64 all = staff.size();
    const auto inFile = [](DbConnection& db, const QString& sql) {
        auto rs = db.executeQuery(sql);
        return rs.next() ? rs.longLongIntForColumnIndex(0) : -1;
    };
    // Counts the table directly through the queue, without the store's own user queries, which
    // have to deal with unfinished parts themselves.
    const auto rowsNow = [&] {
        qint64 rows = -1;
        store().inDatabase([&](DbConnection& db) { rows = inFile(db, "SELECT count(*) FROM \"contacts_88\""); });
        return rows;
    };
    // The rows in the file when the marker written behind them first shows there.
    const auto rowsWithTheMarker = [&] {
        store().insertSysConfigInBackground(MTSysConfigEntity::initWithsysConfigName("88", "1700000000"));
        qint64 rows = -1;
        // The marker and the rows are read within one block, so no write can come between the two.
        // rows stays at -1 until the marker shows, and a timeout therefore fails the comparison as
        // well.
        EXPECT_TRUE(test::waitUntil([&] {
            store().inDatabase([&](DbConnection& db) {
                if (inFile(db, "SELECT count(*) FROM SysConfig WHERE name = '88'") == 1)
                    rows = inFile(db, "SELECT count(*) FROM \"contacts_88\"");
            });
            return rows >= 0;
        }, 20000));
        return rows;
    };
    struct Case {
        const char* what;
        std::function<qint64()> read;
    };
    const Case cases[] = {
        {"the company's users", [&] { return qint64(store().getAllUsersWithCompanyId("88").size()); }},
        {"a department's users", [&] { return qint64(store().queryDepartmentsUser("88", "3").size()); }},
        {"the users by department", [&] { return qint64(store().queryUserIdsByDepartment("88").value("3").size()); }},
        {"the sync marker written behind them", rowsWithTheMarker},
        {"the store closed and opened again", [&] {
             // Closing must not lose the parts still waiting. The count after opening again has to
             // be the full 4500.
             store().closeCurrentUserDB();
             store().openCurrentUserDB();
             return rowsNow();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store().cleanAllAddressData();
        // The queue is held until both calls are in it, so that the second one comes right behind.
        std::promise<void> release;
        // A shared future can be copied along with the block that captures it, while a plain
        // future can only be moved.
        auto held = release.get_future().share();
        auto queue = store().currentQueue();
        queue->inDatabaseAsync([held](DbConnection&) { held.wait(); });
        store().insertAllUserInBackground(staff, "88", false);
        std::promise<qint64> early;
        auto seen = early.get_future();
        // This block is queued right behind the insert. If the insert ran as one piece, it would
        // count 4500 rows; it must find fewer, which shows that other work gets in between the
        // parts.
        queue->inDatabaseAsync([&](DbConnection& db) { early.set_value(inFile(db, "SELECT count(*) FROM \"contacts_88\"")); });
        release.set_value();
        // A call that neither reads nor writes the table does not wait for all of its rows.
        EXPECT_LT(seen.get(), all);
        // Parts are still waiting at this point, so each way of reading has to see that they are
        // written before it answers.
        EXPECT_EQ(c.read(), all);
    }
}

TEST_F(AddressBookStore, HandedOverColleaguesEqualTheirReadBack)
{
    // Staff records as the user centre sends them: absent, null, empty and "null" texts, a lone
    // surrogate and a NUL inside names, a leaver, states other than 0, remarks on some.
    const QByteArray records = R"([
        {"imId":"2001","userId":"u1","realName":"王晓明","pyRealName":"WangXiaoMing","pyName":"XM","sex":1,
         "avatarUrl":"http://a/1.png","email":"w@x.cn","userTel":"138","empName":"E1","eid":"e1","post":"经理",
         "departmentList":[{"departmentId":"3","departmentName":"研发"},{"departmentId":"13","departmentName":null}],
         "state":0},
        {"imId":"2002","userId":"u2","realName":"","pyRealName":null,"avatarUrl":"","post":"null","state":2},
        {"imId":"2003","userId":"u3","realName":"a\u0000b \ud800 😀","sex":2147483648,"departmentList":[]},
        {"imId":"2004","userId":"u4","realName":"leaver","state":1},
        {"imId":"2005","userId":"u5","pyName":"LZ","departmentList":[{"departmentId":"","departmentName":""}]},
        {"userId":"u6","realName":"no IM id"},
        {"imId":"2007","userId":"u7","realName":"Zhao","pyRealName":"Zhao","state":7}
    ])";
    QList<MTUserEntityPtr> staff;
    for (const QJsonValue& record : QJsonDocument::fromJson(records).array()) {
        bool hasAvatar = false;
        staff << MTUserEntity::userCenterRecordToEntity(record.toObject(), &hasAvatar);
    }
    // Each record becomes an entity, even the one without an IM id. Such users are left out later,
    // by the store.
    ASSERT_EQ(staff.size(), 7);
    // One remark is complete, one has just a spelling and one just a text, so the comparison also
    // covers remarks that are half empty.
    ASSERT_TRUE(store().inserRemark({QVariantMap{{"status", 1}, {"fuid", "u1"}, {"remark", "老王"}, {"pymark", "LaoWang"}},
                                     QVariantMap{{"status", 1}, {"fuid", "u5"}, {"remark", ""}, {"pymark", "X"}},
                                     QVariantMap{{"status", 1}, {"fuid", "u7"}, {"remark", "Z"}, {"pymark", ""}}}));

    // Both reads go through the same two steps, loading the company and then adding the remarks.
    // Any difference between them must come from where the users were taken from.
    const auto readAsAtLogin = [&] {
        auto users = store().getAllUsersWithCompanyId("88");
        return fieldsOf(store().setAllUserRemark(users));
    };
    // The last argument asks the store to keep these users for the next read. They already carry
    // their remarks at this point.
    store().insertAllUserInBackground(store().setAllUserRemark(staff), "88", true);
    const auto handedOver = readAsAtLogin();
    const auto readBack = readAsAtLogin(); // the handover is taken once: this one reads the table
    EXPECT_EQ(handedOver, readBack);
    // Seven records came in; 2004 has state 1 and one record has no IM id, which leaves five.
    ASSERT_EQ(readBack.size(), 5); // no leaver, no user without an IM id
    // User 2002 was sent with an empty name, which must stay empty and not turn into null.
    EXPECT_EQ(readBack[1][4], "''");
    // The record was sent with state 2, so the handed over user must show 0 as well to equal the
    // one read from the table.
    EXPECT_EQ(readBack[1][7], "0") << "the stored row has no state";

    // They did come from the handover: a row removed behind the store's back is still in it.
    store().cleanAllAddressData();
    store().insertAllUserInBackground(staff, "88", true);
    store().inDatabase([](DbConnection& db) {
        // The insert may still have parts to write. They are finished here first, so that the row
        // to be deleted is really in the table.
        DbQueue::finishSteps();
        db.executeUpdate("DELETE FROM \"contacts_88\" WHERE imid = '2001'");
    });
    // The first read takes the handed over list and still has five users. The second one reads the
    // table, where 2001 is gone, and finds four.
    EXPECT_EQ(store().getAllUsersWithCompanyId("88").size(), 5);
    EXPECT_EQ(store().getAllUsersWithCompanyId("88").size(), 4);

    // Any other write to the table drops it; rows into a filled table, or repeating a userid,
    // make none; without handOver there is none.
    struct Case {
        const char* what;
        std::function<void()> between;
        QList<MTUserEntityPtr> written;
        bool handOver;
    };
    // Has an IM id of its own but the user id of the first record, so the list passed in contains
    // the same userid twice.
    auto twin = person("2099");
    twin->setUserId("u1");
    const Case cases[] = {
        {"cleared", [&] { store().cleanAllAddressData(); }, staff, true},
        {"written again", [&] { store().insertAllUser({person("3000")}, "88", {}); }, staff, true},
        {"the database closed", [&] { store().closeCurrentUserDB(); store().openCurrentUserDB(); }, staff, true},
        {"a repeated userid", [] {}, staff + QList<MTUserEntityPtr>{twin}, true},
        {"not asked for", [] {}, staff, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store().cleanAllAddressData();
        store().insertAllUserInBackground(c.written, "88", c.handOver);
        c.between();
        // A handover that no longer matched the table would make the first read differ from the
        // second, as the second has none to take.
        const auto first = readAsAtLogin();
        EXPECT_EQ(first, readAsAtLogin());
    }
    store().cleanAllAddressData();
    store().insertAllUserInBackground({person("3001")}, "88", true);
    // The second insert adds to a table that already has a row. If the list handed over with 3001
    // were still used, the read would miss 3002.
    store().insertAllUserInBackground({person("3002")}, "88", false);
    EXPECT_EQ(idsOf(store().getAllUsersWithCompanyId("88")), (QStringList{"3001", "3002"}));
}
