#pragma once

#include "core/DispatchQueue.h"
#include "im/GKSuperAPI.h"
#include "im/GKTcpClientManager.h"

#include <QHash>
#include <QString>

#include <memory>
#include <mutex>

namespace velune {

// Files requests under their request and reply keys, matches every received packet to the
// waiting request or the registered push object, reads bodies on its own queue and delivers
// results on the main queue. Filing takes the maps' lock for a look-up and an insert only, so
// that a request made on the main thread never waits for the schedule queue.
class GKAPISchedule {
public:
    static GKAPISchedule& instance();

    // Files a request that expects a reply under both keys, or under neither when either
    // key is taken (false). Requests that expect no reply are accepted and not filed.
    bool registerApi(const std::shared_ptr<GKSuperAPI>& api);
    // Arms the request's time-out.
    void registerTimeoutApi(const std::shared_ptr<GKSuperAPI>& api);
    bool registerUnrequestAPI(const std::shared_ptr<GKUnrequestSuperAPI>& api, GKUnrequestSuperAPI::ReceivedData receivedData);
    // Hands a packet to the TCP client, in call order.
    void sendData(const QByteArray& packet);
    // Dispatches one received packet.
    void receiveServerData(const QByteArray& body, Response_Server_Data_Head head);
    // Removes the request's two keys where they still name it.
    void p_requestCompletion(const std::shared_ptr<GKSuperAPI>& api);

    // A refused filing completes the caller with 1002 on the main queue.
    void completeRefused(const std::shared_ptr<GKSuperAPI>& api);
    // A packet that could not be built unfiles the request and completes it with 1003.
    void completeNotBuilt(const std::shared_ptr<GKSuperAPI>& api);

    DispatchQueue& apiScheduleQueue() { return m_apiScheduleQueue; }
    DispatchQueue& apiTimeoutQueue() { return m_apiTimeoutQueue; }

    // Number of filed requests and registered pushes, once what is queued has run (tests).
    int filedRequestCount(MainThreadWait::Site caller = MainThreadWait::Site::current());
    int filedResponseCount(MainThreadWait::Site caller = MainThreadWait::Site::current());

    static QString requestKey(int serviceId, int commandId, int seqNo);
    static QString responseKey(int serviceId, int commandId, int seqNo);
    static QString unrequestKey(int serviceId, int commandId);

private:
    GKAPISchedule();
    bool isFiled(const std::shared_ptr<GKSuperAPI>& api) const;
    static void deliver(const std::shared_ptr<GKSuperAPI>& api, const QVariant& result, const std::optional<ImError>& error);

    DispatchQueue m_apiScheduleQueue;
    DispatchQueue m_apiTimeoutQueue;
    mutable std::mutex m_mapsMutex; // held for map look-ups and changes only, never for a call out
    QHash<QString, std::shared_ptr<GKSuperAPI>> m_apiRequestMap;
    QHash<QString, std::shared_ptr<GKSuperAPI>> m_apiResponseMap;
    QHash<QString, std::shared_ptr<GKUnrequestSuperAPI>> m_unrequestMap;
};

} // namespace velune
