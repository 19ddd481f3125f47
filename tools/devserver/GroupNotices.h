#pragma once

#include <QList>
#include <QMap>
#include <QString>

namespace velune::devserver {

class AccountBook;
class ImServer;
class WebBackend;

// The notices of each group on the business host: listed pinned first (the latest pin first),
// then newest first, a hundred to a page; published, pinned and deleted by the group's owner
// and managers. Attachments stay in the cloud store; a notice keeps their names, sizes and URLs.
class GroupNotices {
public:
    static constexpr int kPageSize = 100;
    static constexpr int kTitleLimit = 30;
    static constexpr int kTextLimit = 800;
    static constexpr int kMaxFiles = 5;
    static constexpr qint64 kMaxFileBytes = 20'971'520;

    struct File {
        QString name;
        QString url;
        qint64 size = -1; // -1 when the client sent none
    };
    struct Notice {
        qint64 id = 0;
        quint32 groupId = 0;
        QString title;
        QString content;
        quint32 creator = 0;
        qint64 addtime = 0;
        qint64 topTime = 0; // 0: not pinned
        QList<File> files;
    };

    GroupNotices(ImServer& im, AccountBook& accounts) : m_im(im), m_accounts(accounts) {}
    void addRoutes(WebBackend& web);

    // A notice put in directly (seeding, tests); its id.
    qint64 add(Notice notice);
    // In the order the list shows them.
    QList<Notice> listed(quint32 groupId) const;
    const Notice* find(qint64 id) const;

private:
    bool isManager(quint32 groupId, quint32 user) const;

    ImServer& m_im;
    AccountBook& m_accounts;
    QMap<qint64, Notice> m_notices;
    qint64 m_nextId = 1;
};

} // namespace velune::devserver
