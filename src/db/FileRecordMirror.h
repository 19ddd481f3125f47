#pragma once

#include "db/StoreRows.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

namespace velune {

// The store's file records in memory, so that the chat page learns a file's state without
// waiting for the store's queue. It is read in whole on the queue when the store opens (before
// any page can ask). Any thread may read it.
//
// A write asked without waiting shows at once, in the order asked, as the row it will leave:
// a reader right after the ask (the page drawing the state it was just told about) must not
// see the row from before it. When the write has run on the queue, the row it really left
// takes its place, so a result that comes late never covers a newer ask.
class FileRecordMirror {
public:
    using Row = std::optional<rows::FileRow>;
    // What an asked write does to the row it finds (nullopt: there is none, or it goes).
    using Change = std::function<Row(const Row&)>;
    using Ticket = quint64;

    // On the queue: the table as it is now. Asks not yet run stay shown on top of it.
    void load(DbConnection& db);
    // Main thread, when another store opens: nothing is known until its load, and the last
    // store's asks that have not run are no longer shown.
    void reset();

    // Writes that have run on the queue, for callers that waited for them.
    void stored(const rows::FileRow& row);
    // What rows::updateFile changes of a record the mirror has.
    void updated(const rows::FileRow& row);
    void removed(const QString& id);
    void removedSession(const QString& sessionId);
    void cleared();

    // A write of one row asked without waiting: change is applied to the row as shown now, and
    // enqueue (called with the ticket, under the lock that orders the asks) puts its block on
    // the queue. The block calls settle with the ticket once it has written.
    void askRow(const QString& id, const Change& change, const std::function<void(Ticket)>& enqueue);
    void askRemoveSession(const QString& sessionId, const std::function<void(Ticket)>& enqueue);
    void askClear(const std::function<void(Ticket)>& enqueue);
    // On the queue, after the asked write ran: what it really did takes the ask's place, at
    // once for readers. A ticket of a store that has been reset changes nothing.
    void settleRow(Ticket ticket, const Row& written); // nullopt: nothing was written
    void settleRemoveSession(Ticket ticket, bool removed);
    void settleClear(Ticket ticket, bool cleared);

    // Whether the table has been read in; until then find knows only what was asked since.
    bool isLoaded() const;
    Row find(const QString& id) const;

private:
    enum class Scope { Row, Session, All };
    struct Ask {
        Ticket ticket = 0;
        Scope scope = Scope::Row;
        QString key; // the row's id or the session's
        Row row;     // for a row: what it will be
    };
    Row shownLocked(const QString& id) const;
    void askLocked(Ask ask, const std::function<void(Ticket)>& enqueue);
    // Takes the ask out; nothing when it is not shown (its store was reset).
    std::optional<Ask> settledLocked(Ticket ticket);

    // Orders the asks as their blocks go onto the queue; taken before m_mutex.
    std::mutex m_askMutex;
    mutable std::mutex m_mutex;
    bool m_loaded = false;
    Ticket m_nextTicket = 1;
    QHash<QString, rows::FileRow> m_rows; // as the queue has written them
    QList<Ask> m_asks;                    // asked, not yet run, oldest first
};

} // namespace velune
