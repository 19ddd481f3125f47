#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace velune::devserver {

class AccountBook;
class WebBackend;
struct WebCall;

// The friend service and the remark names on the business host: requests with their
// greetings, their acceptance (a friendship in the account book) and deletion, deleting a
// friendship, and each user's remarks with an incremental list.
class FriendService {
public:
    struct Request {
        quint32 id = 0;
        quint32 from = 0; // IM ids
        quint32 to = 0;
        QString greeting;
        QStringList earlier; // greetings of earlier requests to the same person
        int state = 3;       // 3 waiting, 2 added
        qint64 time = 0;     // ms
    };
    struct Remark {
        QString fuid;
        QString remark;
        QString pymark;
        quint32 imId = 0;
        quint64 revision = 0;
        bool removed = false;
    };

    explicit FriendService(AccountBook& accounts) : m_accounts(accounts) {}
    void addRoutes(WebBackend& web);

    QJsonObject applyList(const WebCall& call);
    QJsonObject addApply(const WebCall& call);
    QJsonObject updateApply(const WebCall& call);
    QJsonObject deleteBuddy(const WebCall& call);
    QJsonObject remarkList(const WebCall& call);
    QJsonObject remarkUpdate(const WebCall& call);

    QList<Request> requests() const { return m_requests; }
    // Seeding: a waiting request (its id is given here), and a remark of uid's for fuid.
    void addRequest(Request request);
    void addRemark(const QString& uid, const QString& fuid, quint32 imId, const QString& remark);
    QList<Remark> remarks(const QString& uid) const { return m_remarks.value(uid).values(); }

private:
    AccountBook& m_accounts;
    QList<Request> m_requests;
    quint32 m_nextRequest = 1;
    QMap<QString, QMap<QString, Remark>> m_remarks; // uid → fuid → remark
    quint64 m_remarkRevision = 0;
};

} // namespace velune::devserver
