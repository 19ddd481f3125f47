#pragma once

#include "db/StoreRows.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace velune {

// The store's file records in memory, so that the chat page learns a file's state without
// waiting for the store's queue. It is read in whole on the queue when the store opens (before
// any page can ask), and every write of a record through the store changes it right after its
// row, on the queue. Any thread may read it.
class FileRecordMirror {
public:
    // On the queue: the table as it is now.
    void load(DbConnection& db);
    // Main thread, when another store opens: nothing is known until its load.
    void reset();

    void stored(const rows::FileRow& row);
    // What rows::updateFile changes of a record the mirror has.
    void updated(const rows::FileRow& row);
    void removed(const QString& id);
    void removedSession(const QString& sessionId);
    void cleared();

    // Whether the table has been read in; until then find knows nothing.
    bool isLoaded() const;
    std::optional<rows::FileRow> find(const QString& id) const;

private:
    mutable std::mutex m_mutex;
    bool m_loaded = false;
    QHash<QString, rows::FileRow> m_rows;
};

} // namespace velune
