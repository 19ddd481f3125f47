// The store's configuration, custom emoticons and file records.

#include "db/MTDatabaseUtil.h"

#include "db/FileRecordMirror.h"

#include "core/AppFolder.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "core/util/UtilToolsFiles.h"
#include "db/StoreTables.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "model/SmallRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <thread>

namespace velune {

namespace mj = modeljson;

namespace {

// Passes the row through the entity's dictionary factory, so the keys written here must remain the
// ones it reads.
VLFileEntityPtr fileFromRow(const rows::FileRow& row)
{
    return VLFileEntity::dicWithDBFileFromResult({{QStringLiteral("file_unique"), row.ID},
                                                  {QStringLiteral("file_url"), row.fileUrl},
                                                  {QStringLiteral("sessionId"), row.sessionId},
                                                  {QStringLiteral("file_name"), row.fileName},
                                                  {QStringLiteral("file_path"), row.savePath},
                                                  {QStringLiteral("file_state"), row.fileState},
                                                  {QStringLiteral("progress"), row.progress}});
}

// True when path lies inside folder (both resolved, so ".." and links cannot leave it).
bool isInside(const QString& path, const QString& folder)
{
    // canonicalFilePath gives an empty text for a path that does not exist, so a missing file or
    // folder never counts as inside.
    const QString base = QFileInfo(folder).canonicalFilePath();
    const QString target = QFileInfo(path).canonicalFilePath();
    // The added slash makes the match end at a folder name: /data/cache2/a.bin is not inside
    // /data/cache, and a folder is not inside itself.
    return !base.isEmpty() && !target.isEmpty() && target.startsWith(base + u'/');
}

// A state that is not in this list is treated by isClientFile as not downloaded, which protects
// the file; a new download state has to be added here.
bool isDownloadState(const QString& state)
{
    return state == filestate::notDown || state == filestate::waitDown || state == filestate::downing ||
           state == filestate::downed || state == filestate::downFail || state == filestate::cancelDown ||
           state == filestate::downInvalid;
}

// A record's file may be removed only where the client keeps files of its own: its folders,
// and the downloads folder for a file it downloaded (an upload's path is the user's original).
bool isClientFile(const QString& path, const QString& state)
{
    // Folders and missing paths are refused first, so only an existing file can be approved for
    // removal.
    if (!QFileInfo(path).isFile())
        return false;
    // In the client's own folders the state does not matter, so copies made for uploads may be
    // removed there too.
    if (isInside(path, applicationSupportDirectory()) ||
        isInside(path, QStandardPaths::writableLocation(QStandardPaths::CacheLocation)))
        return true;
    return isDownloadState(state) && isInside(path, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}


} // namespace

// Returns the markers as entities, built after the block has ended; the list is empty when the
// store is not open.
QList<MTSysConfigEntityPtr> MTDatabaseUtil::querySysConfig(MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    QList<std::pair<QString, QString>> list;
    inDatabase([&](DbConnection& db) {
        DbQueue::finishSteps(); // a marker may wait behind the rows it marks
        list = rows::allSysConfig(db);
    });
    QList<MTSysConfigEntityPtr> configs;
    for (const auto& [name, time] : list)
        configs << MTSysConfigEntity::initWithsysConfigName(name, time);
    return configs;
}

// A null config gives false without entering the database, the same answer as a closed store or a
// failed write.
bool MTDatabaseUtil::insertSysConfig(const MTSysConfigEntityPtr& config, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    bool ok = false;
    if (config)
        inDatabase([&](DbConnection& db) {
            DbQueue::finishSteps(); // a marker reaches the file after the rows it marks
            ok = rows::insertSysConfig(db, config->sysConfigName(), config->sysConfigValue());
        });
    return ok;
}

void MTDatabaseUtil::insertSysConfigInBackground(const MTSysConfigEntityPtr& config)
{
    if (!config)
        return;
    // Name and value are copied before the call returns, so the caller may change or drop the
    // config while the write is waiting.
    if (auto queue = currentQueue())
        // A marker reaches the file after the rows it marks.
        queue->inDatabaseAfterSteps([name = config->sysConfigName(), value = config->sysConfigValue()](DbConnection& db) {
            rows::insertSysConfig(db, name, value);
        });
}

bool MTDatabaseUtil::updateSysConfig(const MTSysConfigEntityPtr& config, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    bool ok = false;
    if (config)
        inDatabase([&](DbConnection& db) {
            // The same rule as in insertSysConfig: pending steps are finished first, so the marker
            // does not get ahead of its rows.
            DbQueue::finishSteps();
            ok = rows::updateSysConfig(db, config->sysConfigName(), config->sysConfigValue());
        });
    return ok;
}

// The counterpart of querySysConfig that does not wait. Without an open store, done still gets an
// empty list, on the main queue.
void MTDatabaseUtil::querySysConfigInBackground(std::function<void(QList<MTSysConfigEntityPtr>)> done)
{
    const auto deliver = [done = std::move(done)](const QList<std::pair<QString, QString>>& list) {
        MainQueue::async([done, list] {
            QList<MTSysConfigEntityPtr> configs;
            for (const auto& [name, time] : list)
                configs << MTSysConfigEntity::initWithsysConfigName(name, time);
            if (done)
                done(configs);
        });
    };
    const auto queue = currentQueue();
    if (!queue) {
        deliver({});
        return;
    }
    // A marker may wait behind the rows it marks.
    queue->inDatabaseAfterSteps([deliver](DbConnection& db) { deliver(rows::allSysConfig(db)); });
}

// Has no callback, so a failed write shows only in the log; a null config or a closed store ends
// the call without a message.
void MTDatabaseUtil::updateSysConfigInBackground(const MTSysConfigEntityPtr& config)
{
    if (!config)
        return;
    if (auto queue = currentQueue())
        queue->inDatabaseAfterSteps([name = config->sysConfigName(), value = config->sysConfigValue()](DbConnection& db) {
            if (!rows::updateSysConfig(db, name, value))
                Log::warn(QStringLiteral("store: marker %1 not written").arg(name));
        });
}

namespace {

// Reads the received dictionaries into plain rows before any database work. The last field becomes
// true only for a state of 2.
QList<rows::EmoticonRow> emoticonRows(const QVariantList& emoticons)
{
    QList<rows::EmoticonRow> list;
    for (const auto& item : emoticons) {
        const QJsonObject dic = QJsonObject::fromVariantMap(item.toMap());
        list << rows::EmoticonRow{mj::text(dic, QStringLiteral("id")), mj::text(dic, QStringLiteral("url")),
                                  mj::text(dic, QStringLiteral("remark")),
                                  mj::integer(dic, QStringLiteral("state")) == 2};
    }
    return list;
}

} // namespace

void MTDatabaseUtil::inserCustomEmoticonsInBackground(const QVariantList& emoticons, std::function<void(bool)> done)
{
    // The rows are built on the calling thread, and the block owns its list, so the caller's
    // variants need not outlive the call.
    readThenDeliver<bool>([list = emoticonRows(emoticons)](DbConnection& db) { return rows::insertEmoticons(db, list); },
                          std::move(done), false);
}

// Returns true only when the store was open and the insert succeeded.
bool MTDatabaseUtil::inserCustomEmoticons(const QVariantList& emoticons, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    const QList<rows::EmoticonRow> list = emoticonRows(emoticons);
    bool ok = false;
    const bool open = inDatabase([&](DbConnection& db) { ok = rows::insertEmoticons(db, list); });
    return open && ok;
}

QList<GKEmotionCollecModel> MTDatabaseUtil::getCustomEmoticons(MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    QList<rows::EmoticonRow> list;
    inDatabase([&](DbConnection& db) { list = rows::allEmoticons(db); });
    QList<GKEmotionCollecModel> models;
    for (const auto& row : list)
        models << GKEmotionCollecModel{row.id, row.url, 0};
    return models;
}

void MTDatabaseUtil::getCustomEmoticonsInBackground(std::function<void(QList<GKEmotionCollecModel>)> done)
{
    // The models are plain values, so they are made in the read step and need no conversion on the
    // main queue.
    readThenDeliver<QList<GKEmotionCollecModel>>(
        [](DbConnection& db) {
            QList<GKEmotionCollecModel> models;
            for (const auto& row : rows::allEmoticons(db))
                models << GKEmotionCollecModel{row.id, row.url, 0};
            return models;
        },
        std::move(done));
}

void MTDatabaseUtil::delCustomEmoticonWithid(const QString& emoticonId)
{
    if (const auto queue = currentQueue())
        queue->inDatabaseAsync([emoticonId](DbConnection& db) { rows::deleteEmoticon(db, emoticonId); });
}

// Each emoticon gets its own block on the queue instead of one shared statement, so one failed
// delete does not stop the others.
void MTDatabaseUtil::delCustomEmoticons(const QList<GKEmotionCollecModel>& emoticons)
{
    for (const auto& e : emoticons)
        delCustomEmoticonWithid(e.idStr);
}

namespace {

// The table wants texts for the address and the path: a record has neither before its upload
// ends or its download starts.
rows::FileRow fileRowToInsert(const VLFileEntity& file)
{
    // Only the address and the path are changed from null to empty; the other fields go into the
    // row as the entity has them.
    const auto text = [](const QString& s) { return s.isNull() ? QStringLiteral("") : s; };
    return rows::FileRow{file.fileID(),        text(file.fileUrl()), file.sessionId(), file.filename(),
                         text(file.savepath()), file.fileState(),     file.progress()};
}

void reportFileInsert(bool written, const QString& fileId)
{
    if (!written)
        Log::warn(QStringLiteral("store: file record %1 not written").arg(fileId));
}

} // namespace

// Refuses a null file or an empty id, since later reads, changes and removals find a record by its
// id.
bool MTDatabaseUtil::inserFileInfo(const VLFileEntityPtr& file, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    if (!file || file->fileID().isEmpty())
        return false;
    const rows::FileRow row = fileRowToInsert(*file);
    bool written = false;
    inDatabase([&, files = m_files](DbConnection& db) {
        written = rows::insertFile(db, row);
        // The copy in memory is told inside the block and only after a successful insert, so it
        // does not show a record that the table refused.
        if (written)
            files->stored(row);
    });
    reportFileInsert(written, row.ID);
    return written;
}

// Shows the record to readers of the copy in memory at once, then queues the write and settles the
// copy with its result. The callback runs on the main queue in every case.
void MTDatabaseUtil::inserFileInfoInBackground(const VLFileEntityPtr& file, std::function<void(bool)> stored)
{
    // An unusable file and a closed store both lead to a null queue, so one branch below answers
    // for both with false.
    const auto queue = file && !file->fileID().isEmpty() ? currentQueue() : nullptr;
    if (!queue) {
        if (file)
            reportFileInsert(false, file->fileID());
        MainQueue::async([stored = std::move(stored)] {
            if (stored)
                stored(false);
        });
        return;
    }
    const rows::FileRow row = fileRowToInsert(*file);
    // The second function gets the ticket for this pending change. It captures locals by reference
    // and moves the callback out, so it must run once, before askRow returns.
    m_files->askRow(row.ID, [row](const FileRecordMirror::Row&) { return row; }, [&](FileRecordMirror::Ticket ticket) {
        queue->inDatabaseAsync([row, stored = std::move(stored), files = m_files, ticket](DbConnection& db) {
            const bool written = rows::insertFile(db, row);
            // The ticket is settled on failure too, with nullopt, so the change shown early does
            // not stay pending.
            files->settleRow(ticket, written ? FileRecordMirror::Row(row) : std::nullopt);
            reportFileInsert(written, row.ID);
            MainQueue::async([stored, written] {
                if (stored)
                    stored(written);
            });
        });
    });
}

// Answers from the copy in memory without touching the queue, so it does not wait for the
// database. It may show a change that is still to be written.
VLFileEntityPtr MTDatabaseUtil::cachedFileInfo(const QString& fileId) const
{
    if (fileId.isEmpty())
        return nullptr;
    const auto row = m_files->find(fileId);
    return row ? fileFromRow(*row) : nullptr;
}

// Reads the table and not the copy in memory, unlike cachedFileInfo, and so waits for the
// database.
VLFileEntityPtr MTDatabaseUtil::getFileInfoWithFileid(const QString& fileId, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    if (fileId.isEmpty())
        return nullptr;
    std::optional<rows::FileRow> row;
    inDatabase([&](DbConnection& db) { row = rows::fileById(db, fileId); });
    return row ? fileFromRow(*row) : nullptr;
}

// Calls change up to twice: now, on the record readers are shown, and later in the queue, on the
// stored one. It must therefore not rely on running once or on one thread. It gets null when there
// is no record and returns null to write nothing.
void MTDatabaseUtil::changeFileInfoInBackground(const QString& fileId,
                                                std::function<VLFileEntityPtr(VLFileEntityPtr)> change,
                                                std::function<void(VLFileEntityPtr)> done)
{
    const auto deliver = [done = std::move(done)](VLFileEntityPtr stored) {
        MainQueue::async([done, stored = std::move(stored)] {
            if (done)
                done(stored);
        });
    };
    const auto queue = currentQueue();
    if (!queue) {
        deliver(nullptr);
        return;
    }
    if (fileId.isEmpty()) {
        // Through the queue even without an id, so that every done comes in the order asked.
        queue->inDatabaseAsync([deliver](DbConnection&) { deliver(nullptr); });
        return;
    }
    // The record as change leaves it; nullopt when change writes nothing.
    const auto apply = [fileId, change = std::move(change)](const FileRecordMirror::Row& row) {
        VLFileEntityPtr record = change ? change(row ? fileFromRow(*row) : nullptr) : nullptr;
        if (!record)
            return FileRecordMirror::Row();
        // The id is set again after change has run, so a new or altered record cannot end up under
        // another id.
        record->setFileID(fileId);
        return FileRecordMirror::Row(fileRowToInsert(*record));
    };
    // Readers see the change from now on, before the queue has written it.
    m_files->askRow(
        fileId,
        [apply](const FileRecordMirror::Row& shown) {
            // When change returns nothing, readers keep seeing the record they saw before.
            const FileRecordMirror::Row changed = apply(shown);
            return changed ? changed : shown;
        },
        [&](FileRecordMirror::Ticket ticket) {
            queue->inDatabaseAsync([fileId, apply, deliver, files = m_files, ticket](DbConnection& db) {
                // Applied again to the row from the table, because that row may differ from the
                // one shown at the time of the call.
                FileRecordMirror::Row row = apply(rows::fileById(db, fileId));
                const bool written = row && rows::insertFile(db, *row);
                // Null from change is a decision and not a failure, so only an attempted write
                // that failed is logged.
                if (row)
                    reportFileInsert(written, fileId);
                // Settled before the answer is posted, so that done finds the copy in memory
                // already up to date.
                files->settleRow(ticket, written ? row : std::nullopt);
                deliver(written ? fileFromRow(*row) : nullptr);
            });
        });
}

// Answers with one entry per id in the order asked; an empty id gives null without a lookup, and
// so does an unknown one.
void MTDatabaseUtil::loadFileInfosWithFileids(const QStringList& fileIds,
                                              std::function<void(QList<VLFileEntityPtr>)> completion)
{
    const auto deliver = [completion = std::move(completion)](const QList<std::optional<rows::FileRow>>& found) {
        QList<VLFileEntityPtr> list;
        for (const auto& row : found)
            list << (row ? fileFromRow(*row) : nullptr);
        if (completion)
            completion(list);
    };
    auto queue = currentQueue();
    if (!queue) {
        // Keeps the length of the answer without a store: two ids give two nulls, so positions
        // still match.
        MainQueue::async([deliver, n = fileIds.size()] { deliver(QList<std::optional<rows::FileRow>>(n)); });
        return;
    }
    queue->inDatabaseAsync([fileIds, deliver](DbConnection& db) {
        QList<std::optional<rows::FileRow>> found;
        for (const QString& id : fileIds)
            found << (id.isEmpty() ? std::nullopt : rows::fileById(db, id));
        MainQueue::async([deliver, found = std::move(found)] { deliver(found); });
    });
}

// Changes only the path in the record; the file itself is not moved here. The record is left alone
// when its path is no longer from.
void MTDatabaseUtil::moveFileSavepathInBackground(const QString& fileId, const QString& from, const QString& to)
{
    const auto queue = currentQueue();
    if (!queue)
        return;
    // Used for both the shown and the stored row, so the two follow one rule. With from /a/x and
    // to /b/x, a record at /a/x changes to /b/x and one at /c/x stays as it is.
    const auto move = [from, to](FileRecordMirror::Row row) {
        if (row && row->savePath == from)
            row->savePath = to;
        return row;
    };
    m_files->askRow(fileId, move, [&](FileRecordMirror::Ticket ticket) {
        queue->inDatabaseAsync([fileId, from, move, files = m_files, ticket](DbConnection& db) {
            const FileRecordMirror::Row row = rows::fileById(db, fileId);
            // The path is compared again in the queue, since an earlier write may have changed it
            // after the call. Only a real move is written.
            const bool written = row && row->savePath == from && rows::insertFile(db, *move(row));
            files->settleRow(ticket, written ? move(row) : std::nullopt);
        });
    });
}

bool MTDatabaseUtil::updateFile(const VLFileEntityPtr& file, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    if (!file)
        return false;
    const rows::FileRow row{file->fileID(),   file->fileUrl(),   file->sessionId(), file->filename(),
                            file->savepath(), file->fileState(), file->progress()};
    bool ok = false;
    inDatabase([&](DbConnection& db) {
        ok = rows::updateFile(db, row);
        // Done inside the block and only on success, so the copy in memory follows the table.
        if (ok)
            m_files->updated(row);
    });
    return ok;
}

bool MTDatabaseUtil::removeFileInfoWithSessionId(const QString& sessionId, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    bool ok = false;
    inDatabase([&](DbConnection& db) {
        ok = rows::deleteFilesForSession(db, sessionId);
        if (ok)
            m_files->removedSession(sessionId);
    });
    // The files go only after their records have been deleted; if the delete fails, the remaining
    // records still have their files.
    if (ok) {
        // Null for an empty or unsafe session id, so no other folder can be named here.
        const QString folder = UtilTools::getCurrentUserSessionPathWithSessionId(sessionId, QStringLiteral("FileCache"));
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
    return ok;
}

void MTDatabaseUtil::removeFileInfoWithSessionIdInBackground(const QString& sessionId)
{
    const auto queue = currentQueue();
    if (!queue)
        return;
    // Worked out when the call is made, so the block removes the folder that belonged to the
    // session at that time.
    const QString folder = UtilTools::getCurrentUserSessionPathWithSessionId(sessionId, QStringLiteral("FileCache"));
    m_files->askRemoveSession(sessionId, [&](FileRecordMirror::Ticket ticket) {
        queue->inDatabaseAsync([sessionId, folder, files = m_files, ticket](DbConnection& db) {
            const bool removed = rows::deleteFilesForSession(db, sessionId);
            // Settled with the result before the early return below, so a failed delete does not
            // leave the removal pending in memory.
            files->settleRemoveSession(ticket, removed);
            if (!removed) {
                Log::warn(QStringLiteral("store: file records of a session not removed"));
                return;
            }
            if (!folder.isEmpty())
                QDir(folder).removeRecursively();
        });
    });
}

bool MTDatabaseUtil::removeFileInfoWithFileId(const QString& fileId, MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    std::optional<rows::FileRow> record;
    bool ok = false;
    inDatabase([&](DbConnection& db) {
        // Read before the delete, because the path and state are needed afterwards and are gone
        // with the row.
        record = rows::fileById(db, fileId);
        ok = rows::deleteFile(db, fileId);
        if (ok)
            m_files->removed(fileId);
    });
    // The path in a record may name the user's own file, so it is removed only if isClientFile
    // accepts it.
    if (record && !record->savePath.isEmpty() && isClientFile(record->savePath, record->fileState))
        QFile::remove(record->savePath);
    return ok;
}

void MTDatabaseUtil::removeFileInfoWithFileIdInBackground(const QString& fileId)
{
    const auto queue = currentQueue();
    if (!queue || fileId.isEmpty())
        return;
    // The empty row hides the record from readers of the copy in memory right away, before the
    // queue has deleted it.
    m_files->askRow(
        fileId, [](const FileRecordMirror::Row&) { return FileRecordMirror::Row(); },
        [&](FileRecordMirror::Ticket ticket) {
            queue->inDatabaseAsync([fileId, files = m_files, ticket](DbConnection& db) {
                const std::optional<rows::FileRow> record = rows::fileById(db, fileId);
                const bool removed = rows::deleteFile(db, fileId);
                // Has to be told separately, because nullopt in settleRow is also what a failed
                // write passes; only this call says that the record is really gone.
                if (removed)
                    files->removed(fileId);
                files->settleRow(ticket, std::nullopt);
                // The file is removed only after its record was deleted, and still inside the
                // block.
                if (removed && record && !record->savePath.isEmpty() && isClientFile(record->savePath, record->fileState))
                    QFile::remove(record->savePath);
            });
        });
}

// Empties the table and, if that succeeded, the copy in memory. The files on disk are not touched.
void MTDatabaseUtil::cleanFileTable(MainThreadWait::Site caller)
{
    const MainThreadWait::Outer outer(caller);
    inDatabase([&](DbConnection& db) {
        if (rows::deleteAllFiles(db))
            m_files->cleared();
    });
}

void MTDatabaseUtil::cleanFileTableInBackground(std::function<void(bool)> done)
{
    // Nothing is posted without a callback; otherwise the result arrives on the main queue, with
    // false for a closed store.
    const auto deliver = [done = std::move(done)](bool ok) {
        if (done)
            MainQueue::async([done, ok] { done(ok); });
    };
    const auto queue = currentQueue();
    if (!queue) {
        deliver(false);
        return;
    }
    // The clearing is announced to the copy in memory before the delete is queued, and the ticket
    // is settled with the real result before done is told.
    m_files->askClear([&](FileRecordMirror::Ticket ticket) {
        queue->inDatabaseAsync([deliver, files = m_files, ticket](DbConnection& db) {
            const bool ok = rows::deleteAllFiles(db);
            files->settleClear(ticket, ok);
            deliver(ok);
        });
    });
}

} // namespace velune
