#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

namespace velune::devserver {

class WebBackend;
struct WebCall;

// The users' collected emotions on the business host: add, delete and the changes since a
// mark. Marks are revision numbers as text; an empty mark asks for everything.
class CollectedEmotions {
public:
    struct Entry {
        QString id;
        QString url;
        int state = 1; // 2 once removed
        quint64 revision = 0;
    };

    void addRoutes(WebBackend& web);

    QJsonObject add(const WebCall& call);
    QJsonObject remove(const WebCall& call);
    QJsonObject queryList(const WebCall& call);

    QList<Entry> entries(const QString& uid) const { return m_entries.value(uid); }

private:
    QMap<QString, QList<Entry>> m_entries;
    quint64 m_revision = 0;
    quint64 m_nextId = 1;
};

} // namespace velune::devserver
