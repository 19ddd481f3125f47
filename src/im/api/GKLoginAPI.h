#pragma once

#include "im/GKSuperAPI.h"

namespace velune {

// The IM login. Argument: a list of four texts (user name, password in clear, client version
// text, login token). Result: {"serverTime", "result" 0, "user" (MTUserEntityPtr)} when the
// server accepts, else none.
class GKLoginAPI : public GKSuperAPI {
public:
    int requestTimeOutTimeInterval() const override { return 4; }
    int requestServiceID() const override { return 1; }
    int responseServiceID() const override { return 1; }
    int requestCommendID() const override { return 259; }
    int responseCommendID() const override { return 260; }
    QVariant analysisReturnData(const QByteArray& body) override;
    std::optional<QByteArray> packageRequestObject(const QVariant& object, quint16 seqNo) override;

    // The password field: the password's digest, the bytes 00 01 02, then the token.
    static QByteArray passwordField(const QString& password, const QString& token);
};

} // namespace velune
