/*
 * Runs the scheduler against a loopback peer and checks how requests, replies, time-outs and
 * pushes find each other. A request that expects a reply is filed under its ids and sequence
 * number, and the reply, the time-out or a failure takes it out again and completes it once.
 * Packets that match no waiting request go to the object registered for their ids. The scheduler,
 * the client and the sequence counter are shared by the whole process, so the tests measure from
 * the current state and look at the filed counts when they are done.
 */
#include "ImTestSupport.h"

#include "im/GKAPISchedule.h"
#include "im/ImTexts.h"
#include "im/api/GKHeartBeatAPI.h"
#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

using namespace velune;
using namespace velune::test;

namespace {

// A request with a reply: the argument is its body; the reply body is the result, and the
// body "bad" stands for one that does not parse.
class EchoApi : public GKSuperAPI {
public:
    EchoApi(int sid = 3, int cid = 777, int rsid = 3, int rcid = 778, int timeout = 5)
        : m_sid(sid), m_cid(cid), m_rsid(rsid), m_rcid(rcid), m_timeout(timeout) {}

    int requestTimeOutTimeInterval() const override { return m_timeout; }
    int requestServiceID() const override { return m_sid; }
    int responseServiceID() const override { return m_rsid; }
    int requestCommendID() const override { return m_cid; }
    int responseCommendID() const override { return m_rcid; }
    QVariant analysisReturnData(const QByteArray& body) override
    {
        // An invalid QVariant is how a body that does not parse is told; the completion still runs
        // with it.
        return body == "bad" ? QVariant() : QVariant(QString::fromUtf8(body));
    }
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override
    {
        // Lets a test fail the request after it was started, at the point where its bytes are
        // made.
        if (object.toString() == QLatin1String("unbuildable"))
            return std::nullopt;
        return buildPacket(seqNo, object.toByteArray());
    }

private:
    int m_sid, m_cid, m_rsid, m_rcid, m_timeout;
};

class SchedulerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(link.connect()); }

    // The request as the peer received it.
    ImPacket requestAt(quint16 sid, quint16 cid, int index = 0)
    {
        // Waits for index + 1 packets, since index counts from 0. If they do not come, the test is
        // marked failed and an empty packet is returned, so that no caller reads past the end of
        // the list.
        EXPECT_TRUE(peer.waitForPacket(sid, cid, index + 1));
        const auto got = peer.received(sid, cid);
        return got.size() > index ? got[index] : ImPacket{};
    }

    ImLink link;
    // Bound to a part of link, so link has to be declared first.
    LoopbackImPeer& peer = link.peer;
    GKAPISchedule& schedule = GKAPISchedule::instance();
};

bool waitForCalls(const std::shared_ptr<Outcome>& o, int calls = 1)
{
    // Stops at the first moment the count is reached, so a surplus call goes unseen here. Tests
    // that need exactly one call drain the main queue afterwards and compare the count.
    return waitUntil([&] { return o->calls >= calls; });
}

} // namespace

// The counter is the process's: it goes on from wherever the requests before left it.
TEST_F(SchedulerTest, SequenceNumbersCountUpAndWrapAfter65535)
{
    // Read before the request, because starting one moves the counter on. The cast below covers a
    // start at 65535, where the next number is 0.
    const quint16 before = GKSuperAPI::currentSequenceNumber();
    std::make_shared<GKHeartBeatAPI>()->requestWithObject({});
    const ImPacket first = requestAt(7, 1793);
    EXPECT_EQ(first.seqNo, quint16(before + 1));
    EXPECT_TRUE(first.body.isEmpty()); // a bare 16-byte header

    // Without a link the tens of thousands of heartbeats below do not reach the peer, whose list
    // of received packets is counted further down.
    GKTcpClientManager::instance().disconnect();
    while (GKSuperAPI::currentSequenceNumber() != 65535)
        std::make_shared<GKHeartBeatAPI>()->requestWithObject({});
    // The empty block returns only when the queue has worked off the heartbeats. Connecting
    // earlier would let the last of them out on the new link, and requestAt would find one of
    // those first.
    schedule.apiScheduleQueue().sync([] {}); // all handed to the client, which had no link
    EXPECT_EQ(GKSuperAPI::currentSequenceNumber(), 65535);
    ASSERT_TRUE(link.connect());
    peer.clearReceived();

    std::make_shared<GKHeartBeatAPI>()->requestWithObject({}); // the 65,536th
    EXPECT_EQ(requestAt(7, 1793).seqNo, 0);
    // Requests that expect no reply are never filed, so the same number goes out every time.
    std::make_shared<GKHeartBeatAPI>()->requestWithObjectSendWithSeqNo({}, 0);
    std::make_shared<GKHeartBeatAPI>()->requestWithObjectSendWithSeqNo({}, 0);
    // Index 2 is the third packet since the list was cleared: the one that wrapped, then the two
    // sent with an explicit 0.
    EXPECT_EQ(requestAt(7, 1793, 2).seqNo, 0);
    // A number given by the caller leaves the shared counter alone.
    EXPECT_EQ(GKSuperAPI::currentSequenceNumber(), 0);
    EXPECT_EQ(schedule.filedRequestCount(), 0);
}

TEST_F(SchedulerTest, ReplyMatchesByServiceCommandAndSequenceNumber)
{
    // Three near misses go out ahead of the true reply, each wrong in just one of sequence number,
    // command and service. If one of them were matched, the outcome would hold its "wrong" text,
    // as it would be the first to arrive.
    peer.onRequest(3, 777, [](LoopbackImPeer& p, const ImPacket& request) {
        ImPacket wrongSeq{3, 778, quint16(request.seqNo + 1), 0, "wrong seq"};
        ImPacket wrongCommand{3, 779, request.seqNo, 0, "wrong command"};
        ImPacket wrongService{4, 778, request.seqNo, 0, "wrong service"};
        p.send(wrongSeq);
        p.send(wrongCommand);
        p.send(wrongService);
        p.reply(request, 3, 778, "answer:" + request.body);
    });
    auto outcome = Outcome::make();
    auto api = std::make_shared<EchoApi>();
    // Started off the main thread; the completion still runs on it.
    std::thread([&] { api->requestWithObject(QByteArray("ping"), recordInto(outcome)); }).join();

    ASSERT_TRUE(waitForCalls(outcome));
    EXPECT_EQ(outcome->result.toString(), QStringLiteral("answer:ping"));
    EXPECT_FALSE(outcome->error);
    EXPECT_TRUE(outcome->onMainThread);
    // The object keeps the number it was sent with, which is how a caller can tie a reply or an
    // error to its request.
    EXPECT_EQ(requestAt(3, 777).seqNo, api->seqNo());
    // Runs whatever is still queued for the main thread, so a second completion would show up in
    // the count.
    drainMainQueue();
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_EQ(schedule.filedRequestCount(), 0);
    EXPECT_EQ(schedule.filedResponseCount(), 0);
}

// Filing a request takes the maps for a moment: a request made on the main thread does not
// wait behind what the schedule queue is busy with (a long body, a burst of packets).
TEST_F(SchedulerTest, ARequestMadeOnTheMainThreadDoesNotWaitForTheScheduleQueue)
{
    peer.onRequest(3, 777, [](LoopbackImPeer& p, const ImPacket& request) { p.reply(request, 3, 778, "answer"); });
    std::promise<void> release;
    auto outwaited = std::make_shared<std::atomic<bool>>(false);
    // Keeps the schedule queue occupied until the promise is set, for 5 seconds at most. A request
    // that waited for this queue would hold up set_value below, the wait would run out, and the
    // flag would turn true. The limit turns a hang into a failed expectation.
    schedule.apiScheduleQueue().async([until = release.get_future().share(), outwaited] {
        *outwaited = until.wait_for(std::chrono::seconds(5)) == std::future_status::timeout;
    });
    auto outcome = Outcome::make();
    std::make_shared<EchoApi>()->requestWithObject(QByteArray("ping"), recordInto(outcome));
    // Has to come after the request call has returned; released any earlier, the queue would be
    // free and the test would prove nothing.
    release.set_value();
    ASSERT_TRUE(waitForCalls(outcome));
    EXPECT_FALSE(*outwaited) << "the request waited for the schedule queue";
    EXPECT_EQ(outcome->result.toString(), QStringLiteral("answer"));
    EXPECT_FALSE(outcome->error);
    EXPECT_EQ(schedule.filedRequestCount(), 0);
}

TEST_F(SchedulerTest, ReplyOrTimeOutWhicheverComesFirst)
{
    struct Case {
        const char* name;
        int replyDelayMs;
        bool timesOut;
    };
    // The two delays lie 100 ms either side of the 5 second time-out that EchoApi has by default.
    const Case cases[] = {{"reply at 4.9 s", 4900, false}, {"reply at 5.1 s", 5100, true}};
    auto& marker = CasePush::forCase(9, 9);
    ASSERT_TRUE(marker.registered());
    for (const auto& c : cases) {
        // Made anew for each case and before the request, so that the time-out is counted on this
        // clock.
        FakeClock clock;
        peer.replyTo(3, 777, 3, 778, "late or not");
        peer.setReplyDelayMs(c.replyDelayMs);
        auto outcome = Outcome::make();
        auto api = std::make_shared<EchoApi>();
        api->requestWithObject(QByteArray("x"), recordInto(outcome));
        // The request must be at the peer before the clock moves, or the reply delay would start
        // too late.
        requestAt(3, 777);
        // Otherwise the second case would find the first one's packet at index 0 and not wait for
        // its own.
        peer.clearReceived();

        // One millisecond short of the time-out. The reply due at 4900 is out by now, while the
        // one due at 5100 is not and the request must still be waiting; the single step to 5000
        // then ends it.
        clock.advance(4999);
        drainMainQueue();
        if (c.timesOut) {
            EXPECT_EQ(outcome->calls, 0) << c.name;
            clock.advance(1);
            ASSERT_TRUE(waitForCalls(outcome)) << c.name;
            ASSERT_TRUE(outcome->error) << c.name;
            EXPECT_EQ(outcome->error->code, 1001) << c.name;
            EXPECT_EQ(outcome->error->domain, QStringLiteral("请求超时")) << c.name;
            EXPECT_EQ(outcome->error->userInfo.value(QStringLiteral("seqNo")).toInt(), api->seqNo()) << c.name;
            EXPECT_FALSE(outcome->result.isValid()) << c.name;
        } else {
            ASSERT_TRUE(waitForCalls(outcome)) << c.name;
            EXPECT_EQ(outcome->result.toString(), QStringLiteral("late or not")) << c.name;
        }
        EXPECT_TRUE(outcome->onMainThread) << c.name;
        // Whatever comes second finds nothing: the late reply is dropped, the time-out is idle.
        clock.advance(1000);
        // A push sent after the late reply is delivered after it would have been.
        const int seen = marker.results.size();
        // The marker takes the same way as the late reply, so once it has arrived a wrongly
        // delivered reply would have been counted too.
        peer.push(9, 9, "marker");
        ASSERT_TRUE(waitUntil([&] { return marker.results.size() > seen; })) << c.name;
        EXPECT_EQ(outcome->calls, 1) << c.name;
        EXPECT_EQ(schedule.filedRequestCount(), 0) << c.name;
    }
}

TEST_F(SchedulerTest, NoNetworkFailsAtOnceOnTheCallersThread)
{
    GKClientState::shareInstance().setNetworkState(GKClientState::NetworkNone);
    const quint16 before = GKSuperAPI::currentSequenceNumber();
    auto outcome = Outcome::make();
    std::thread::id calledOn;
    std::thread::id worker;
    std::thread([&] {
        worker = std::this_thread::get_id();
        // Capturing by reference is enough because the completion runs inside this call, while the
        // locals are still there.
        std::make_shared<EchoApi>()->requestWithObject(QByteArray("x"), [&](const QVariant& r, const std::optional<ImError>& e) {
            recordInto(outcome)(r, e);
            calledOn = std::this_thread::get_id();
        });
        EXPECT_EQ(outcome->calls, 1); // before the start call returned
    }).join();
    EXPECT_EQ(calledOn, worker);
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->code, 1004);
    EXPECT_EQ(outcome->error->domain, QStringLiteral("网络断开"));
    EXPECT_TRUE(outcome->error->userInfo.isEmpty());
    // The refusal comes before a sequence number is taken, so the counter has not moved.
    EXPECT_EQ(GKSuperAPI::currentSequenceNumber(), before);
    // A request without a reply is held back as well; the marker has to pass before the empty list
    // means anything.
    std::make_shared<GKHeartBeatAPI>()->requestWithObject({});
    ASSERT_TRUE(passClientMarker(peer));
    drainMainQueue();
    EXPECT_TRUE(receivedBesideMarkers(peer).isEmpty());
    EXPECT_EQ(schedule.filedRequestCount(), 0);
}

TEST_F(SchedulerTest, PushesReachTheirRegisteredObjectInOrder)
{
    // The first object for a pair of ids keeps them for the process; a second one is refused.
    auto& first = CasePush::forCase(kSchedulerPushes, 1);
    auto& other = CasePush::forCase(kSchedulerPushes, 2);
    ASSERT_TRUE(first.registered());
    ASSERT_TRUE(other.registered());
    auto second = std::make_shared<CasePush>(kSchedulerPushes, 1);
    auto secondCalls = std::make_shared<int>(0);
    // The return value is the only sign of the refusal: the second callback stays silent and the
    // first keeps getting the pushes.
    EXPECT_FALSE(second->registerAPIInAPIScheduleReceiveData([secondCalls](const QVariant&, const std::optional<ImError>&) { ++*secondCalls; }));

    peer.push(kSchedulerPushes, 1, "a");
    peer.push(kSchedulerPushes, 2, "elsewhere");
    peer.push(kSchedulerPushes, 1, "bad"); // does not parse: delivered as no result
    // Pushes are matched by service and command alone, so the number 4321 makes no difference.
    peer.push(kSchedulerPushes, 1, "c", 4321);
    peer.push(kSchedulerPushes, 3, "nobody's");
    ASSERT_TRUE(waitUntil([&] { return first.results.size() == 3; }));
    drainMainQueue();
    // The unparseable push keeps its place as an invalid value between its neighbours, and it does
    // not count as an error.
    EXPECT_EQ(first.results, (QVariantList{QStringLiteral("a"), QVariant(), QStringLiteral("c")}));
    EXPECT_EQ(*secondCalls, 0);
    EXPECT_EQ(other.results, QVariantList{QStringLiteral("elsewhere")});
    EXPECT_EQ(first.errors + other.errors, 0);
    EXPECT_EQ(first.offMainThread + other.offMainThread, 0);
}

TEST_F(SchedulerTest, WaitingRequestWinsOverAPushOfTheSameIds)
{
    auto& push = CasePush::forCase(kSchedulerPushes, 4);
    ASSERT_TRUE(push.registered());
    auto outcome = Outcome::make();
    // Request ids, reply ids and push ids are all the same here, which leaves only the sequence
    // number to tell a reply from a push.
    auto api = std::make_shared<EchoApi>(kSchedulerPushes, 4, kSchedulerPushes, 4, 0);
    api->requestWithObject(QByteArray("cmd"), recordInto(outcome));
    const ImPacket request = requestAt(kSchedulerPushes, 4);

    // With request number n, the packet n + 1 matches nothing that waits and goes to the push
    // object. The reply with n completes the request and unfiles it, so the last packet, again
    // with n, is a push once more.
    peer.push(kSchedulerPushes, 4, "push", quint16(request.seqNo + 1));
    peer.reply(request, kSchedulerPushes, 4, "reply");
    peer.push(kSchedulerPushes, 4, "push again", request.seqNo); // the request is answered already
    ASSERT_TRUE(waitUntil([&] { return push.results.size() == 2 && outcome->calls == 1; }));
    EXPECT_EQ(outcome->result.toString(), QStringLiteral("reply"));
    EXPECT_EQ(push.results, (QVariantList{QStringLiteral("push"), QStringLiteral("push again")}));
}

TEST_F(SchedulerTest, UnparseableReplyCompletesWithNeitherResultNorError)
{
    peer.replyTo(3, 777, 3, 778, "bad");
    auto outcome = Outcome::make();
    std::make_shared<EchoApi>()->requestWithObject(QByteArray("x"), recordInto(outcome));
    ASSERT_TRUE(waitForCalls(outcome));
    // Neither side is set, so a caller has to check the result even when there is no error.
    EXPECT_FALSE(outcome->result.isValid());
    EXPECT_FALSE(outcome->error);
}

TEST_F(SchedulerTest, TakenKeysRefuseTheNewcomerWithAnErrorOnce)
{
    struct Case {
        const char* name;
        int cid, rcid; // of the second request; the first is 3/777 -> 3/778
    };
    // With the shared number 500 the first case collides on 3/777/500. In the second the request
    // key 3/780/500 is free and only the reply key 3/778/500 is taken, which must be enough to
    // refuse it.
    const Case cases[] = {{"same request key", 777, 778}, {"same reply key only", 780, 778}};
    for (const auto& c : cases) {
        peer.clearReceived();
        // Leaves the first request unanswered, so it still holds its keys when the second one
        // starts.
        peer.dropRequests(3, 777, 1);
        peer.replyTo(3, c.cid, 3, c.rcid, "to the second"); // never asked: it is refused
        auto waiting = Outcome::make();
        auto newcomer = Outcome::make();
        auto first = std::make_shared<EchoApi>(3, 777, 3, 778, 0);
        first->requestWithObjectSendWithSeqNo(QByteArray("first"), 500, recordInto(waiting));
        std::make_shared<EchoApi>(3, c.cid, 3, c.rcid, 0)
            ->requestWithObjectSendWithSeqNo(QByteArray("second"), 500, recordInto(newcomer));

        ASSERT_TRUE(waitForCalls(newcomer)) << c.name;
        ASSERT_TRUE(newcomer->error) << c.name;
        EXPECT_EQ(newcomer->error->code, 1002) << c.name;
        EXPECT_TRUE(newcomer->onMainThread) << c.name;
        // Filed both or neither: the first request keeps its keys and still gets its reply.
        EXPECT_EQ(schedule.filedRequestCount(), 1) << c.name;
        EXPECT_EQ(schedule.filedResponseCount(), 1) << c.name;
        // Answered by hand from the packet the peer kept, which carries the number 500 the first
        // request is filed under.
        peer.reply(requestAt(3, 777), 3, 778, "to the first");
        ASSERT_TRUE(waitForCalls(waiting)) << c.name;
        EXPECT_EQ(waiting->result.toString(), QStringLiteral("to the first")) << c.name;
        drainMainQueue();
        EXPECT_EQ(newcomer->calls, 1) << c.name;
        // One packet in total, the first request's. With 777 both requests share one list, so it
        // must not be added twice; with 780 the sum is 1 + 0.
        EXPECT_EQ(peer.received(3, 777).size() + (c.cid == 777 ? 0 : peer.received(3, c.cid).size()), 1) << c.name;
        // Takes the unused answer away again, so that it cannot serve a later request with these
        // ids.
        peer.clearScript(3, c.cid);
    }
}

TEST_F(SchedulerTest, PacketThatCannotBeBuiltCompletesOnceAndUnfiles)
{
    FakeClock clock;
    auto outcome = Outcome::make();
    // The request is filed before its bytes are made, so the failure has to take it out again and
    // not only report it.
    std::make_shared<EchoApi>()->requestWithObject(QStringLiteral("unbuildable"), recordInto(outcome));
    ASSERT_TRUE(waitForCalls(outcome));
    ASSERT_TRUE(outcome->error);
    EXPECT_EQ(outcome->error->code, 1003);
    EXPECT_TRUE(outcome->onMainThread);
    EXPECT_EQ(schedule.filedRequestCount(), 0);
    // Well past the default 5 seconds, so a time-out left behind would complete the request a
    // second time.
    clock.advance(10'000); // its time-out finds nothing
    ASSERT_TRUE(passClientMarker(peer)); // the time-out's turn on the scheduler's queue is over
    drainMainQueue();
    EXPECT_EQ(outcome->calls, 1);
    EXPECT_TRUE(receivedBesideMarkers(peer).isEmpty());
}

TEST_F(SchedulerTest, RequestsThatExpectNoReplyAreNeverFiled)
{
    struct Case {
        const char* name;
        std::shared_ptr<GKSuperAPI> api;
    };
    // Two ways to expect no reply: a class made for it, and reply ids of 0/0 on an otherwise
    // ordinary request.
    const Case cases[] = {
        {"heartbeat", std::make_shared<GKHeartBeatAPI>()},
        {"reading operation but reply ids 0/0", std::make_shared<EchoApi>(3, 783, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        auto outcome = Outcome::make();
        c.api->requestWithObject({}, recordInto(outcome));
        EXPECT_TRUE(peer.waitForPacket(quint16(c.api->requestServiceID()), quint16(c.api->requestCommendID()))) << c.name;
        EXPECT_EQ(schedule.filedRequestCount(), 0) << c.name;
        EXPECT_EQ(schedule.filedResponseCount(), 0) << c.name;
        // With nothing filed there is nothing to complete, so a callback passed to such a request
        // is not called.
        EXPECT_EQ(outcome->calls, 0) << c.name;
    }
}
