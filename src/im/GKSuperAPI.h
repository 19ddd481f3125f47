#pragma once

#include "im/ImError.h"

#include <QByteArray>
#include <QVariant>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace velune {

// Base of every request to the IM server. A subclass states its ids and time-out, builds
// its packet and reads its reply; the scheduler files it, matches the reply and delivers the
// completion on the main queue. Requests are always held by std::shared_ptr.
class GKSuperAPI : public std::enable_shared_from_this<GKSuperAPI> {
public:
    // Receives (result or an invalid QVariant, error or none).
    using Completion = std::function<void(const QVariant& result, const std::optional<ImError>& error)>;

    virtual ~GKSuperAPI() = default;

    // Seconds after which the request fails with 1001; 0 or less: never.
    virtual int requestTimeOutTimeInterval() const = 0;
    virtual int requestServiceID() const = 0;
    virtual int responseServiceID() const = 0;
    virtual int requestCommendID() const = 0;
    // 0 for requests the server does not answer.
    virtual int responseCommendID() const = 0;
    // False for requests that have no reading operation (they expect no reply).
    virtual bool hasAnalysisReturnData() const { return true; }
    // Reads a reply body on the scheduler's queue; an invalid QVariant means no result.
    virtual QVariant analysisReturnData(const QByteArray& body) { Q_UNUSED(body); return {}; }
    // Turns the read result into what the completion gets, on the main queue, just before it
    // runs: for results that are main-thread objects, which the scheduler's queue must not touch.
    virtual QVariant resultOnMainQueue(const QVariant& parsed) { return parsed; }
    // The whole packet for the argument, or none when it cannot be built.
    virtual std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) = 0;

    // Only requests that can be answered are filed: those with a reading operation and a
    // reply command. The others are sent and forgotten.
    virtual bool expectsReply() const { return hasAnalysisReturnData() && responseCommendID() != 0; }

    // Sends with the next sequence number. With no network the completion runs at once, on
    // this thread, with 1004; otherwise exactly once on the main queue.
    void requestWithObject(const QVariant& object, Completion completion = {});
    // The same under a given sequence number (a resend); the counter is not touched.
    void requestWithObjectSendWithSeqNo(const QVariant& object, quint16 seqNo, Completion completion = {});

    quint16 seqNo() const;
    Completion completion() const;
    void setCompletion(Completion completion);

    // The header and body framed as one packet with this request's ids.
    QByteArray buildPacket(quint16 seqNo, const QByteArray& body, bool newHeader = false) const;

    // The shared sequence counter: the next request takes its value plus one.
    static quint16 currentSequenceNumber();

private:
    void send(const QVariant& object, quint16 seqNo, Completion completion);

    mutable std::mutex m_mutex;
    quint16 m_seqNo = 0;
    Completion m_completion;
};

// Base of every push from the IM server (a packet it sends unasked).
class GKUnrequestSuperAPI : public std::enable_shared_from_this<GKUnrequestSuperAPI> {
public:
    using ReceivedData = std::function<void(const QVariant& result, const std::optional<ImError>& error)>;

    virtual ~GKUnrequestSuperAPI() = default;

    virtual int responseServiceID() const = 0;
    virtual int responseCommandID() const = 0;
    // Reads a push body on the scheduler's queue; an invalid QVariant means no result.
    virtual QVariant unrequestAnalysis(const QByteArray& body) = 0;

    // Registers this object for its ids for the life of the process; false when another
    // object holds them (the receiver is then not stored). Deliveries run on the main queue.
    bool registerAPIInAPIScheduleReceiveData(ReceivedData receivedData);

    ReceivedData receivedData() const;

private:
    friend class GKAPISchedule;
    mutable std::mutex m_mutex;
    ReceivedData m_receivedData;
};

} // namespace velune
