#pragma once

// Helpers for testing request and push classes against the loopback peer without a login.

#include "ImTestSupport.h"

#include "im/GKAPISchedule.h"

#include <gtest/gtest.h>

#include <QList>

#include <memory>

namespace velune::test {

// Bytes from a hex text; blanks between the digits are skipped.
inline QByteArray hex(const char* text)
{
    return QByteArray::fromHex(QByteArray(text));
}

inline QString hexOf(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes.toHex(' ').toUpper());
}

// The link to a fresh peer, and one request/reply round trip at a time.
class RequestTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(link.connect()); }

    struct Exchange {
        ImPacket request;
        std::shared_ptr<Outcome> outcome = Outcome::make();
    };

    // Sends the request; when a reply body is given the peer answers it under the request's
    // reply ids and the call waits for the completion.
    Exchange exchange(const std::shared_ptr<GKSuperAPI>& api, const QVariant& argument,
                      const std::optional<QByteArray>& replyBody = std::nullopt)
    {
        const auto sid = quint16(api->requestServiceID());
        const auto cid = quint16(api->requestCommendID());
        Exchange ex;
        if (replyBody) {
            const auto rsid = quint16(api->responseServiceID());
            const auto rcid = quint16(api->responseCommendID());
            const QByteArray body = *replyBody;
            peer.onRequest(sid, cid, [rsid, rcid, body](LoopbackImPeer& p, const ImPacket& request) {
                p.reply(request, rsid, rcid, body);
            });
        } else {
            peer.clearScript(sid, cid);
        }
        const int before = peer.received(sid, cid).size();
        api->requestWithObject(argument, recordInto(ex.outcome));
        EXPECT_TRUE(peer.waitForPacket(sid, cid, before + 1));
        const auto got = peer.received(sid, cid);
        if (got.size() > before)
            ex.request = got.at(before);
        if (replyBody) {
            EXPECT_TRUE(waitUntil([&] { return ex.outcome->calls > 0; }));
            EXPECT_FALSE(ex.outcome->error);
        }
        return ex;
    }

    ImLink link;
    LoopbackImPeer& peer = link.peer;
    GKAPISchedule& schedule = GKAPISchedule::instance();
};

// A push class registered once per process (the scheduler keeps registrations for good);
// each case that asks for it finds it empty.
template <class Push>
class PushLog {
public:
    static PushLog& forCase()
    {
        static PushLog* log = new PushLog;
        log->m_results->clear();
        return *log;
    }
    bool registered() const { return m_registered; }
    QVariantList& results() { return *m_results; }
    bool waitFor(int count) { return waitUntil([&] { return m_results->size() >= count; }); }

private:
    PushLog()
    {
        auto results = m_results;
        m_registered = m_push->registerAPIInAPIScheduleReceiveData(
            [results](const QVariant& result, const std::optional<ImError>&) { results->append(result); });
    }
    std::shared_ptr<Push> m_push = std::make_shared<Push>();
    std::shared_ptr<QVariantList> m_results = std::make_shared<QVariantList>();
    bool m_registered = false;
};

} // namespace velune::test
