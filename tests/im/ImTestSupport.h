#pragma once

#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "im/ByteStream.h"
#include "im/GKAPISchedule.h"
#include "im/GKSuperAPI.h"
#include "im/GKTcpClientManager.h"
#include "im/ImLoginSequence.h"
#include "im/api/RequestServiceTime.h"
#include "support/FakeClock.h"
#include "support/ImPeerScripts.h"
#include "support/LoopbackImPeer.h"
#include "support/TestUtil.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <map>
#include <memory>

// The IM singletons (TCP client, scheduler, upkeep, login sequence) live for the process. A
// case ends as a logout ends a session (ImLink), so the next one meets them as the next account
// would; the push receivers a case needs are the process's own (CasePush).

namespace velune::test {

// Counts one notification name on the main thread.
class NoteCounter {
public:
    explicit NoteCounter(const QString& name)
    {
        NotificationCenter::defaultCenter().addObserver(&m_owner, name, [this](const Notification&) { ++count; });
    }
    int count = 0;

private:
    QObject m_owner;
};

// What a completion or push receiver was called with.
struct Outcome {
    int calls = 0;
    QVariant result;
    std::optional<ImError> error;
    bool onMainThread = false;

    static std::shared_ptr<Outcome> make() { return std::make_shared<Outcome>(); }
};

inline GKSuperAPI::Completion recordInto(const std::shared_ptr<Outcome>& outcome)
{
    return [outcome](const QVariant& result, const std::optional<ImError>& error) {
        ++outcome->calls;
        outcome->result = result;
        outcome->error = error;
        outcome->onMainThread = MainQueue::isCurrent();
    };
}

// Services of the tests' own pushes, which no product push uses: the product's stay registered
// once a case made them, and a test object could not take their ids.
inline constexpr quint16 kSchedulerPushes = 0x7e10;
inline constexpr quint16 kTcpClientPushes = 0x7e11;

// The receiver of one push ids for the whole process: the scheduler keeps a registration for
// good, so a case borrows this one and finds it emptied. The body "bad" stands for one that
// does not parse (delivered as no result); any other arrives as its text.
class CasePush : public GKUnrequestSuperAPI {
public:
    static CasePush& forCase(int serviceId, int commandId)
    {
        static auto* pushes = new std::map<std::pair<int, int>, std::shared_ptr<CasePush>>;
        auto& push = (*pushes)[{serviceId, commandId}];
        if (!push) {
            push = std::make_shared<CasePush>(serviceId, commandId);
            push->m_registered = push->registerAPIInAPIScheduleReceiveData(
                [raw = push.get()](const QVariant& result, const std::optional<ImError>& error) {
                    raw->results.append(result);
                    raw->errors += error ? 1 : 0;
                    raw->offMainThread += MainQueue::isCurrent() ? 0 : 1;
                });
        }
        push->results.clear();
        push->errors = 0;
        push->offMainThread = 0;
        return *push;
    }

    CasePush(int serviceId, int commandId) : m_sid(serviceId), m_cid(commandId) {}
    int responseServiceID() const override { return m_sid; }
    int responseCommandID() const override { return m_cid; }
    QVariant unrequestAnalysis(const QByteArray& body) override
    {
        return body == "bad" ? QVariant() : QVariant(QString::fromUtf8(body));
    }
    bool registered() const { return m_registered; }

    QVariantList results;
    int errors = 0;
    int offMainThread = 0;

private:
    int m_sid, m_cid;
    bool m_registered = false;
};

// A stream whose writes accept what the test says and whose reads return what it feeds.
class ScriptedStream : public ByteStream {
public:
    void open() override { opened = true; }
    qint64 read(char* data, qint64 maxSize) override
    {
        if (failReads)
            return -1;
        const qint64 n = std::min<qint64>(maxSize, incoming.size());
        memcpy(data, incoming.constData(), size_t(n));
        incoming.remove(0, n);
        return n;
    }
    qint64 write(const char* data, qint64 size) override
    {
        qint64 n = size;
        if (!accept.empty()) {
            n = std::min(size, accept.front());
            accept.pop_front();
        }
        attempts.push_back(size);
        if (n < 0)
            return -1;
        written.append(data, n);
        return n;
    }
    void close() override { closed = true; }
    bool hasSpaceAvailable() const override { return roomy; }
    void fire(Event e) { emitEvent(e); }

    bool opened = false;
    bool closed = false;
    bool roomy = false; // says it can take a write before any space event
    bool failReads = false;
    QByteArray incoming;
    QByteArray written;
    std::deque<qint64> accept;   // bytes accepted by the next writes (-1: a failed write)
    std::vector<qint64> attempts; // sizes offered to write
};

// The shared client linked to a fresh loopback peer.
class ImLink {
public:
    ImLink()
    {
        GKClientState::shareInstance().resetForTesting();
        peer.listen();
    }
    // The link ends as a logout ends it: any login on it stops and the user is signed out, so
    // the shared sequence and upkeep meet the next case as they would meet the next account.
    ~ImLink()
    {
        ImLoginSequence::instance().cancel();
        GKClientState::shareInstance().setUserState(GKClientState::UserLoggedOut);
        GKTcpClientManager::instance().setStreamFactory({});
        // The notices of the closed link reach this case's observers, not the next case's.
        drainMainQueue();
    }

    bool connect(GKTcpClientManager::StreamFactory factory = {})
    {
        auto& client = GKTcpClientManager::instance();
        client.setStreamFactory(std::move(factory));
        client.connect(peer.host(), peer.port());
        return peer.waitForConnection(peer.connectionCount() + 1);
    }

    LoopbackImPeer peer;
};

// A push the client receives like any other, on ids no product code listens to. The peer's
// packets go through one scheduler queue and then the main queue in order, so once the marker's
// receiver has run and one more main-queue turn has passed, every packet sent before it has
// been handled, and what its handler posted to the main queue has run: the sentinel a test
// waits on to show that something did not happen.
class PushMarker : public GKUnrequestSuperAPI {
public:
    static bool pass(LoopbackImPeer& peer, int connection = 0, int timeoutMs = 20000)
    {
        static const auto marker = [] {
            auto m = std::make_shared<PushMarker>();
            m->registerAPIInAPIScheduleReceiveData([raw = m.get()](const QVariant& seen, const std::optional<ImError>&) {
                // One more turn, for the main-queue posts of the handlers before it.
                MainQueue::async([raw, seen] { raw->m_seen = seen.toULongLong(); });
            });
            return m;
        }();
        const quint64 token = ++marker->m_sent;
        peer.push(kServiceId, kCommandId, QByteArray::number(token), 0, connection);
        return waitUntil([&] { return marker->m_seen >= token; }, timeoutMs);
    }

    int responseServiceID() const override { return kServiceId; }
    int responseCommandID() const override { return kCommandId; }
    QVariant unrequestAnalysis(const QByteArray& body) override { return body.toULongLong(); }

private:
    static constexpr int kServiceId = 0x7e01;
    static constexpr int kCommandId = 0x7e01;
    quint64 m_sent = 0;
    quint64 m_seen = 0;
};

// A packet written by the client through the scheduler's queue and the link's thread, behind
// whatever the client queued before: when the peer has read it, every such earlier packet is in.
inline constexpr quint16 kClientMarkerService = 0x7e02;
inline bool passClientMarker(LoopbackImPeer& peer, int timeoutMs = 20000)
{
    const int seen = int(peer.received(kClientMarkerService, 1).size());
    GKAPISchedule::instance().sendData(ImPacket{kClientMarkerService, 1, 0, 0, {}, 0}.encode());
    return peer.waitForPacket(kClientMarkerService, 1, seen + 1, timeoutMs);
}
inline QList<ImPacket> receivedBesideMarkers(const LoopbackImPeer& peer)
{
    QList<ImPacket> out;
    for (const ImPacket& p : peer.received())
        if (p.serviceId != kClientMarkerService)
            out << p;
    return out;
}

// Asks the server for its clock and waits for the answer: replies and pushes reach the client
// in one ordered stream, so once it is handled, whatever the server sent before it has been.
inline bool serverRoundTrip(int timeoutMs = 20000)
{
    auto answered = std::make_shared<std::optional<bool>>();
    std::make_shared<RequestServiceTime>()->requestWithObject(
        QVariant(), [answered](const QVariant&, const std::optional<ImError>& error) { *answered = !error; });
    return waitUntil([&] { return answered->has_value(); }, timeoutMs) && **answered;
}

// Both ways over the link: the client has handled what the peer sent so far, and the peer has
// read what the client wrote meanwhile (a request of the client's own comes in after it).
inline bool settleLink(LoopbackImPeer& peer, int timeoutMs = 20000)
{
    if (!PushMarker::pass(peer, 0, timeoutMs))
        return false;
    const int asked = int(peer.received(3, 773).size());
    std::make_shared<RequestServiceTime>()->requestWithObject(QVariant());
    return peer.waitForPacket(3, 773, asked + 1, timeoutMs);
}

// The fake clock of a test process that runs IM sessions: the shared upkeep and time keeper
// keep their timers across sessions, so the clock must outlive them all.
inline FakeClock& sessionClock()
{
    static FakeClock* clock = new FakeClock;
    // A case's own FakeClock leaves the system clock installed when it ends.
    Clock::setInstance(clock);
    return *clock;
}

// A loopback IM server that knows one account, and the login sequence pointed at it; time is
// the session clock. The server's clock runs 100 s ahead.
class ImSession {
public:
    ImSession()
    {
        using namespace ImPeerScripts;
        answerLogins(peer, {account}, [this] { return serverSeconds(); });
        answerServerTime(peer, [this] { return serverSeconds(); });
        auto& login = ImLoginSequence::instance();
        login.setServer(peer.host(), peer.port());
        login.setCredentials({account.userName, account.password, account.token, QStringLiteral("MAC/1.0-1,imversion=1")});
    }

    quint32 serverSeconds() const { return quint32(clock.nowMs() / 1000 + 100); }
    quint64 userState() const { return GKClientState::shareInstance().userState(); }

    // A first IM login, waited for; false when it failed.
    bool login()
    {
        // Shared: an answer after the wait gave up finds it still there.
        auto result = std::make_shared<int>(0);
        ImLoginSequence::instance().loginWithIM([result](const MTUserEntityPtr&) { *result = 1; },
                                                [result](const QString&) { *result = -1; });
        return waitUntil([&] { return *result != 0; }) && *result == 1;
    }

    // Moves time in steps, letting the sockets work after each.
    void advance(qint64 ms, qint64 stepMs = 1000)
    {
        for (qint64 done = 0; done < ms;) {
            const qint64 step = std::min(stepMs, ms - done);
            clock.advance(step);
            done += step;
            drainMainQueue();
        }
    }

    FakeClock& clock = sessionClock();
    ImLink link;
    LoopbackImPeer& peer = link.peer;
    ImPeerScripts::Account account{1001, QStringLiteral("zhangsan"), QStringLiteral("secret"), QStringLiteral("tok-123"),
                                   QStringLiteral("张三")};
};

} // namespace velune::test
