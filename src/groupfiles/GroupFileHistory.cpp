/*
 * Keeps each group's transfer list in memory and in a JSON file, along with a URL-to-path map and
 * an error list. List operations go through listFor, which starts the read of a group's file on
 * first use, and through change, which edits the entries. An edit made before the read is done is
 * remembered and laid over what the read finds, then saved once. State is shared with the read's
 * completion only through a weak pointer, so a destroyed history is left alone. The map and the
 * error list are not cached: each call reads their file again.
 */
#include "groupfiles/GroupFileHistory.h"

#include "core/AppFolder.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/util/FileCopy.h"
#include "core/util/FileSaves.h"
#include "core/util/UtilToolsFiles.h"
#include "groupfiles/GroupFileTexts.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonDocument>

#include <utility>

namespace velune {

namespace gf = groupfiletexts;

namespace {

bool exists(const QString& path)
{
    return FileSaves::exists(path);
}

// An empty path, an unreadable file and text that is not JSON all give nullopt, so callers handle
// one case: no document.
std::optional<QJsonDocument> readJson(const QString& path)
{
    if (path.isEmpty())
        return std::nullopt;
    const std::optional<QByteArray> bytes = FileSaves::read(path);
    if (!bytes)
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
    if (doc.isNull())
        return std::nullopt;
    return doc;
}

// True means the text was handed to FileSaves, not that it has reached the disk; false comes only
// from an empty path.
bool writeJson(const QString& path, const QJsonDocument& doc)
{
    if (path.isEmpty())
        return false;
    FileSaves::save(path, doc.toJson(QJsonDocument::Indented), QStringLiteral("group file history"));
    return true;
}

QVariantMap readMap()
{
    const auto doc = readJson(GroupFileHistory::downloadsMapPath());
    return doc ? doc->object().toVariantMap() : QVariantMap();
}

} // namespace

// The callback lives in State rather than in the history itself, so that a read's completion and a
// waiting removeAll can reach it through the weak pointer.
GroupFileHistory::GroupFileHistory(std::function<bool(const QString& url)> isLive) : m_state(std::make_shared<State>())
{
    m_state->isLive = std::move(isLive);
}

bool GroupFileHistory::sameEntry(const QVariantMap& a, const QVariantMap& b)
{
    if (a.value(gf::kUrl).toString() != b.value(gf::kUrl).toString())
        return false;
    // Compared before the values because a missing "id" and an empty one both read as an empty
    // string, yet they are different entries.
    if (a.contains(gf::kId) != b.contains(gf::kId))
        return false;
    return a.value(gf::kId).toString() == b.value(gf::kId).toString();
}

QString GroupFileHistory::downloadsMapPath()
{
    return QDir(applicationSupportDirectory()).filePath(QStringLiteral("GroupFileHistory/groupFileDownloadsFile"));
}

QString GroupFileHistory::errorListPath()
{
    return QDir(applicationSupportDirectory()).filePath(QStringLiteral("GroupFileError"));
}

// User 7 and group 42 give "7/42", so two accounts in the same group never share a list.
QString GroupFileHistory::cacheKey(const QString& groupId) const
{
    return GKClientState::shareInstance().userID() + u'/' + groupId;
}

// Works on a copy and returns it; the caller's list keeps its states. Finished, failed and
// cancelled entries pass unchanged. A "downing" record whose URL has no live task comes back as
// "cancelDown", an "uploading" one as "cancelUpload". Without an isLive callback no transfer
// counts as live.
QVariantList GroupFileHistory::fixStale(const State& state, QVariantList list)
{
    for (QVariant& entry : list) {
        QVariantMap record = entry.toMap();
        const QString current = record.value(gf::kCurrentState).toString();
        const bool down = current == gf::state::waitDown || current == gf::state::downing;
        const bool up = current == gf::state::waitUpload || current == gf::state::uploading;
        if ((down || up) && !(state.isLive && state.isLive(record.value(gf::kUrl).toString()))) {
            record.insert(gf::kCurrentState, down ? gf::state::cancelDown : gf::state::cancelUpload);
            entry = record;
        }
    }
    return list;
}

void GroupFileHistory::clearCache()
{
    m_state->lists.clear();
    // Clearing alone is not enough: if the same group is asked for again before an old read ends,
    // its key is back in the hash. The raised number lets that old read see that the new list is
    // not its own.
    ++m_state->generation;
}

// Use the returned pointer at once and don't keep it: a later insert into the QHash may move its
// values, and clearCache destroys them.
GroupFileHistory::List* GroupFileHistory::listFor(const QString& groupId)
{
    const QString path = groupId.isEmpty() ? QString() : UtilTools::getGroupFileHistoryWithSessionId(groupId);
    if (path.isEmpty())
        return nullptr;
    const QString key = cacheKey(groupId);
    List& list = m_state->lists[key];
    if (list.read || list.reading)
        return &list;
    // Set before the read is started, so that further calls meanwhile return the same list instead
    // of starting a second read.
    list.reading = true;
    // Shared by both lambdas: the first fills it on the queue, the second takes it up when the
    // read has ended.
    auto bytes = std::make_shared<std::optional<QByteArray>>();
    // The path and key are fixed here, so the result goes to the account that asked even if
    // another user is signed in by then.
    FileCopy::runAsync(
        FileCopy::Queue::Looks, [path, bytes] { *bytes = FileSaves::read(path); },
        [weak = std::weak_ptr<State>(m_state), generation = m_state->generation, key, groupId, path, bytes] {
            const auto state = weak.lock();
            if (!state || state->generation != generation || !state->lists.contains(key))
                return;
            List& list = state->lists[key];
            // A missing or unreadable file gives a null document, whose array is empty: the group
            // then starts with an empty list.
            const QJsonDocument doc = *bytes ? QJsonDocument::fromJson(**bytes) : QJsonDocument();
            QVariantList entries = fixStale(*state, doc.array().toVariantList());
            bool changed = false;
            for (const Change& change : std::as_const(list.asked))
                changed = change(entries) || changed;
            list.asked.clear();
            list.entries = entries;
            list.read = true;
            list.reading = false;
            // States corrected by fixStale don't count as a change, so a read with nothing waiting
            // writes nothing back.
            if (changed)
                writeJson(path, QJsonDocument(QJsonArray::fromVariantList(entries)));
            // Posted last, when the entries and flags are set, so that a receiver calling load or
            // isRead gets the finished list.
            NotificationCenter::defaultCenter().post(kHistoryRead, nullptr, {{gf::kGroupId, groupId}});
        });
    return &list;
}

bool GroupFileHistory::isRead(const QString& groupId) const
{
    const auto it = m_state->lists.constFind(cacheKey(groupId));
    return it != m_state->lists.constEnd() && it->read;
}

QVariantList GroupFileHistory::load(const QString& groupId)
{
    const List* list = listFor(groupId);
    return list ? list->entries : QVariantList();
}

QVariantList GroupFileHistory::current(const QString& groupId)
{
    return fixStale(*m_state, load(groupId));
}

// While the read runs, the result speaks only of the entries shown so far; the change is run again
// on the list read in.
bool GroupFileHistory::change(const QString& groupId, const Change& change)
{
    List* list = listFor(groupId);
    if (!list)
        return false;
    const bool changed = change(list->entries);
    if (list->read) {
        if (changed)
            writeJson(UtilTools::getGroupFileHistoryWithSessionId(groupId),
                      QJsonDocument(QJsonArray::fromVariantList(list->entries)));
    } else {
        // Kept even when it changed nothing here, since the entry it looks for may so far be only
        // in the file.
        list->asked << change;
    }
    return changed;
}

void GroupFileHistory::add(const QVariantMap& record)
{
    const QString groupId = record.value(gf::kGroupId).toString();
    if (groupId.isEmpty())
        return;
    // The record is captured by value because the lambda may run again after this call has
    // returned. With A, B, C in the list, adding a new B gives B, A, C.
    change(groupId, [record](QVariantList& list) {
        for (qsizetype i = 0; i < list.size(); ++i)
            if (sameEntry(list.at(i).toMap(), record)) {
                list.removeAt(i);
                break;
            }
        list.prepend(record);
        return true;
    });
}

// The entry keeps its place: saving a new B into A, B gives A, B. Only add moves a record to the
// top.
bool GroupFileHistory::save(const QVariantMap& record)
{
    return change(record.value(gf::kGroupId).toString(), [record](QVariantList& list) {
        for (QVariant& entry : list)
            if (sameEntry(entry.toMap(), record)) {
                entry = record;
                return true;
            }
        return false;
    });
}

// Ignores "id" and looks for the url passed in, not the record's own, so a record that carries a
// new "url" can still replace the entry filed under the old one.
bool GroupFileHistory::saveByUrl(const QVariantMap& record, const QString& url)
{
    return change(record.value(gf::kGroupId).toString(), [record, url](QVariantList& list) {
        for (QVariant& entry : list)
            if (entry.toMap().value(gf::kUrl).toString() == url) {
                entry = record;
                return true;
            }
        return false;
    });
}

void GroupFileHistory::remove(const QVariantMap& record)
{
    const QString groupId = record.value(gf::kGroupId).toString();
    const QString url = record.value(gf::kUrl).toString();
    const bool removed = change(groupId, [url](QVariantList& list) {
        for (qsizetype i = 0; i < list.size(); ++i)
            if (list.at(i).toMap().value(gf::kUrl).toString() == url) {
                list.removeAt(i);
                return true;
            }
        return false;
    });
    // Posted after the change, so a receiver that loads the list no longer finds the entry.
    if (removed)
        NotificationCenter::defaultCenter().post(gf::kDeleteItem, nullptr, {{gf::kGroupId, groupId}});
}

void GroupFileHistory::removeAll(const QString& groupId)
{
    // A weak pointer, because this lambda may be stored in the State's own waiting changes: a
    // shared one would form a cycle and keep the State alive. Liveness is asked anew on each run.
    const bool removed = change(groupId, [state = std::weak_ptr<State>(m_state)](QVariantList& list) {
        const auto live = state.lock();
        QVariantList kept;
        for (const QVariant& entry : std::as_const(list))
            if (live && live->isLive && live->isLive(entry.toMap().value(gf::kUrl).toString()))
                kept << entry;
        // Entries are only ever left out, so equal sizes mean nothing went: no save and no
        // notification.
        if (kept.size() == list.size())
            return false;
        list = kept;
        return true;
    });
    if (removed)
        NotificationCenter::defaultCenter().post(gf::kDeleteItem, nullptr, {{gf::kGroupId, groupId}});
}

// Gives an empty string for an unknown URL; whether the file still stands at the returned path is
// not checked.
QString GroupFileHistory::downloadedPath(const QString& url) const
{
    if (url.isEmpty())
        return {};
    return readMap().value(url).toString();
}

void GroupFileHistory::setDownloadedPath(const QString& url, const QString& path)
{
    if (url.isEmpty())
        return;
    // The whole map is read and written back so that the other URLs keep their paths.
    QVariantMap map = readMap();
    map.insert(url, path);
    writeJson(downloadsMapPath(), QJsonDocument(QJsonObject::fromVariantMap(map)));
}

void GroupFileHistory::forgetDownloadedPath(const QString& url)
{
    if (url.isEmpty() || !exists(downloadsMapPath()))
        return;
    QVariantMap map = readMap();
    // remove returns how many keys went; 0 means the URL was unknown and the file stays untouched.
    if (map.remove(url) > 0)
        writeJson(downloadsMapPath(), QJsonDocument(QJsonObject::fromVariantMap(map)));
}

void GroupFileHistory::appendError(const QVariant& entry)
{
    const auto doc = readJson(errorListPath());
    QJsonArray list = doc ? doc->array() : QJsonArray();
    // Goes at the end, so this list runs oldest first, unlike the group lists.
    list.append(QJsonValue::fromVariant(entry));
    writeJson(errorListPath(), QJsonDocument(list));
}

} // namespace velune
