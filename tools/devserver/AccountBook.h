#pragma once

#include "devserver/DemoCompany.h"

#include <QHash>
#include <QSet>

namespace velune::devserver {

// What the user centre hands out and the IM server checks: the long-lived login token,
// the short-lived security tokens and the IM password of each demo user.
class AccountBook {
public:
    explicit AccountBook(DemoCompany company);

    const DemoCompany& company() const { return m_company; }

    // A fresh login token (replacing the last one) and a fresh security token.
    QString signIn(const QString& userId);
    void signOut(const QString& userId);
    QString loginToken(const QString& userId) const { return m_tokens.value(userId); }
    bool tokenMatches(const QString& userId, const QString& token) const;

    QString issueSecurityToken(const QString& userId);
    bool securityTokenValid(const QString& userId, const QString& securityToken) const;
    void expireSecurityTokens(const QString& userId);
    qint64 securityTokenLifetimeSeconds() const { return m_securityLifetime; }
    void setSecurityTokenLifetimeSeconds(qint64 seconds) { m_securityLifetime = seconds; }

    // The IM password ("imKey") of a user; stable for the life of the back end unless set, as a
    // back end restarted with new IM passwords would have it.
    QString imKey(const QString& userId) const { return m_imKeys.value(userId); }
    void setImKey(const QString& userId, const QString& key) { m_imKeys.insert(userId, key); }

    // Every token, ticket, key and password the back end handed out or holds for its users, in
    // the order first seen: what no client may ever write to its log.
    void noteIssued(const QString& secret);
    QStringList issuedSecrets() const;

    // The avatar URL a user set, else the fixture's.
    QString avatar(quint32 imId) const;
    void setAvatar(quint32 imId, const QString& url)
    {
        m_avatars.insert(imId, url);
        ++m_avatarRevision;
    }
    // Counts the avatar changes, so that a reply made ahead knows when it is out of date.
    quint64 avatarRevision() const { return m_avatarRevision; }

    // Group administrators, kept by the business host; the fixture's to start with.
    QList<quint32> managers(quint32 groupId) const { return m_managers.value(groupId); }
    void setManagers(quint32 groupId, const QList<quint32>& ids) { m_managers.insert(groupId, ids); }
    // Private groups keep their members' cards from one another.
    bool groupIsPrivate(quint32 groupId) const { return m_privateGroups.value(groupId, false); }
    void setGroupPrivate(quint32 groupId, bool isPrivate) { m_privateGroups.insert(groupId, isPrivate); }
    // How a web-managed group reviews join requests (0 none, 1 a manager, 2 a question).
    struct GroupReview {
        qint64 mode = 0;
        QString question;
    };
    GroupReview groupReview(quint32 groupId) const { return m_reviews.value(groupId); }
    void setGroupReview(quint32 groupId, const GroupReview& review) { m_reviews.insert(groupId, review); }

    // Friendships: the fixture's to start with, then those accepted and deleted since. The
    // revision names the state; a deleted friendship is kept (removed) so later lists tell it.
    struct Friendship {
        quint32 id = 0;
        quint32 a = 0;
        quint32 b = 0;
        bool removed = false;
    };
    QList<quint32> friendsOf(quint32 imId) const;
    bool areFriends(quint32 a, quint32 b) const;
    QList<Friendship> friendshipsOf(quint32 imId) const; // removed ones too
    const Friendship* friendship(quint32 id) const;
    quint32 addFriendship(quint32 a, quint32 b);
    bool removeFriendship(quint32 id);
    quint64 friendRevision() const { return m_friendRevision; }
    // Colleagues share a company.
    bool areColleagues(quint32 a, quint32 b) const;

private:
    DemoCompany m_company;
    QList<Friendship> m_friendships;
    quint64 m_friendRevision = 1;
    QHash<QString, QString> m_tokens;
    QHash<QString, QString> m_imKeys;
    QHash<quint32, QString> m_avatars;
    quint64 m_avatarRevision = 0;
    QHash<quint32, QList<quint32>> m_managers;
    QHash<quint32, bool> m_privateGroups;
    QHash<quint32, GroupReview> m_reviews;
    QHash<QString, QHash<QString, qint64>> m_securityTokens; // user → token → expiry (ms)
    qint64 m_securityLifetime = 7200;
    QStringList m_issued;
};

QString randomHex(int bytes);

} // namespace velune::devserver
