/*
 * Answers lookups from two layers: the rows the queue has written, and the asks still waiting,
 * replayed over them in order. An ask gets a ticket and joins the list before its block is queued;
 * the matching settle takes it out and applies the outcome to the rows under one lock, so no
 * reader sees the gap between. m_askMutex stays held until enqueue returns, while m_mutex guards
 * the data for short spells.
 */
#include "db/FileRecordMirror.h"

#include "db/DbConnection.h"

namespace velune {

void FileRecordMirror::load(DbConnection& db)
{
    // Read into a local hash before locking, so readers do not wait for the database and then see
    // the whole table at once.
    QHash<QString, rows::FileRow> all;
    for (const auto& row : rows::allFiles(db))
        all.insert(row.ID, row);
    std::lock_guard lock(m_mutex);
    m_rows = std::move(all);
    m_loaded = true;
}

void FileRecordMirror::reset()
{
    std::lock_guard lock(m_mutex);
    m_rows.clear();
    // m_nextTicket keeps counting, so a late settle from the last store cannot match a new ask.
    m_asks.clear();
    m_loaded = false;
}

void FileRecordMirror::stored(const rows::FileRow& row)
{
    std::lock_guard lock(m_mutex);
    m_rows.insert(row.ID, row);
}

void FileRecordMirror::updated(const rows::FileRow& row)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_rows.find(row.ID);
    // An unknown id is not inserted; a known row keeps its other fields, such as sessionId.
    if (it == m_rows.end())
        return;
    it->fileUrl = row.fileUrl;
    it->savePath = row.savePath;
    it->fileState = row.fileState;
    it->progress = row.progress;
}

void FileRecordMirror::removed(const QString& id)
{
    std::lock_guard lock(m_mutex);
    m_rows.remove(id);
}

void FileRecordMirror::removedSession(const QString& sessionId)
{
    std::lock_guard lock(m_mutex);
    m_rows.removeIf([&](const auto& it) { return it.value().sessionId == sessionId; });
}

void FileRecordMirror::cleared()
{
    std::lock_guard lock(m_mutex);
    m_rows.clear();
}

void FileRecordMirror::askLocked(Ask ask, const std::function<void(Ticket)>& enqueue)
{
    // The ask is shown before its block can run, so its settle always finds it.
    {
        std::lock_guard lock(m_mutex);
        ask.ticket = m_nextTicket++;
        m_asks.append(ask);
    }
    // m_mutex is free again here but the caller holds m_askMutex, so enqueue must not ask again:
    // it would deadlock.
    enqueue(ask.ticket);
}

void FileRecordMirror::askRow(const QString& id, const Change& change, const std::function<void(Ticket)>& enqueue)
{
    std::lock_guard order(m_askMutex);
    Ask ask{0, Scope::Row, id, std::nullopt};
    {
        std::lock_guard lock(m_mutex);
        // Built on the row with earlier asks applied, so successive changes add up. It runs under
        // m_mutex and must not call the mirror.
        ask.row = change(shownLocked(id));
    }
    askLocked(std::move(ask), enqueue);
}

void FileRecordMirror::askRemoveSession(const QString& sessionId, const std::function<void(Ticket)>& enqueue)
{
    std::lock_guard order(m_askMutex);
    askLocked(Ask{0, Scope::Session, sessionId, std::nullopt}, enqueue);
}

void FileRecordMirror::askClear(const std::function<void(Ticket)>& enqueue)
{
    std::lock_guard order(m_askMutex);
    askLocked(Ask{0, Scope::All, QString(), std::nullopt}, enqueue);
}

std::optional<FileRecordMirror::Ask> FileRecordMirror::settledLocked(Ticket ticket)
{
    for (qsizetype i = 0; i < m_asks.size(); ++i) {
        if (m_asks.at(i).ticket == ticket)
            return m_asks.takeAt(i);
    }
    return std::nullopt;
}

void FileRecordMirror::settleRow(Ticket ticket, const Row& written)
{
    std::lock_guard lock(m_mutex);
    // The ask goes even when nothing was written; readers then fall back to m_rows.
    if (settledLocked(ticket) && written)
        m_rows.insert(written->ID, *written);
}

void FileRecordMirror::settleRemoveSession(Ticket ticket, bool removed)
{
    std::lock_guard lock(m_mutex);
    const auto ask = settledLocked(ticket);
    if (ask && removed)
        m_rows.removeIf([&](const auto& it) { return it.value().sessionId == ask->key; });
}

void FileRecordMirror::settleClear(Ticket ticket, bool cleared)
{
    std::lock_guard lock(m_mutex);
    if (settledLocked(ticket) && cleared)
        m_rows.clear();
}

FileRecordMirror::Row FileRecordMirror::shownLocked(const QString& id) const
{
    Row row;
    if (const auto it = m_rows.constFind(id); it != m_rows.cend())
        row = *it;
    // Order decides: removing session S and then asking a row of S shows that row, while the
    // reverse shows none.
    for (const Ask& ask : m_asks) {
        switch (ask.scope) {
        case Scope::Row:
            if (ask.key == id)
                row = ask.row;
            break;
        case Scope::Session:
            if (row && row->sessionId == ask.key)
                row.reset();
            break;
        case Scope::All:
            row.reset();
            break;
        }
    }
    return row;
}

bool FileRecordMirror::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_loaded;
}

FileRecordMirror::Row FileRecordMirror::find(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    return shownLocked(id);
}

} // namespace velune
