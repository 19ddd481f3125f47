#include "groupfiles/GroupFileHistory.h"

#include "core/AppFolder.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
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

GroupFileHistory::GroupFileHistory(std::function<bool(const QString& url)> isLive) : m_isLive(std::move(isLive)) {}

bool GroupFileHistory::sameEntry(const QVariantMap& a, const QVariantMap& b)
{
    if (a.value(gf::kUrl).toString() != b.value(gf::kUrl).toString())
        return false;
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

QString GroupFileHistory::cacheKey(const QString& groupId) const
{
    return GKClientState::shareInstance().userID() + u'/' + groupId;
}

QVariantList GroupFileHistory::fixStale(QVariantList list) const
{
    for (QVariant& entry : list) {
        QVariantMap record = entry.toMap();
        const QString current = record.value(gf::kCurrentState).toString();
        const bool down = current == gf::state::waitDown || current == gf::state::downing;
        const bool up = current == gf::state::waitUpload || current == gf::state::uploading;
        if ((down || up) && !(m_isLive && m_isLive(record.value(gf::kUrl).toString()))) {
            record.insert(gf::kCurrentState, down ? gf::state::cancelDown : gf::state::cancelUpload);
            entry = record;
        }
    }
    return list;
}

std::optional<QVariantList> GroupFileHistory::readFromFile(const QString& groupId) const
{
    if (groupId.isEmpty())
        return std::nullopt;
    const auto doc = readJson(UtilTools::getGroupFileHistoryWithSessionId(groupId));
    if (!doc)
        return std::nullopt;
    return fixStale(doc->array().toVariantList());
}

QVariantList GroupFileHistory::load(const QString& groupId)
{
    if (groupId.isEmpty())
        return {};
    const QString key = cacheKey(groupId);
    const auto cached = m_cache.constFind(key);
    if (cached != m_cache.constEnd() && !cached->isEmpty())
        return *cached;
    if (auto read = readFromFile(groupId)) {
        if (!read->isEmpty())
            m_cache.insert(key, *read);
        return *read;
    }
    return m_cache.value(key);
}

bool GroupFileHistory::write(const QString& groupId, const QVariantList& list)
{
    const QString path = UtilTools::getGroupFileHistoryWithSessionId(groupId);
    if (path.isEmpty())
        return false;
    m_cache.insert(cacheKey(groupId), list);
    return writeJson(path, QJsonDocument(QJsonArray::fromVariantList(list)));
}

void GroupFileHistory::add(const QVariantMap& record)
{
    const QString groupId = record.value(gf::kGroupId).toString();
    if (groupId.isEmpty())
        return;
    QVariantList list = load(groupId);
    for (qsizetype i = 0; i < list.size(); ++i)
        if (sameEntry(list.at(i).toMap(), record)) {
            list.removeAt(i);
            break;
        }
    list.prepend(record);
    write(groupId, list);
}

bool GroupFileHistory::save(const QVariantMap& record)
{
    const QString groupId = record.value(gf::kGroupId).toString();
    QVariantList list = load(groupId);
    for (QVariant& entry : list)
        if (sameEntry(entry.toMap(), record)) {
            entry = record;
            return write(groupId, list);
        }
    return false;
}

bool GroupFileHistory::saveByUrl(const QVariantMap& record, const QString& url)
{
    const QString groupId = record.value(gf::kGroupId).toString();
    QVariantList list = load(groupId);
    for (QVariant& entry : list)
        if (entry.toMap().value(gf::kUrl).toString() == url) {
            entry = record;
            return write(groupId, list);
        }
    return false;
}

void GroupFileHistory::remove(const QVariantMap& record)
{
    const QString groupId = record.value(gf::kGroupId).toString();
    QVariantList list = load(groupId);
    for (qsizetype i = 0; i < list.size(); ++i)
        if (list.at(i).toMap().value(gf::kUrl).toString() == record.value(gf::kUrl).toString()) {
            list.removeAt(i);
            write(groupId, list);
            NotificationCenter::defaultCenter().post(gf::kDeleteItem, nullptr, {{gf::kGroupId, groupId}});
            return;
        }
}

void GroupFileHistory::removeAll(const QString& groupId)
{
    QVariantList list = load(groupId);
    if (list.isEmpty())
        return;
    QVariantList kept;
    for (const QVariant& entry : list)
        if (m_isLive && m_isLive(entry.toMap().value(gf::kUrl).toString()))
            kept << entry;
    if (kept.size() == list.size())
        return;
    write(groupId, kept);
    NotificationCenter::defaultCenter().post(gf::kDeleteItem, nullptr, {{gf::kGroupId, groupId}});
}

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
    QVariantMap map = readMap();
    map.insert(url, path);
    writeJson(downloadsMapPath(), QJsonDocument(QJsonObject::fromVariantMap(map)));
}

void GroupFileHistory::forgetDownloadedPath(const QString& url)
{
    if (url.isEmpty() || !exists(downloadsMapPath()))
        return;
    QVariantMap map = readMap();
    if (map.remove(url) > 0)
        writeJson(downloadsMapPath(), QJsonDocument(QJsonObject::fromVariantMap(map)));
}

void GroupFileHistory::appendError(const QVariant& entry)
{
    const auto doc = readJson(errorListPath());
    QJsonArray list = doc ? doc->array() : QJsonArray();
    list.append(QJsonValue::fromVariant(entry));
    writeJson(errorListPath(), QJsonDocument(list));
}

} // namespace velune
