// A notice message clicked on a page opens the group's notice window at that notice, whether
// the page is the group's chat or a history window of a group whose chat is not open.

#include "groups/MTGroupModule.h"
#include "groups/notices/GroupNoticeInstall.h"
#include "groups/notices/VLGroupNoticeVC.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/ModelServices.h"
#include "msgview/ChatWebHost.h"
#include "msgview/VLChatWebController.h"
#include "msgview/VLChatWebModule.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

namespace velune::test {
namespace {

// Stands in for the web view: a script is reported as done at once with an empty result, so a
// caller waiting for the answer goes on within the same call.
struct QuietSink : ChatScriptSink {
    void evaluateScript(const QString&, std::function<void(bool, const QString&)> done) override
    {
        // Calling an empty std::function throws, so a script sent without a callback is passed
        // over.
        if (done)
            done(true, {});
    }
    void loadPage(const QUrl&) override {}
};

// The store behind the pages: the messages it holds by server id.
struct StoreHost : ChatWebHost {
    QHash<quint64, MTMessageEntityPtr> stored;
    // Answers before it returns. An id that is not held gives a null message, which is what the
    // last part of the test relies on.
    void readMessageForId(quint64 id, const QString&, MessageFound done) override { done(stored.value(id)); }
};

class NoticeFromPagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The host is a member of the fixture, so TearDown has to unset it before the fixture is
        // destroyed.
        MsgViewServices::setHost(&host);
        ModelServices::setGroups(&MTGroupModule::shareInsatnce());
        notices::installGroupNotices();
        auto group = MTGroupEntity::initWithGroupID(QStringLiteral("5"), 2, QStringLiteral("产品组"), QString(),
                                                    QStringLiteral("1001"), false, {QStringLiteral("1001")}, 1);
        MTGroupModule::shareInsatnce().addMaintainOriginEntities({group});
    }
    void TearDown() override
    {
        notices::closeNoticeWindow();
        MTGroupModule::shareInsatnce().clearGroup();
        // Work queued by the steps above runs here, while the host is still set, and does not
        // reach into the next test.
        drainMainQueue();
        MsgViewServices::setHost(nullptr);
    }
    // The notice id is taken as a JSON value, so that one helper can write it into the content as
    // a number or as text.
    static MTMessageEntityPtr notice(quint64 serverId, const QJsonValue& noticeId, const QString& sessionId)
    {
        auto m = std::make_shared<MTMessageEntity>();
        m->setMessageServerID(serverId);
        m->setMessageID(serverId);
        m->setSessionID(sessionId);
        m->setSessionType(2);
        m->setMsgType(17);
        m->setMsgContentType(10);
        const QString json = QString::fromUtf8(
            QJsonDocument(QJsonObject{{"content", "周五下午团建"}, {"notice_id", noticeId}}).toJson(QJsonDocument::Compact));
        m->setMessageContent(json);
        m->setJsonMsgContent(json);
        return m;
    }

    StoreHost host;
};

TEST_F(NoticeFromPagesTest, ANoticeOpensItsWindowWithoutTheGroupsChatOpen)
{
    // The handler is called below straight from the lookup, so the test stops here if none is
    // registered.
    ASSERT_TRUE(MsgViewServices::pageActionHandler(QStringLiteral("clickLookNotice")));
    const struct {
        const char* page;
        QJsonValue noticeId;
        qint64 scrolledTo;
    } cases[] = {
        {"id as a number", 123, 123},
        {"id as text", QStringLiteral("456"), 456},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        // Closes the window of the case before, so that the window found below can only come from
        // this case's click.
        notices::closeNoticeWindow();
        drainMainQueue();
        // The group's history window: its own view of the group, no chat pane anywhere.
        QuietSink sink;
        // The controller holds on to the sink's address, so the sink is declared first and
        // destroyed last.
        VLChatWebController history(&sink);
        history.module = VLChatWebModule::initWithSession(MTSessionEntity::initWithOriginID(QStringLiteral("5"), 2));
        // The new module has been given no messages, so the notice has to come from the store.
        // Both cases use id 77, the second replacing the first.
        host.stored.insert(77, notice(77, c.noticeId, QStringLiteral("group_5")));
        MsgViewServices::pageActionHandler(QStringLiteral("clickLookNotice"))(history, QStringLiteral(R"({"ServerID":"77"})"));
        notices::VLGroupNoticeVC* window = notices::currentNoticeWindow();
        ASSERT_TRUE(window);
        EXPECT_EQ(window->groupId(), QStringLiteral("group_5"));
        EXPECT_TRUE(window->isVisible());
        // The number 123 and the text "456" both have to arrive as a whole number.
        EXPECT_EQ(window->scrollToId(), std::optional<qint64>(c.scrolledTo));
    }

    // A message that is not on the page and not stored opens nothing.
    notices::closeNoticeWindow();
    QuietSink sink;
    VLChatWebController history(&sink);
    history.module = VLChatWebModule::initWithSession(MTSessionEntity::initWithOriginID(QStringLiteral("5"), 2));
    // Only 77 was ever stored, so the lookup of 78 hands back null.
    MsgViewServices::pageActionHandler(QStringLiteral("clickLookNotice"))(history, QStringLiteral(R"({"ServerID":"78"})"));
    EXPECT_FALSE(notices::currentNoticeWindow());
}

} // namespace
} // namespace velune::test
