/*
 * Provides the shared base for message view tests: a host and a script sink that record calls
 * instead of acting on them, and builders for messages and sessions. MsgViewTest registers its
 * host before each test and removes it afterwards, so code that asks MsgViewServices reaches the
 * lists and preset values here. The sink is not registered anywhere; a test has to hand it to the
 * object it checks. renders() and renderArgs() then turn the recorded scripts back into data that
 * can be compared.
 */
#pragma once

#include "model/ModelFakes.h"
#include "msgview/ChatWebHost.h"
#include "msgview/VLChatWebController.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

#include <map>
#include <optional>

namespace velune::test {

// A host that records what the view asks of the modules around it.
struct FakeHost : ChatWebHost {
    // One open request for older messages. Its completion is kept and not called, so the test
    // decides when it is answered, with what, and in which order.
    struct HistoryCall {
        QString sessionId;
        quint64 beforeId;
        int count;
        HistoryCompletion done;
    };
    QList<HistoryCall> history;
    QList<std::pair<QString, QVariant>> actions;
    QList<QUrl> opened;
    QStringList acked, cleared, played, stopped, dropped;
    // Preset answers for the queries below, which ignore the session id: one value holds for all
    // sessions until the test changes it.
    bool pane = false, refreshable = true, seen = false;
    QString chatting;
    qint64 storedLast = 0;
    // The id 7 is also the target that text() gives to one-to-one messages, so by default those
    // are messages sent to this owner.
    QString owner = QStringLiteral(R"({"ID":"7","RealName":"王 小明","Avatar":""})");
    QList<MTMessageEntityPtr> cancelledTransfers;
    QList<MTMessageEntityPtr> recalls;

    void getHistoryMessage(const QString& s, quint64 before, int count, HistoryCompletion done) override
    {
        history.append({s, before, count, std::move(done)});
    }
    bool hasChattingPane(const QString&) const override { return pane; }
    bool canRefreshWeb(const QString&) const override { return refreshable; }
    QString currentChatingSessionID() const override { return chatting; }
    bool messagesAreSeen() const override { return seen; }
    void sendSessionReadACK(const QString& s) override { acked << s; }
    void clearUnreadMessagesForSessionID(const QString& s) override { cleared << s; }
    qint64 storedSessionLastMsgID(const QString&) const override { return storedLast; }
    void playAudioByPath(const QString& p) override { played << p; }
    void stopPlayAudioByPath(const QString& p) override { stopped << p; }
    void openURL(const QUrl& url) override { opened << url; }
    QString ownerInfo() const override { return owner; }
    // Just this one id counts as a robot.
    bool isRobot(const QString& id) const override { return id == QLatin1String("1001"); }
    void cancelTransfersOfMessage(const MTMessageEntityPtr& m) override { cancelledTransfers << m; }
    void dragFileWithfilePath(const QString& p) override { dropped << p; }
    void cancelMessage(const MTMessageEntityPtr& m, const QString&) override { recalls << m; }
    void pageAction(VLChatWebController&, const QString& action, const QVariant& data) override
    {
        actions.append({action, data});
    }
};

// Scripts and page loads without a browser; each script's outcome is chosen by the test.
struct RecordingSink : ChatScriptSink {
    QStringList scripts;
    QList<QUrl> loads;
    bool fail = false;
    void evaluateScript(const QString& script, std::function<void(bool, const QString&)> done) override
    {
        scripts << script;
        // Called before evaluateScript() returns, so callers see the result at once. Set fail
        // before the script is sent; it has no effect on scripts already answered.
        if (done)
            done(!fail, fail ? QStringLiteral("ReferenceError") : QString());
    }
    void loadPage(const QUrl& url) override { loads << url; }
};

// The model fakes, a host, and messages of a session.
class MsgViewTest : public ModelTest {
protected:
    void SetUp() override
    {
        ModelTest::SetUp();
        MsgViewServices::setHost(&host);
    }
    void TearDown() override
    {
        // The services hold a pointer to a member of this fixture, so it is taken back before the
        // base class tears down and before the host is destroyed.
        MsgViewServices::setHost(nullptr);
        ModelTest::TearDown();
    }

    // Builds a text message that looks stored and sent. The session id decides the kind:
    // "group_30002" gives a group message with target "30002", any other id a one-to-one message
    // to "7".
    static MTMessageEntityPtr text(quint64 serverId, const QString& content, const QString& sender = "2001",
                                   const QString& session = "2001")
    {
        auto m = std::make_shared<MTMessageEntity>();
        m->setMessageServerID(serverId);
        // Without a server id the message gets a fixed local id, so two such messages in one test
        // share it.
        m->setMessageID(serverId ? serverId : 1000000100);
        m->setMsgType(session.startsWith("group_") ? 17 : 1);
        m->setSessionType(session.startsWith("group_") ? 2 : 1);
        m->setMsgContentType(0);
        // Time grows with the server id, so ordering by id and by time agree unless a test sets
        // the time itself: id 5 gives 1700000005.
        m->setMessageTime(1700000000 + serverId);
        m->setSessionID(session);
        m->setSenderID(sender);
        m->setTargetID(session.startsWith("group_") ? session.mid(6) : "7");
        const QString json = QString::fromUtf8(QJsonDocument(QJsonObject{{"content", content}}).toJson(QJsonDocument::Compact));
        m->setMessageContent(content);
        m->setJsonMsgContent(json);
        m->setSendState(1);
        return m;
    }

    static MTSessionEntityPtr session(const QString& id, qint64 lastMsgID = 0)
    {
        auto s = MTSessionEntity::create();
        s->setSessionID(id);
        s->setSessionType(id.startsWith("group_") ? 2 : 1);
        s->setLastMsgID(lastMsgID);
        return s;
    }

    // Parses the argument object of a render script: {"top", "msg" (JSON text)}.
    static std::optional<std::pair<bool, QJsonArray>> renderArgs(const QString& script)
    {
        const int open = script.indexOf('(');
        if (open < 0 || !script.endsWith(')'))
            return std::nullopt;
        // Takes what lies between the first "(" and the closing ")": for "f({})" that is 5 - 1 - 2
        // = 2 characters, "{}". The messages are JSON text inside this JSON and need a second
        // parse. Text that does not parse gives false and an empty array, not nullopt.
        const QJsonObject arg = QJsonDocument::fromJson(script.mid(open + 1, script.size() - open - 2).toUtf8()).object();
        return std::make_pair(arg.value("top").toBool(),
                              QJsonDocument::fromJson(arg.value("msg").toString().toUtf8()).array());
    }

    // Live and history renders stay in the order they were sent. The "(" in each prefix keeps out
    // functions whose names merely begin the same way.
    QStringList renders() const
    {
        QStringList out;
        for (const QString& s : sink.scripts)
            if (s.startsWith("renderMessage(") || s.startsWith("renderHistoryMessage("))
                out << s;
        return out;
    }

    FakeHost host;
    RecordingSink sink;
};

} // namespace velune::test
