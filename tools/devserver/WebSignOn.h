#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>

namespace velune::devserver {

class AccountBook;
class WebBackend;
struct WebCall;
struct HttpResponse;

// The single sign-on of the back end and what it leads to: the key store's GUID swap, the
// tax-plate sign-on of the user centre with its token, the jump page that turns a token into
// a session of a web application, a small web application on the OA host, and the web mail:
// the mail look-up of the business host and a mail login page with its inbox.
class WebSignOn {
public:
    WebSignOn(AccountBook& accounts, WebBackend& web, QString envelopeKey);
    void addRoutes();

    // The demo web application's address (on the OA host).
    QString appUrl() const;
    // The mail login page the demo mail accounts sign on at (on the business host).
    QString mailLoginUrl() const;
    // The IMAP host of the demo mail accounts: the company mail of the provider table.
    static QString mailImapHost();
    static QString mailPassword(const QString& account);

    // What happened, for tests.
    int signOns() const { return m_signOns; }
    int mailLogins() const { return m_mailLogins; }
    QString lastMailAddress() const { return m_lastMailAddress; }
    int mailLookups() const { return m_mailLookups; }

private:
    QJsonObject swap(const WebCall& call);
    QJsonObject signOn(const WebCall& call);
    HttpResponse look(const WebCall& call);
    HttpResponse appPage(const WebCall& call);
    QJsonObject findMail(const WebCall& call);
    HttpResponse mailLogin(const WebCall& call);

    AccountBook& m_accounts;
    WebBackend& m_web;
    QString m_envelopeKey;
    QHash<QString, QString> m_serviceKeys; // GUID → service key
    struct Ticket {
        QString userId;
        QString target;
    };
    QHash<QString, Ticket> m_tokens;         // sign-on token → who and where (used once)
    QHash<QString, QString> m_appSessions;   // web application session → user-centre id
    int m_signOns = 0;
    int m_mailLogins = 0;
    int m_mailLookups = 0;
    QString m_lastMailAddress;
};

} // namespace velune::devserver
