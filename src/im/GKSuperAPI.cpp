/*
 * Turns a request object into a framed packet and hands it to the scheduler, which later delivers
 * the completion. Both public entry points refuse at once without a network and otherwise meet in
 * send, which files the request, registers its time-out, builds the packet and passes it on, in
 * that order. The mutex of each object guards its sequence number and completion, because the
 * scheduler's queue reads them too.
 */
#include "im/GKSuperAPI.h"

#include "core/GKClientState.h"
#include "im/DataOutputStream.h"
#include "im/GKAPISchedule.h"

#include <atomic>

namespace velune {

namespace {
// Holds the last number given out: the first request gets 1, and after 65535 comes 0.
std::atomic<quint16> g_sequence{0};
} // namespace

quint16 GKSuperAPI::currentSequenceNumber()
{
    return g_sequence.load();
}

quint16 GKSuperAPI::seqNo() const
{
    std::lock_guard lock(m_mutex);
    return m_seqNo;
}

GKSuperAPI::Completion GKSuperAPI::completion() const
{
    // Returns a copy, so the caller can run it without holding the lock.
    std::lock_guard lock(m_mutex);
    return m_completion;
}

void GKSuperAPI::setCompletion(Completion completion)
{
    std::lock_guard lock(m_mutex);
    m_completion = std::move(completion);
}

QByteArray GKSuperAPI::buildPacket(quint16 seqNo, const QByteArray& body, bool newHeader) const
{
    DataOutputStream out;
    out.writeInt(0);
    // Ids are cut to 16 bits here, so one above 32767 would change its value.
    const auto sid = static_cast<qint16>(requestServiceID());
    const auto cid = static_cast<qint16>(requestCommendID());
    if (newHeader)
        out.writeTcpProtocolNewHeader(sid, cid, seqNo);
    else
        out.writeTcpProtocolHeader(sid, cid, seqNo);
    out.directWriteBytes(body);
    out.writeDataCount();
    return out.toByteArray();
}

void GKSuperAPI::requestWithObject(const QVariant& object, Completion completion)
{
    if (GKClientState::shareInstance().networkState() == GKClientState::NetworkNone) {
        if (completion)
            completion(QVariant(), ImError::networkDown());
        return;
    }
    // One atomic step: requests start on several threads.
    const quint16 seq = static_cast<quint16>(g_sequence.fetch_add(1) + 1);
    send(object, seq, std::move(completion));
}

void GKSuperAPI::requestWithObjectSendWithSeqNo(const QVariant& object, quint16 seqNo, Completion completion)
{
    if (GKClientState::shareInstance().networkState() == GKClientState::NetworkNone) {
        if (completion)
            completion(QVariant(), ImError::networkDown());
        return;
    }
    send(object, seqNo, std::move(completion));
}

void GKSuperAPI::send(const QVariant& object, quint16 seq, Completion completion)
{
    auto self = shared_from_this();
    auto& schedule = GKAPISchedule::instance();
    {
        // The lock ends before the scheduler is called: it may ask for seqNo() or completion(),
        // which take this same non-recursive mutex.
        std::lock_guard lock(m_mutex);
        m_seqNo = seq;
        // Stored before filing, so the scheduler's queue sees it.
        m_completion = std::move(completion);
    }
    // Filed before anything is sent, so that even a very quick reply finds its request.
    if (!schedule.registerApi(self)) {
        schedule.completeRefused(self);
        return;
    }
    if (expectsReply() && requestTimeOutTimeInterval() > 0)
        schedule.registerTimeoutApi(self);
    std::optional<QByteArray> packet = packageRequestObject(object, seq);
    if (!packet) {
        schedule.completeNotBuilt(self);
        return;
    }
    schedule.sendData(*packet);
}

bool GKUnrequestSuperAPI::registerAPIInAPIScheduleReceiveData(ReceivedData receivedData)
{
    return GKAPISchedule::instance().registerUnrequestAPI(shared_from_this(), std::move(receivedData));
}

GKUnrequestSuperAPI::ReceivedData GKUnrequestSuperAPI::receivedData() const
{
    std::lock_guard lock(m_mutex);
    return m_receivedData;
}

} // namespace velune
