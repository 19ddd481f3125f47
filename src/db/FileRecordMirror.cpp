#include "db/FileRecordMirror.h"

#include "db/DbConnection.h"

namespace velune {

void FileRecordMirror::load(DbConnection& db)
{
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

bool FileRecordMirror::isLoaded() const
{
    std::lock_guard lock(m_mutex);
    return m_loaded;
}

std::optional<rows::FileRow> FileRecordMirror::find(const QString& id) const
{
    std::lock_guard lock(m_mutex);
    const auto it = m_rows.constFind(id);
    if (it == m_rows.cend())
        return std::nullopt;
    return *it;
}

} // namespace velune
