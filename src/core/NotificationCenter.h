#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <mutex>
#include <vector>

namespace velune {

struct Notification {
    QString name;
    QObject* object = nullptr; // the sender, or none
    QVariantMap userInfo;
};

// Named notifications with a user-info map. Observers are tied to an owner object and go
// away with it. post() calls the observers synchronously on the posting thread.
class NotificationCenter {
public:
    using Handler = std::function<void(const Notification&)>;

    static NotificationCenter& defaultCenter();

    // Observes name (every name when empty) from sender (any sender when null).
    void addObserver(QObject* owner, const QString& name, Handler handler, const QObject* sender = nullptr);
    // Removes the owner's observations of name, or all of them when name is empty.
    void removeObserver(const QObject* owner, const QString& name = QString());
    void post(const QString& name, QObject* object = nullptr, const QVariantMap& userInfo = {});
    void post(const Notification& note) { post(note.name, note.object, note.userInfo); }

    int observerCount(const QString& name) const;

private:
    struct Entry {
        quint64 id;
        const QObject* owner;
        QString name;
        const QObject* sender;
        std::shared_ptr<Handler> handler;
    };
    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    quint64 m_nextId = 1;
};

// Posts on the main queue asynchronously, so any thread can announce an event without
// running its observers at once.
class NotificationHelp {
public:
    static void postNotification(const QString& name, const QVariantMap& userInfo = {}, QObject* object = nullptr);
};

} // namespace velune
