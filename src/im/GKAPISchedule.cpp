/*
 * Pairs replies with the requests that wait for them. A request is entered in two maps, by request
 * key and by reply key, and leaves both when its reply, its time-out or a failed build completes
 * it. Those three run on the schedule queue and pass their outcome to the main queue through
 * deliver(). The time-out and the failed build first ask isFiled() whether the request is still
 * waiting, so a request has to be filed before its time-out can act on it.
 */
#include "im/GKAPISchedule.h"

#include <QThread>

#include "core/MainQueue.h"
#include "im/ImTexts.h"

namespace velune {

GKAPISchedule& GKAPISchedule::instance()
{
    // Allocated once and not deleted, so blocks that captured this can still use it while the
    // process shuts down.
    static GKAPISchedule* schedule = new GKAPISchedule;
    return *schedule;
}

GKAPISchedule::GKAPISchedule()
    : m_apiScheduleQueue(ImTexts::kApiScheduleQueue), m_apiTimeoutQueue(ImTexts::kApiTimeoutQueue)
{
}

QString GKAPISchedule::requestKey(int serviceId, int commandId, int seqNo)
{
    // Service 1, command 3 and sequence 7 give "1-3-7".
    return QStringLiteral("%1-%2-%3").arg(serviceId).arg(commandId).arg(seqNo);
}

QString GKAPISchedule::responseKey(int serviceId, int commandId, int seqNo)
{
    return QStringLiteral("response_%1-%2-%3").arg(serviceId).arg(commandId).arg(seqNo);
}

QString GKAPISchedule::unrequestKey(int serviceId, int commandId)
{
    // A push answers no request, so its key has no sequence number.
    return QStringLiteral("%1-%2").arg(serviceId).arg(commandId);
}

bool GKAPISchedule::registerApi(const std::shared_ptr<GKSuperAPI>& api)
{
    if (!api->expectsReply())
        return true;
    const int seq = api->seqNo();
    const QString request = requestKey(api->requestServiceID(), api->requestCommendID(), seq);
    const QString response = responseKey(api->responseServiceID(), api->responseCommendID(), seq);
    const std::lock_guard lock(m_mapsMutex);
    // Both keys are tested before either is inserted, under one lock, so a refused request leaves
    // no half entry behind.
    if (m_apiRequestMap.contains(request) || m_apiResponseMap.contains(response))
        return false;
    m_apiRequestMap.insert(request, api);
    m_apiResponseMap.insert(response, api);
    return true;
}

bool GKAPISchedule::isFiled(const std::shared_ptr<GKSuperAPI>& api) const
{
    const QString request = requestKey(api->requestServiceID(), api->requestCommendID(), api->seqNo());
    const std::lock_guard lock(m_mapsMutex);
    // Compares the object and not just the key, since another request may hold the same key by
    // now. A missing key yields null and so counts as not filed.
    return m_apiRequestMap.value(request) == api;
}

void GKAPISchedule::p_requestCompletion(const std::shared_ptr<GKSuperAPI>& api)
{
    const int seq = api->seqNo();
    const QString request = requestKey(api->requestServiceID(), api->requestCommendID(), seq);
    const QString response = responseKey(api->responseServiceID(), api->responseCommendID(), seq);
    // A later request may hold the same keys (after the counter wrapped); leave those alone.
    const std::lock_guard lock(m_mapsMutex);
    if (m_apiRequestMap.value(request) == api)
        m_apiRequestMap.remove(request);
    if (m_apiResponseMap.value(response) == api)
        m_apiResponseMap.remove(response);
}

void GKAPISchedule::deliver(const std::shared_ptr<GKSuperAPI>& api, const QVariant& result, const std::optional<ImError>& error)
{
    auto completion = api->completion();
    if (!completion)
        return;
    if (error) {
        MainQueue::async([completion, result, error] { completion(result, error); });
        return;
    }
    // The request is captured to keep it alive until resultOnMainQueue() has run, by which time
    // the maps have dropped it. The error path above skips that conversion.
    MainQueue::async([api, completion, result] { completion(api->resultOnMainQueue(result), std::nullopt); });
}

void GKAPISchedule::registerTimeoutApi(const std::shared_ptr<GKSuperAPI>& api)
{
    const int seconds = api->requestTimeOutTimeInterval();
    // Zero or a negative interval means the request has no time-out.
    if (seconds <= 0)
        return;
    // Held weakly, so a pending time-out does not keep a finished request alive for the rest of
    // its interval.
    std::weak_ptr<GKSuperAPI> weak = api;
    m_apiTimeoutQueue.asyncAfter(seconds * 1000, [this, weak] {
        // The decision is moved to the schedule queue, where replies are handled too.
        m_apiScheduleQueue.async([this, weak] {
            auto api = weak.lock();
            if (!api || !isFiled(api))
                return; // the reply came first
            p_requestCompletion(api);
            deliver(api, QVariant(), ImError::requestTimeout(api->seqNo()));
        });
    });
}

void GKAPISchedule::completeRefused(const std::shared_ptr<GKSuperAPI>& api)
{
    // A refused request was not entered in the maps, so there is nothing to remove.
    deliver(api, QVariant(), ImError::requestRefused());
}

void GKAPISchedule::completeNotBuilt(const std::shared_ptr<GKSuperAPI>& api)
{
    m_apiScheduleQueue.async([this, api] {
        // A request without a reply is not filed either, so for it a missing entry does not mean
        // that it was completed already.
        if (api->expectsReply()) {
            if (!isFiled(api))
                return; // already completed by its time-out
            p_requestCompletion(api);
        }
        deliver(api, QVariant(), ImError::requestNotBuilt());
    });
}

bool GKAPISchedule::registerUnrequestAPI(const std::shared_ptr<GKUnrequestSuperAPI>& api,
                                         GKUnrequestSuperAPI::ReceivedData receivedData)
{
    const QString key = unrequestKey(api->responseServiceID(), api->responseCommandID());
    const std::lock_guard lock(m_mapsMutex);
    // The first registration for a service and command stays; a second one is refused and its
    // receiver is not stored.
    if (m_unrequestMap.contains(key))
        return false;
    {
        // The push object's mutex is taken inside the maps' lock. Code that needs both must keep
        // this order or risk a deadlock. The receiver is stored before the insert, so a push found
        // in the map already has it.
        std::lock_guard dataLock(api->m_mutex);
        api->m_receivedData = std::move(receivedData);
    }
    m_unrequestMap.insert(key, api);
    return true;
}

void GKAPISchedule::sendData(const QByteArray& packet)
{
    // From the link's own thread the packet goes out now: through the queue it would come back
    // to that thread's event loop and wait behind whatever the thread is busy with.
    auto& link = GKTcpClientManager::instance();
    if (QThread::currentThread() == link.thread()) {
        link.writeToSocket(packet);
        return;
    }
    m_apiScheduleQueue.async([packet] { GKTcpClientManager::instance().writeToSocket(packet); });
}

void GKAPISchedule::receiveServerData(const QByteArray& body, Response_Server_Data_Head head)
{
    m_apiScheduleQueue.async([this, body, head] {
        std::shared_ptr<GKSuperAPI> api;
        std::shared_ptr<GKUnrequestSuperAPI> push;
        {
            const std::lock_guard lock(m_mapsMutex);
            // A waiting request comes before a push. For service 1, command 4, sequence 9 the
            // look-ups are "response_1-4-9" and then "1-4"; a packet that matches neither is
            // dropped.
            api = m_apiResponseMap.value(responseKey(head.serviceId, head.commandId, head.seqNo));
            if (!api)
                push = m_unrequestMap.value(unrequestKey(head.serviceId, head.commandId));
        }
        if (api) {
            // Runs after the lock is released, because the body's analysis is a call out. The
            // local pointer keeps the request alive once the maps let go of it.
            const QVariant result = api->analysisReturnData(body);
            p_requestCompletion(api);
            deliver(api, result, std::nullopt);
            return;
        }
        if (push) {
            const QVariant result = push->unrequestAnalysis(body);
            if (auto receiver = push->receivedData())
                MainQueue::async([receiver, result] { receiver(result, std::nullopt); });
        }
    });
}

int GKAPISchedule::filedRequestCount(MainThreadWait::Site caller)
{
    // The empty block makes the caller wait for work queued earlier, so replies already received
    // are counted as completed.
    m_apiScheduleQueue.sync([] {}, caller);
    const std::lock_guard lock(m_mapsMutex);
    return int(m_apiRequestMap.size());
}

int GKAPISchedule::filedResponseCount(MainThreadWait::Site caller)
{
    m_apiScheduleQueue.sync([] {}, caller);
    const std::lock_guard lock(m_mapsMutex);
    return int(m_apiResponseMap.size());
}

} // namespace velune
