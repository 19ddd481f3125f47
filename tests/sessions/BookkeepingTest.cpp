#include "SessionsFixture.h"

#include "core/defaults/UserDefaults.h"
#include "sessions/MTInputHistoryManager.h"
#include "sessions/MTLastMessageManager.h"
#include "sessions/MTUnreadMessageManager.h"

#include <QTemporaryDir>

using namespace velune;
using namespace velune::test;

namespace {

TEST(LastMessageTable, KeepsTheNewestIdAndIgnoresZero)
{
    MTLastMessageManager table;
    table.setLastMessage(QStringLiteral("a"), 40, QStringLiteral("1002"));
    table.setLastMessage(QStringLiteral("b"), 0, QStringLiteral("1002"));
    EXPECT_EQ(table.lastMessageIDForSessionID(QStringLiteral("1002")), 40);
    EXPECT_EQ(table.lastMessageContentForSessionID(QStringLiteral("1002")), QStringLiteral("a"));
    EXPECT_EQ(table.lastMessageIDForSessionID(QStringLiteral("9999")), 0);
    table.setLastMessage(QString(), 41, QStringLiteral("1002"));
    EXPECT_EQ(table.lastMessageContentForSessionID(QStringLiteral("1002")), QStringLiteral(""));
    table.resetLastMessageIDForSessionID(QStringLiteral("1002"));
    EXPECT_FALSE(table.sessionExistForSessionID(QStringLiteral("1002")));
}

TEST(InputHistory, NewestFirstDuplicatesKeptCopiesIndependent)
{
    MTInputHistoryManager history;
    RichText a(QStringLiteral("A"));
    history.addInputHistory(a, QStringLiteral("1002"));
    history.addInputHistory(RichText(QStringLiteral("B")), QStringLiteral("1002"));
    history.addInputHistory(RichText(QStringLiteral("C")), QStringLiteral("1002"));
    history.addInputHistory(RichText(QStringLiteral("C")), QStringLiteral("1002"));
    a.append(RichText(QStringLiteral(" changed")));
    EXPECT_EQ(history.getInputHistoryForSessionID(QStringLiteral("1002"), 0)->string(), QStringLiteral("C"));
    EXPECT_EQ(history.getInputHistoryForSessionID(QStringLiteral("1002"), 1)->string(), QStringLiteral("C"));
    EXPECT_EQ(history.getInputHistoryForSessionID(QStringLiteral("1002"), 3)->string(), QStringLiteral("A"));
    EXPECT_FALSE(history.getInputHistoryForSessionID(QStringLiteral("1002"), 4));
    EXPECT_FALSE(history.getInputHistoryForSessionID(QStringLiteral("group_7"), 0));
}

// Settings on defaults of the test's own, switching the signed-in user between calls.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override { GKClientState::shareInstance().setUserID(QStringLiteral("1001")); }
    void as(const char* user) { GKClientState::shareInstance().setUserID(QString::fromLatin1(user)); }
    static QVariantMap pin(const QString& sid, qint64 time) { return {{"sid", sid}, {"top_time", time}}; }

    QTemporaryDir dir;
    UserDefaults defaults{dir.filePath(QStringLiteral("defaults.ini"))};
    GKSetting setting{&defaults};
};

TEST_F(SettingsTest, PinsAndMutesStayPerUserAndServerListsReplaceOnlyTheirOwner)
{
    setting.addTopSessionID(pin(QStringLiteral("1002"), 100));
    setting.addShieldSessionID(QStringLiteral("1002"));
    setting.addShieldSessionID(QStringLiteral("1002"));
    as("2002");
    EXPECT_TRUE(setting.getTopSessionIDs().isEmpty());
    setting.setAllTopSession({pin(QStringLiteral("group_5"), 7)});
    setting.addShieldSessionID(QStringLiteral("group_5"));
    as("1001");
    // The second user's server list of pins leaves the first user's pins alone.
    EXPECT_EQ(setting.getTopSessionIDs(), QStringList{QStringLiteral("1002")});
    EXPECT_EQ(setting.getShieldSessionIDs(), QStringList{QStringLiteral("1002")});
    as("2002");
    EXPECT_EQ(setting.getTopSessionIDs(), QStringList{QStringLiteral("group_5")});
    EXPECT_EQ(setting.getShieldSessionIDs(), QStringList{QStringLiteral("group_5")});
    // A server reply without pins clears only this user's.
    setting.setAllTopSession({});
    EXPECT_TRUE(setting.getTopSessionIDs().isEmpty());
    as("1001");
    EXPECT_EQ(setting.getTopSessionIDs(), QStringList{QStringLiteral("1002")});
    // Logged out: nothing read, nothing written.
    as("");
    setting.addShieldSessionID(QStringLiteral("9"));
    EXPECT_TRUE(setting.getShieldSessionIDs().isEmpty());
}

TEST_F(SettingsTest, ServerGroupMutesReplaceGroupsAndKeepSingleChats)
{
    for (const char* id : {"1002", "group_1", "1003", "group_2"})
        setting.addShieldSessionID(QString::fromLatin1(id));
    setting.setAllShieldWithGroupShields({QStringLiteral("7"), QStringLiteral("8")});
    EXPECT_EQ(setting.getShieldSessionIDs(),
              (QStringList{"1002", "1003", "group_7", "group_8"}));
    setting.removeShieldSessionID(QStringLiteral("1003"));
    EXPECT_EQ(setting.getShieldSessionIDs(), (QStringList{"1002", "group_7", "group_8"}));
}

TEST_F(SettingsTest, APushedPinIsStoredWholeAndRemovingAnUnknownPinWritesNothing)
{
    QVariantMap pushed = pin(QStringLiteral("1002"), 50);
    pushed.insert(QStringLiteral("cmdType"), 19);
    pushed.insert(QStringLiteral("sessionid"), QStringLiteral("user_1002"));
    setting.addTopSessionID(pushed);
    EXPECT_EQ(setting.getTopSessionData().value(QStringLiteral("1002")).toMap().value(QStringLiteral("cmdType")).toInt(), 19);
    const QString before = defaults.string(sessiontexts::kTopSessionKey);
    setting.removeTopSessionID(QStringLiteral("1003"));
    EXPECT_EQ(defaults.string(sessiontexts::kTopSessionKey), before);
}

// ---- unread table and the published total

using UnreadTest = SessionsTest;

TEST_F(UnreadTest, TotalLeavesMutedSessionsOutAndIsPublishedOnEveryChange)
{
    module().addSessions({MTSessionEntity::initWithOriginID(QStringLiteral("5"), 2),
                          MTSessionEntity::initWithOriginID(QStringLiteral("1002"), 1)},
                         false);
    GKSetting::instance().addShieldSessionID(QStringLiteral("group_5"));
    auto& table = hub().unreadTable();
    table.setUnreadMessageCounnt(3, QStringLiteral("group_5"));
    table.setUnreadMessageCounnt(2, QStringLiteral("1002"));
    table.setUnreadMessageCounnt(4, QStringLiteral("26")); // no session: counted
    table.setUnreadMessageCounnt(9, QString());
    EXPECT_EQ(hub().getUnreadMessgeCount(), 6u);
    EXPECT_EQ(hub().getUnreadMessgeCountContainShield(), 9u);

    QList<quint64> published;
    QObject listening; // ends the connection with the test: the module outlives it
    QObject::connect(&hub(), &MTMessageModule::unreadMessageCountChanged, &listening,
                     [&](quint64 now, quint64) { published << now; });
    NoteLog reload(sessiontexts::kRecentContactsReloadNotification);
    hub().updateUnreadMessageCount();
    hub().updateUnreadMessageCount();
    hub().clearUnreadMessagesForSessionID(QStringLiteral("1002"));
    EXPECT_EQ(published, (QList<quint64>{6, 6, 4}));
    EXPECT_EQ(hub().property("_unreadMessageCount").toULongLong(), 4u);
    ASSERT_EQ(reload.count(), 1);
    EXPECT_EQ(reload.object().toString(), QStringLiteral("1002"));
    hub().removeSessionAndClearUnreadMessagesForSessionID(QStringLiteral("26"));
    EXPECT_EQ(reload.infos.last().value(sessiontexts::kTypeKey).toString(), sessiontexts::kTypeDeleteSession);
    EXPECT_EQ(published.last(), 0u);
}

// The total asks each counted session whether it is muted; the muted list is parsed from the
// stored text only when that text changed, not once for each session on every removal.
TEST_F(UnreadTest, TheTotalParsesTheMutedListOnlyWhenItChanged)
{
    constexpr int n = 300;
    QList<MTSessionEntityPtr> sessions;
    for (int i = 0; i < n; ++i)
        sessions << MTSessionEntity::initWithOriginID(QString::number(3000 + i), 1);
    module().addSessions(sessions, false);
    auto& table = hub().unreadTable();
    for (int i = 0; i < n; ++i)
        table.setUnreadMessageCounnt(1, QString::number(3000 + i));
    GKSetting& setting = GKSetting::instance();
    setting.addShieldSessionID(QStringLiteral("3000"));
    EXPECT_EQ(hub().getUnreadMessgeCount(), quint64(n - 1));

    const int parsed = setting.textsParsed();
    hub().removeSessionAndClearUnreadMessagesForSessionID(QStringLiteral("3001"));
    hub().removeSessionAndClearUnreadMessagesForSessionID(QStringLiteral("3002"));
    EXPECT_EQ(hub().getUnreadMessgeCount(), quint64(n - 3));
    EXPECT_EQ(setting.textsParsed(), parsed);

    // A change of the muted list, through the setting or written to the defaults by another
    // hand, is seen at the next count.
    setting.addShieldSessionID(QStringLiteral("3003"));
    EXPECT_EQ(hub().getUnreadMessgeCount(), quint64(n - 4));
    setting.removeShieldSessionID(QStringLiteral("3000"));
    EXPECT_EQ(hub().getUnreadMessgeCount(), quint64(n - 3));
    UserDefaults::standard().setValue(sessiontexts::kShieldSessionKey,
                                      QStringLiteral("{\"1001\":[\"3004\",\"3005\"]}"));
    EXPECT_EQ(hub().getUnreadMessgeCount(), quint64(n - 4));
    EXPECT_LE(setting.textsParsed() - parsed, 6);
}

TEST_F(UnreadTest, LogoutClearsSessionsCountsLastIdsAndInputs)
{
    module().addSessions({MTSessionEntity::initWithOriginID(QStringLiteral("1002"), 1)}, false);
    hub().unreadTable().setUnreadMessageCounnt(3, QStringLiteral("1002"));
    hub().setLasteMessageContent(QStringLiteral("x"), 12, QStringLiteral("1002"));
    hub().addInputHistory(RichText(QStringLiteral("secret")), QStringLiteral("1002"));
    GKClientState::shareInstance().setUserState(GKClientState::UserLoggedOut);
    EXPECT_EQ(hub().getUnreadMessgeCountContainShield(), 0u);
    EXPECT_EQ(hub().getLastMessageIDForSessionID(QStringLiteral("1002")), 0);
    EXPECT_FALSE(hub().getInputHistoryForSessionID(QStringLiteral("1002"), 0));
    EXPECT_EQ(hub().unreadMessageCount(), 0u);
    EXPECT_TRUE(module().sessions().isEmpty());
    EXPECT_FALSE(module().getSessionBySessionID(QStringLiteral("1002")));
}

TEST_F(UnreadTest, LocalIdsStartAboveOneBillion)
{
    const quint64 first = MTMessageModule::getMessageID();
    EXPECT_GE(first, 1000000001u);
    EXPECT_EQ(MTMessageModule::getMessageID(), first + 1);
}

} // namespace
