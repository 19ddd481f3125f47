/*
 * Describes the heartbeat to the request layer: service 7, command 1793, no body and no reply to
 * parse.
 */
#pragma once

#include "im/GKSuperAPI.h"

namespace velune {

// The heartbeat: a bare header the server does not answer.
class GKHeartBeatAPI : public GKSuperAPI {
public:
    static constexpr int kServiceId = 7;
    static constexpr int kCommandId = 1793;

    // Zero goes with the missing answer: there is no reply to wait for.
    int requestTimeOutTimeInterval() const override { return 0; }
    int requestServiceID() const override { return kServiceId; }
    int responseServiceID() const override { return kServiceId; }
    int requestCommendID() const override { return kCommandId; }
    int responseCommendID() const override { return 0; }
    // Agrees with the response command 0 above, and analysisReturnData is not overridden here.
    bool hasAnalysisReturnData() const override { return false; }
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

} // namespace velune
