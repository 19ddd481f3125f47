// A double of the IM bus joining assistance controllers in one process: each side has its own
// user id, users, chat panes, prompts and recording sharing and viewing sides. Commands are
// queued as the IM server would carry them and delivered through the real command dispatcher
// on flush().
#pragma once

#include "im/requests/P2PRequests.h"
#include "model/MTUserEntity.h"
#include "remote/assist/VLVncXpcClientManage.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <memory>

namespace velune::assist::test {

// One command on its way between two user ids. id() reads the command number back out of the JSON
// text, and gives 0 when the text is not a JSON object or has no such number.
struct SentCommand {
    QString from, to, text;
    qint64 id() const { return QJsonDocument::fromJson(text.toUtf8()).object().value("cmd_id").toInteger(); }
};

class AssistBus;

// Writes each call into a list that the Side owns. The viewer's recorder gets the same list, so a
// test can check the order of sharing and viewing calls together.
class RecordingSharing : public SharingSide {
public:
    explicit RecordingSharing(QStringList& calls) : m_calls(calls) {}
    void startVncXPCService() override { m_calls << "share"; }
    void userCancelVncService() override { m_calls << "stop sharing"; }
    void stopProxyTask() override { m_calls << "stop tunnel"; }

private:
    QStringList& m_calls;
};

class RecordingViewer : public ViewerSide {
public:
    explicit RecordingViewer(QStringList& calls) : m_calls(calls) {}
    void startRemoteView() override { m_calls << "view"; }
    void closeRemoteView() override { m_calls << "close view"; }
    // Leaves no trace in the list, so tests that compare the whole list do not have to expect this
    // call.
    void forgetRemoteView() override {}

private:
    QStringList& m_calls;
};

// A question the controller asked, kept until a test calls done with the number of a response.
// Until then the user counts as not having answered.
struct Prompt {
    QString title, text;
    QStringList buttons;
    std::function<void(int)> done;
};

// One client: the host its controller calls into. Commands go out to the bus, and everything the
// user would see is stored in plain members for the tests to read.
class Side : public AssistanceHost {
public:
    Side(AssistBus& bus, QString id) : m_bus(bus), id(std::move(id)), controller(*this)
    {
        controller.setSharing(std::make_unique<RecordingSharing>(calls));
        controller.setViewer(std::make_unique<RecordingViewer>(calls));
    }

    QString ownId() const override { return id; }
    void sendCommand(const QString& from, const QString& to, const QString& text) override;
    // An id that was not introduced with know() gives a default-constructed pointer, which is how
    // a stranger looks to the controller.
    MTUserEntityPtr userByImId(const QString& imId) const override { return users.value(imId); }
    void activateChat(const QString& peerId, const MTUserEntityPtr&) override
    {
        // Recorded twice: activated holds the peers alone, while calls shows where the activation
        // falls among sharing and viewing.
        activated << peerId;
        calls << "activate " + peerId;
    }
    QString currentChatId() const override { return frontChat; }
    bool hasPane(const QString& peerId) const override { return panes.contains(peerId); }
    void redrawBar(const QString& peerId) override
    {
        // What the bar would show: the state, when this pane is the peer's.
        bars[peerId] = controller.controlModel().fromid == peerId ? int(controller.controlModel().controlType) : -1;
    }
    void addNotice(const QString& peerId, const QString& text) override { notices[peerId] << text; }
    void prompt(const QString& title, const QString& text, const QStringList& buttons,
                std::function<void(int)> done) override
    {
        prompts.push_back({title, text, buttons, std::move(done)});
    }

    void know(const QString& imId, const QString& realName, const QString& remark = QString())
    {
        auto user = MTUserEntity::create();
        user->setID(imId);
        user->setRealName(realName);
        user->setRemarkName(remark);
        users.insert(imId, user);
    }
    // As the tests use the values: 0 idle, 1 invitation sent, 2 request sent, 3 invitation
    // received, 4 request received, 5 session running.
    quint64 state() const { return controller.controlModel().controlType; }
    // 2 on the side that shares its screen, 1 on the side that views, 0 without a session. An
    // inviter has 2, and so does the receiver of a request.
    qint32 role() const { return controller.controlModel().inviteType; }
    QString peer() const { return controller.controlModel().fromid; }

    AssistBus& m_bus;
    QString id;
    QMap<QString, MTUserEntityPtr> users;
    // Empty unless a test sets it, so by default no peer's chat is in front and questions arrive
    // as prompts.
    QString frontChat;
    QStringList panes;
    QMap<QString, QStringList> notices;
    QMap<QString, int> bars;
    std::deque<Prompt> prompts;
    QStringList activated;
    QStringList calls;
    // Declared last so that it is built after, and destroyed before, the members its host
    // callbacks and both recorders write to.
    VLVncXpcClientManage controller;
};

// Holds the sides and two records of the traffic: queue is emptied by delivery, while sent keeps
// what the sides sent until a test clears it.
class AssistBus {
public:
    // Each side lives behind its own pointer, so the returned reference stays valid as others are
    // added. Adding an id a second time destroys the earlier side.
    Side& add(const QString& id)
    {
        sides[id] = std::make_unique<Side>(*this, id);
        return *sides[id];
    }
    // Delivers every queued command, including those sent while delivering.
    void flush()
    {
        while (!queue.empty()) {
            // Copied before it is popped, because delivery may make a side send, which pushes onto
            // this same queue.
            const SentCommand c = queue.front();
            queue.pop_front();
            deliver(c);
        }
    }
    // A command as a client of another build (or a hostile one) would send it.
    void inject(const QString& from, const QString& to, qint32 commandId, const QString& content = QString())
    {
        // Goes into the queue but not into sent, so sentIds() reports only what the controllers
        // sent themselves.
        queue.push_back({from, to, GKSendP2PCmdAPI::contentFor(4, commandId, content)});
    }
    QList<qint64> sentIds(const QString& from) const
    {
        QList<qint64> out;
        for (const SentCommand& c : sent)
            if (c.from == from)
                out << c.id();
        return out;
    }

    void deliver(const SentCommand& c)
    {
        // A command to an id without a side is dropped, as for a user who is not there.
        const auto it = sides.find(c.to);
        if (it == sides.end())
            return;
        Side& to = *it->second;
        P2PCommandDispatcher dispatcher;
        // The receiver's own controller decides whether the sender is known, so the same command
        // can be heard by one side and ignored by another.
        dispatcher.isAssistancePeer = [&to](const QString& from) { return to.controller.isKnownSender(from); };
        // The ids travel as numbers, so a side's id must be decimal digits such as "1001"; other
        // text would become 0.
        const P2PCommand classified = dispatcher.classify(
            QVariantMap{{"msgdata", c.text}, {"fromid", c.from.toUInt()}, {"toid", c.to.toUInt()}}, to.id);
        if (classified.kind == P2PCommand::Assistance)
            to.controller.remoteControlInteraction(classified.command);
    }

    std::map<QString, std::unique_ptr<Side>> sides;
    std::deque<SentCommand> queue;
    QList<SentCommand> sent;
};

// Defined down here because it needs the complete AssistBus. The command is only queued, so the
// sender finishes its own step before the receiver reacts.
inline void Side::sendCommand(const QString& from, const QString& to, const QString& text)
{
    m_bus.sent.append({from, to, text});
    m_bus.queue.push_back({from, to, text});
}

} // namespace velune::assist::test
