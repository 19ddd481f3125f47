#pragma once

#include <QJsonObject>
#include <QMap>
#include <QString>

namespace velune::devserver {

class AccountBook;
class WebBackend;
struct WebCall;

// The QR-code sign-in of the user centre: codes handed out to desktops, their states as the
// phone moves them (scanned, confirmed, backed out, replaced, expired), and the status
// replies that carry the user's login record once confirmed. The phone is played by tests
// and by a person through the "dev/qr/…" routes of the user-centre host.
class QrSignIn {
public:
    static constexpr qint64 kLifetimeMs = 120'000;

    QrSignIn(AccountBook& accounts, WebBackend& web);
    void addRoutes();

    // The phone's side; an empty code means the newest one. False for an unknown code or
    // account, or a code no longer waiting.
    bool scan(const QString& qrid, const QString& account);
    bool confirm(const QString& qrid);
    // Any status (0 backed out, 3 replaced, 4 expired, ...).
    bool setStatus(const QString& qrid, int status);
    QString newestCode() const { return m_newest; }
    int statusOf(const QString& qrid);

private:
    struct Code {
        int status = 0;
        QString userId;
        qint64 issuedMs = 0;
        QJsonObject user; // the login record, once confirmed
    };
    Code* code(const QString& qrid);
    QJsonObject info(const WebCall& call);
    QJsonObject status(const WebCall& call);
    QJsonObject phone(const WebCall& call, const QString& action);

    AccountBook& m_accounts;
    WebBackend& m_web;
    QMap<QString, Code> m_codes;
    QString m_newest;
};

} // namespace velune::devserver
