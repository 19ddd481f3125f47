#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

namespace velune::devserver {

class WebBackend;
struct WebCall;

// The users' favourites on the business host: add, delete, the diff list since a mark, and
// the messages kept with a saved chat record.
// Marks are revision numbers as text; "0" asks for everything.
class Favourites {
public:
    struct Entry {
        QString id;
        qint64 time = 0; // saved, ms
        QString simpleMsg; // as the client sent it (enciphered)
        QJsonArray msgList;
        quint64 revision = 0;
    };

    void addRoutes(WebBackend& web);

    QJsonObject add(const WebCall& call);
    QJsonObject remove(const WebCall& call);
    QJsonObject diffList(const WebCall& call);
    // The messages kept with a favourite chat record.
    QJsonObject detail(const WebCall& call);

    QList<Entry> entries(const QString& uid) const { return m_entries.value(uid); }

private:
    struct Deletion {
        QString id;
        quint64 revision = 0;
    };
    QMap<QString, QList<Entry>> m_entries;
    QMap<QString, QList<Deletion>> m_deletions;
    quint64 m_revision = 0;
    quint64 m_nextId = 1;
};

} // namespace velune::devserver
