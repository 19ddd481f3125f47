#pragma once

#include "login/VLLoginWindowC.h"

#include <QJsonObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace velune {

// Connects the login's stores and modules to the login record and the web client: the
// database account, the roster's and the temporary users' web requests, the fetch markers,
// the user-centre token source and the entities' user directory. Idempotent; the login
// manager calls it when it is created.
void installLoginServices();
// Registers the logout clean-up's steps that the login owns: the token sign-out, the record,
// the roster, the temporary users, the client state, the link, the configuration cache and
// the database. Idempotent; the login manager calls it when it is created.
void installLoginLogoutSteps();

namespace loginweb {
// One form POST to a host path; reply is nullopt when the call failed.
using Reply = std::function<void(std::optional<QJsonObject>)>;
void postUserCenter(const QString& path, const QVariantMap& params, Reply reply);
// Business-host calls carry their parameters in the c_data envelope.
void postBusiness(const QString& path, const QVariantMap& params, Reply reply);
// The install and login reports: c_data of the record's JSON to the customer-service host.
ReportPoster reportPoster();
// What the login report reads of the login record.
LoginReportUser loginReportUser();
} // namespace loginweb

} // namespace velune
