#pragma once

#include "im/GKSuperAPI.h"

namespace velune {

// Asks the server for its clock; the result is the server time in seconds (unsigned).
class RequestServiceTime : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 5; }
    int requestServiceID() const override { return 3; }
    int responseServiceID() const override { return 3; }
    int requestCommendID() const override { return 773; }
    int responseCommendID() const override { return 774; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;
};

} // namespace velune
