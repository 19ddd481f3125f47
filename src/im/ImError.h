#pragma once

#include <QString>
#include <QVariantMap>

namespace velune {

// An error of the request layer: the domain is its description text.
struct ImError {
    enum Code : int {
        RequestTimeout = 1001,
        // A request whose keys are already filed by a waiting request (after the counter wrapped).
        RequestRefused = 1002,
        // The request's packet could not be built from its argument.
        RequestNotBuilt = 1003,
        NetworkDown = 1004,
    };

    QString domain;
    int code = 0;
    QVariantMap userInfo;

    static ImError requestTimeout(quint16 seqNo);
    static ImError networkDown();
    static ImError requestRefused();
    static ImError requestNotBuilt();
};

} // namespace velune
