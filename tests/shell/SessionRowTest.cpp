/*
 * Draws sessions in a GKRecentContactsCell and checks the text, colours, icons and layout that
 * come out. A test adds a session with its last message, sets unread, muted or pinned state beside
 * it, and has the fixture's one cell configured with it; the checks then read that cell. Because
 * the same cell serves session after session, leftovers of an earlier drawing would show up as
 * failures. After changing the fakes a test draws again before it checks the new look.
 */
#include "shell/main/GKRecentContactsCell.h"

#include "ShellFixture.h"
#include "login/VLTempUserModule.h"

#include <QLabel>

namespace session_row_test {

using namespace velune;
using namespace velune::test;
namespace st = velune::shelltexts;

namespace {

class SessionRowTest : public ShellTest {
protected:
    void SetUp() override
    {
        ShellTest::SetUp();
        // Two known colleagues and one group. The group is stored under its bare id, 30002, while
        // its session is called group_30002.
        addUser(QStringLiteral("20002"), QStringLiteral("李静"));
        addUser(QStringLiteral("20003"), QStringLiteral("张伟"));
        auto group = MTGroupEntity::create();
        group->setID(QStringLiteral("30002"));
        group->setName(QStringLiteral("客户端攻坚组"));
        group->setGroupType(2);
        groups.groups.insert(QStringLiteral("30002"), group);
    }

    GKRecentContactsCell& draw(const MTSessionEntityPtr& session)
    {
        // Selection is set first because configuring picks the text colours and the mute icon by
        // it.
        cell.setIsSelected(true);
        cell.configeCellWithObject(session);
        return cell;
    }

    MTSessionEntityPtr groupSession(const QString& lastMsg, qint64 from = 20002, const QString& extendInfo = {})
    {
        // The clock's milliseconds become seconds, the unit of session times. The default sender
        // 20002 is known, so ordinary group lines start with 李静.
        auto s = sessionsFake.add(QStringLiteral("group_30002"), clock.nowMs() / 1000, lastMsg);
        s->setLatestMsgFromUserId(from);
        s->setExtendInfo(extendInfo);
        return s;
    }

    GKRecentContactsCell cell;
};

QString json(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace

TEST_F(SessionRowTest, UnreadBadgeAndMuteMark)
{
    struct Case {
        quint64 unread;
        QString text;
        bool round;
    };
    // Values on both sides of each step: up to 9 the badge is 16 wide, from 10 on it has another
    // width, and 99 already reads 99+.
    for (const Case& c : {Case{1, "1", true}, Case{9, "9", true}, Case{10, "10", false}, Case{98, "98", false},
                          Case{99, "99+", false}}) {
        auto s = sessionsFake.add(QStringLiteral("20002"), 100);
        sessionsFake.unread.insert(s->sessionID(), c.unread);
        draw(s);
        EXPECT_TRUE(cell.isUnreadShown()) << c.unread;
        EXPECT_EQ(cell.unreadText(), c.text);
        EXPECT_EQ(cell.unreadWidth() == 16, c.round) << c.unread;
        EXPECT_FALSE(cell.isMuteIconShown());
    }

    auto s = sessionsFake.add(QStringLiteral("20002"), 100, QStringLiteral("在吗"));
    sessionsFake.muted << s->sessionID();
    sessionsFake.unread.insert(s->sessionID(), 3);
    draw(s);
    // A muted session shows no badge; its count goes in front of the text instead, so 3 unread
    // messages give [3条].
    EXPECT_FALSE(cell.isUnreadShown());
    EXPECT_TRUE(cell.isMuteIconShown());
    EXPECT_EQ(cell.muteIconName(), "noReadDisturb");
    EXPECT_EQ(cell.summaryText(), "[3条]在吗");

    sessionsFake.unread.remove(s->sessionID());
    draw(s);
    // The icon depends on two things: it is noReadDisturb with unread messages, and without them
    // one of two, chosen by selection.
    EXPECT_EQ(cell.muteIconName(), "noDisturbSelected");
    EXPECT_EQ(cell.summaryText(), "在吗");
    cell.setIsSelected(false);
    cell.configeCellWithObject(s);
    EXPECT_EQ(cell.muteIconName(), "noDisturbNormal");
    EXPECT_EQ(cell.summaryColor(), QColor(178, 178, 178));
}

TEST_F(SessionRowTest, MentionMarkComesFirstInOrange)
{
    auto s = sessionsFake.add(QStringLiteral("group_30002"), 100,
                              json({{"content", "@王晓明 看一下"}}));
    s->setIsAtMy(1);
    s->setLatestMsgFromUserId(20002);
    sessionsFake.muted << s->sessionID();
    sessionsFake.unread.insert(s->sessionID(), 2);
    draw(s);
    EXPECT_EQ(cell.summaryText(), "[有人@我] [2条]李静: @王晓明 看一下");
    // The mention mark is a run of its own, ahead of count, sender and text, so it can have a
    // colour that the rest does not share.
    const RichText& summary = cell.summary();
    ASSERT_FALSE(summary.runs().isEmpty());
    EXPECT_EQ(summary.runs().first().text, "[有人@我]");
    EXPECT_EQ(summary.runs().first().foreground, GKRecentContactsCell::kMarkColour);
}

TEST_F(SessionRowTest, GroupSummariesNameTheSenderUnlessOwnOrNotice)
{
    struct Case {
        const char* what;
        QString lastMsg;
        qint64 from;
        QString extendInfo;
        QString expected;
    };
    // Sender 7, and 29999 who was not added as a user, get no name in front, nor does a notice. In
    // the recall cases the last message x does not appear: the line comes from the extend info,
    // and with delete set it is empty.
    const Case cases[] = {
        {"member", json({{"content", "开会了"}}), 20002, {}, "李静: 开会了"},
        {"own", json({{"content", "开会了"}}), 7, {}, "开会了"},
        {"unknown sender", json({{"content", "开会了"}}), 29999, {}, "开会了"},
        {"notice", json({{"type", 6}, {"notice_content", QJsonObject{{"title", "周五演练"}}}}), 20002,
         json({{"type", 6}, {"notice_content", QJsonObject{{"title", "周五演练"}}}}), "[公告]周五演练"},
        {"group event", json({{"type", "3"}}), 20002, {}, "李静: [群通知]"},
        {"manager recall", "x", 20002, json({{"real_content", ""}, {"manager_withdraw", 1}}), "管理员撤回了一条消息"},
        {"own recall", "x", 20002, json({{"real_content", ""}, {"name", "王晓明"}}), "你撤回了一条消息"},
        {"member recall", "x", 20002, json({{"real_content", ""}, {"name", "张伟"}, {"fromUserId", 20003}}),
         "张伟撤回了一条消息"},
        {"deleted recall", "x", 20002, json({{"real_content", ""}, {"delete", 1}}), ""},
    };
    for (const Case& c : cases) {
        auto s = groupSession(c.lastMsg, c.from, c.extendInfo);
        draw(s);
        EXPECT_EQ(cell.summaryText(), c.expected) << c.what;
    }
}

TEST_F(SessionRowTest, ContentKindsOfSingleChats)
{
    const QString image = QStringLiteral("&$#@~^@[{:http://img.example/a.jpg:}]&$~@#@");
    struct Case {
        const char* what;
        QString lastMsg;
        QString expected;
    };
    // Text that is not JSON is taken as it stands, with a wrapped image address replaced by [图片].
    // The JSON cases go by exttyp. The word null counts as nothing, both as a file name and as a
    // whole message.
    const Case cases[] = {
        {"plain text", "晚上好", "晚上好"},
        {"lone image", image, "[图片]"},
        {"text and image", "看" + image + "这个", "看[图片]这个"},
        {"file", json({{"exttyp", 10}, {"file_name", "方案.pdf"}}), "[文件]方案.pdf"},
        {"file without a name", json({{"exttyp", 10}, {"file_name", "null"}}), "[文件]"},
        {"long text", json({{"exttyp", 12}}), "大文本暂不支持"},
        {"video", json({{"exttyp", 16}}), "[视频]"},
        {"chat record", json({{"exttyp", 21}}), "[聊天记录]"},
        {"meeting", json({{"exttyp", 22}}), "[多人会议]"},
        {"reply with image", json({{"exttyp", 24}, {"content", image}}), "[图片]"},
        {"null text", "null", ""},
    };
    for (const Case& c : cases) {
        auto s = sessionsFake.add(QStringLiteral("20002"), 100, c.lastMsg);
        draw(s);
        EXPECT_EQ(cell.summaryText(), c.expected) << c.what;
    }
}

TEST_F(SessionRowTest, ServiceAccountMessageFillsTheSession)
{
    auto s = sessionsFake.add(QStringLiteral("100"), 100,
                              json({{"name", "报销助手"}, {"pcurl", "https://apps.example/expense"}, {"isSsourl", 1},
                                    {"content", "您有一条待审批"}}));
    // Drawing writes into the session: the name, address, flag and bare content are taken out of
    // the JSON, so lastMsg is plain text from here on.
    draw(s);
    EXPECT_EQ(s->name(), "报销助手");
    EXPECT_EQ(s->appurl(), "https://apps.example/expense");
    EXPECT_EQ(s->isSsourl(), 1);
    EXPECT_EQ(s->lastMsg(), "您有一条待审批");
    EXPECT_EQ(cell.summaryText(), "您有一条待审批");
}

TEST_F(SessionRowTest, DraftOfACachedPaneUnlessItIsTheOpenChat)
{
    auto s = sessionsFake.add(QStringLiteral("20003"), 100, QStringLiteral("收到"));
    RichText draft(QStringLiteral("明天再说"));
    TextRun picture;
    picture.kind = TextRun::Kind::Image;
    draft.append(RichText::attachment(picture));
    panes.drafts.insert(s->sessionID(), draft);

    draw(s);
    EXPECT_EQ(cell.summaryText(), "[草稿]明天再说[图片]");
    const auto& runs = cell.summary().runs();
    EXPECT_EQ(runs.first().foreground, GKRecentContactsCell::kMarkColour);
    // 0xb2 is 178. The text after the draft mark has this grey on a selected row too, where an
    // ordinary summary is 155.
    EXPECT_EQ(runs.last().foreground, QColor(0xb2, 0xb2, 0xb2));

    sessionsFake.setCurrentChatingSessionID(s->sessionID());
    draw(s);
    EXPECT_EQ(cell.summaryText(), "收到");
}

TEST_F(SessionRowTest, NamesBadgesTimeAndPinnedMark)
{
    auto all = MTGroupEntity::create();
    all->setID(QStringLiteral("30001"));
    all->setName(QStringLiteral("青澜全员群"));
    all->setGroupType(1);
    groups.groups.insert(QStringLiteral("30001"), all);
    // One minute before the fixture's clock; the 09:29 below therefore means that the clock stands
    // at 09:30.
    auto s = sessionsFake.add(QStringLiteral("group_30001"), clock.nowMs() / 1000 - 60);
    draw(s);
    EXPECT_EQ(cell.nameText(), "青澜全员群");
    EXPECT_EQ(cell.groupBadgeImage(), "quanyuanqun");
    EXPECT_EQ(cell.nameTrailing(), 32);
    EXPECT_EQ(cell.timeText(), "09:29");
    EXPECT_FALSE(cell.isPinnedShown());

    sessionsFake.pinned << s->sessionID();
    draw(s);
    EXPECT_TRUE(cell.isPinnedShown());

    // No group 39999 was added, so the name comes from the session, and the placeholder
    // default_group_name is shown as 群聊.
    auto gone = sessionsFake.add(QStringLiteral("group_39999"), 100);
    gone->setName(QStringLiteral("default_group_name"));
    draw(gone);
    EXPECT_EQ(cell.nameText(), "群聊");
    EXPECT_EQ(cell.groupBadgeImage(), "");
    EXPECT_EQ(cell.nameTrailing(), 3);

    auto user = sessionsFake.add(QStringLiteral("20002"), 100);
    draw(user);
    EXPECT_EQ(cell.nameText(), "李静");
}

// The list draws its rows again on every reload: the time and summary take the colour of the
// row's selection each time, also when the selection changes back and forth.
TEST_F(SessionRowTest, TimeAndSummaryFollowTheSelectionOnEveryRedraw)
{
    auto s = sessionsFake.add(QStringLiteral("20002"), clock.nowMs() / 1000 - 60);
    // Finds the time label by its text. Empty labels are skipped, or one could pass for an empty
    // time; with no match the invalid colour fails the comparison.
    const auto timeColour = [&] {
        for (QLabel* label : cell.findChildren<QLabel*>()) {
            if (label->text().isEmpty() || label->text() != cell.timeText())
                continue;
            // Style sheet colours reach the palette when a widget is polished, which may not have
            // happened yet in a cell that was never shown.
            label->ensurePolished();
            return label->palette().color(label->foregroundRole());
        }
        return QColor();
    };
    for (const bool selected : {true, true, false, false, true, false}) {
        cell.setIsSelected(selected);
        cell.configeCellWithObject(s);
        const QColor expected = selected ? QColor(155, 155, 155) : QColor(178, 178, 178);
        EXPECT_EQ(timeColour(), expected) << "selected " << selected;
        EXPECT_EQ(cell.summaryColor(), expected) << "selected " << selected;
    }
}

TEST_F(SessionRowTest, LateLookUpNeverTouchesARowReusedForAnotherSession)
{
    std::function<void(std::optional<QJsonObject>)> pending;
    VLTempUserModule::shareInstance().setRequest(
        [&](const QString&, std::function<void(std::optional<QJsonObject>)> answer) { pending = std::move(answer); });
    GKClientState::shareInstance().setUserState(GKClientState::UserOnline);

    auto stranger = sessionsFake.add(QStringLiteral("29001"), 100);
    draw(stranger);
    auto known = sessionsFake.add(QStringLiteral("20002"), 100);
    draw(known);
    ASSERT_TRUE(pending) << "the unknown user was asked for";
    const QJsonObject reply{{"result", "true"},
                            {"userList", QJsonArray{QJsonObject{{"imid", "29001"}, {"name", "访客"}}}}};
    pending(reply);
    // Drained so that an update still waiting in the queue would have reached the cell before the
    // name is checked.
    drainMainQueue();
    EXPECT_EQ(cell.nameText(), "李静");
    // The module is a shared instance, and its request holds a reference to the local pending, so
    // it must be taken out before the test ends. The guest is cleared so that later tests do not
    // find him known.
    VLTempUserModule::shareInstance().setRequest({});
    VLTempUserModule::shareInstance().clearAllTempUser();
}

TEST_F(SessionRowTest, DeleteButtonShowsOnHoverAndCallsItsBlock)
{
    auto s = sessionsFake.add(QStringLiteral("20002"), 100);
    int deletes = 0;
    cell.setDelSessionBlock([&] { ++deletes; });
    draw(s);
    EXPECT_FALSE(cell.isDeleteButtonShown());
    cell.customCouseEntered(&cell);
    EXPECT_TRUE(cell.isDeleteButtonShown());
    EXPECT_EQ(cell.deleteButtonImage(), "btnIconDeleteNormal16");
    cell.clickDelSession();
    EXPECT_EQ(deletes, 1);
    // A new configuration hides it until the mouse enters again.
    draw(s);
    EXPECT_FALSE(cell.isDeleteButtonShown());
}

TEST_F(SessionRowTest, ALongSummaryEndsInAnEllipsisBeforeTheBadge)
{
    // A badge for 2 unread messages is 16 wide, so the summary has to end before 275 - 12 - 16 =
    // 247.
    cell.resize(275, GKRecentContactsCell::kRowHeight);
    auto s = sessionsFake.add(QStringLiteral("20002"), 100, QStringLiteral("已修复，重新跑一遍就好，日志在群文件里，明天再看"));
    sessionsFake.unread.insert(s->sessionID(), 2);
    draw(s);
    ASSERT_TRUE(cell.isUnreadShown());
    EXPECT_TRUE(cell.summaryLabel()->isCut());
    EXPECT_LT(cell.summaryLabel()->geometry().right(), cell.width() - 12 - cell.unreadWidth());

    auto shortOne = sessionsFake.add(QStringLiteral("20003"), 100, QStringLiteral("好的"));
    // The same cell with a short text and no unread messages: the cut state must not carry over.
    draw(shortOne);
    EXPECT_FALSE(cell.summaryLabel()->isCut());
}
} // namespace session_row_test
