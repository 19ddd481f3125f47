#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

namespace velune::devserver {

class AccountBook;
class ImServer;
class WebBackend;
struct WebCall;

// The files and folders groups share on the business host: listing by page (a folder, or a
// search over the whole group), registering uploaded files and new folders, pinning,
// renaming and deleting. Members list and upload; managers (the owner and the group's
// administrators) create folders, pin, rename and delete.
class GroupFiles {
public:
    struct Entry {
        qint64 id = 0;
        QString groupId; // "group_<id>"
        QString name;
        bool folder = false;
        int state = 0; // 1 once deleted
        qint64 topTime = 0;
        qint64 createTime = 0; // seconds
        qint64 size = 0;
        QString url;
        quint32 creator = 0;
        QString srcId;
        qint64 parent = 0;
        int level = 1;
    };
    static constexpr int kMaxFolderLevel = 3;

    GroupFiles(ImServer& im, AccountBook& accounts) : m_im(im), m_accounts(accounts) {}
    void addRoutes(WebBackend& web);

    QList<Entry> entries(const QString& groupId) const { return m_entries.value(groupId); }
    // Adds an entry as an upload would (fixtures); its id.
    qint64 add(Entry entry);

    QJsonObject query(const WebCall& call) const;
    QJsonObject upload(const WebCall& call);
    QJsonObject update(const WebCall& call);
    QJsonObject remove(const WebCall& call);

private:
    bool isMember(const QString& groupId, quint32 user) const;
    bool isManager(const QString& groupId, quint32 user) const;
    Entry* find(const QString& groupId, qint64 id);
    static QJsonObject record(const Entry& entry);

    ImServer& m_im;
    AccountBook& m_accounts;
    QMap<QString, QList<Entry>> m_entries;
    qint64 m_nextId = 1;
};

} // namespace velune::devserver
