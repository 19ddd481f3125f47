/*
 * Holds the user's collected emotions in one in-memory map and moves changes between the map, the
 * local database and the server. A new module, or getEmotions(), loads the map from the record
 * source, and ids changed during a background read are noted so that the late rows do not
 * overwrite them. A sync merges the server's rows into the map, then stores them, and moves the
 * sync mark only after the store succeeded. The add and delete web calls only report through
 * callbacks; applying their result to the map is left to the caller.
 */
#include "chat/emotion/GKCustomEmotionsModule.h"

#include "core/NotificationCenter.h"
#include "web/MTSysConfigModule.h"
#include "web/GKHttpModule.h"
#include "web/UserData.h"

#include <QJsonDocument>

#include <algorithm>
#include <memory>
#include <mutex>

namespace velune {

namespace {

std::mutex g_moduleLock;
std::unique_ptr<GKCustomEmotionsModule> g_module;
GKCustomEmotionsModule::RecordSource g_source;

QString emoticonUrl(const QString& call)
{
    return GKHttpModule::baseUrl(WebHostKind::Business) + QStringLiteral("velune/allow/emoticon/") + call;
}

// toString() gives an empty string for a value that is not text, so a JSON true needs its own
// test. A missing result or a number such as 1 counts as failure.
bool resultIsTrue(const QJsonObject& reply)
{
    const QJsonValue result = reply.value(QStringLiteral("result"));
    return result.toString() == QLatin1String("true") || (result.isBool() && result.toBool());
}

// A double goes through qint64, so 12.0 becomes "12" and matches the same id sent as text. An
// invalid variant gives an empty string.
QString text(const QVariant& value)
{
    // Ids and states may come as numbers or as text.
    if (value.typeId() == QMetaType::Double)
        return QString::number(qint64(value.toDouble()));
    return value.toString();
}

const QString kMarkKey = QStringLiteral("emoticons");

} // namespace

GKCustomEmotionsModule::GKCustomEmotionsModule() { load(); }

// The constructor runs load() while g_moduleLock is held, so a record source must not call
// shareInstance(): std::mutex is not recursive. The reference is valid only until removeEmotions()
// destroys the module.
GKCustomEmotionsModule& GKCustomEmotionsModule::shareInstance()
{
    std::lock_guard guard(g_moduleLock);
    if (!g_module)
        g_module.reset(new GKCustomEmotionsModule());
    return *g_module;
}

void GKCustomEmotionsModule::setRecordSource(RecordSource source) { g_source = std::move(source); }

void GKCustomEmotionsModule::load()
{
    const quint64 load = ++m_loads;
    const auto arrived = [this, load, alive = std::weak_ptr<const bool>(m_alive)](const QList<GKEmotionCollecModel>& records) {
        // The order of the tests matters: once the module is gone, m_loads must not be read. The
        // number drops the answer of an older load when two overlap.
        if (!alive.lock() || load != m_loads)
            return;
        {
            QMutexLocker lock(&m_lock);
            // Ids changed during the read win over the rows. Say the rows are 5 and 9, and
            // meanwhile 7 was added and 9 deleted: 5 is taken from the rows, 9 is skipped and no
            // longer in the map to be kept, 7 is copied from the map, which leaves 5 and 7.
            const QSet<QString> changed = m_changedWhileLoading.value_or(QSet<QString>());
            m_changedWhileLoading.reset();
            QMap<QString, GKEmotionCollecModel> next;
            for (const auto& record : records)
                if (!changed.contains(record.idStr))
                    next.insert(record.idStr, record);
            for (const QString& id : changed)
                if (const auto kept = customEmotions.constFind(id); kept != customEmotions.cend())
                    next.insert(id, *kept);
            customEmotions.swap(next);
        }
    };
    if (g_source) {
        arrived(g_source());
        return;
    }
    {
        QMutexLocker lock(&m_lock);
        // Noting starts before the read is requested, so a change made right after the request is
        // not missed.
        m_changedWhileLoading.emplace();
    }
    MTDatabaseUtil::instance().getCustomEmoticonsInBackground([arrived, alive = std::weak_ptr<const bool>(m_alive)](
                                                                  const QList<GKEmotionCollecModel>& records) {
        arrived(records);
        if (alive.lock())
            NotificationHelp::postNotification(upDataCustomEmotion);
    });
}

// Removals are noted even when the map lacks the id, because the pending rows may still hold it.
// Outside a background load this does nothing.
void GKCustomEmotionsModule::noteChanged(const QString& id)
{
    // Under the lock.
    if (m_changedWhileLoading)
        m_changedWhileLoading->insert(id);
}

QList<GKEmotionCollecModel> GKCustomEmotionsModule::getAllEmotions() const
{
    QList<GKEmotionCollecModel> all;
    {
        QMutexLocker lock(&m_lock);
        all = customEmotions.values();
    }
    // The map orders its keys as text; the picker shows the newest (largest id) first.
    std::stable_sort(all.begin(), all.end(), [](const GKEmotionCollecModel& a, const GKEmotionCollecModel& b) {
        // As text "10" sorts before "9"; as numbers 10 comes first here. An id that is not a
        // number converts to 0, and equal values keep the map's order.
        return a.idStr.toLongLong() > b.idStr.toLongLong();
    });
    return all;
}

void GKCustomEmotionsModule::addEmotionWithModel(const std::optional<GKEmotionCollecModel>& model)
{
    if (!model)
        return;
    {
        QMutexLocker lock(&m_lock);
        customEmotions.insert(model->idStr, *model);
        noteChanged(model->idStr);
    }
    // Posted after the lock is released: this QMutex is not recursive, so an observer reading the
    // set during the post would deadlock.
    NotificationHelp::postNotification(upDataCustomEmotion);
}

// Only the id and url of a row reach the map. Rows apply in list order, so the last one wins for a
// repeated id, and a missing state converts to 0 and files the record.
void GKCustomEmotionsModule::updataEmotions(const QVariantList& list)
{
    {
        QMutexLocker lock(&m_lock);
        for (const QVariant& item : list) {
            const QVariantMap dic = item.toMap();
            GKEmotionCollecModel record;
            record.idStr = text(dic.value(QStringLiteral("id")));
            record.url = dic.value(QStringLiteral("url")).toString();
            if (text(dic.value(QStringLiteral("state"))).toInt() == 2)
                customEmotions.remove(record.idStr);
            else
                customEmotions.insert(record.idStr, record);
            noteChanged(record.idStr);
        }
    }
    NotificationHelp::postNotification(upDataCustomEmotion);
}

// A null id is ignored, but an empty non-null one is handled like any other. Unlike adding and
// merging, this posts no notification.
void GKCustomEmotionsModule::delEmotionWithId(const QString& id)
{
    if (id.isNull())
        return;
    QMutexLocker lock(&m_lock);
    customEmotions.remove(id);
    noteChanged(id);
}

void GKCustomEmotionsModule::delEmotionWithModels(const QList<GKEmotionCollecModel>& models)
{
    for (const auto& model : models)
        delEmotionWithId(model.idStr);
}

bool GKCustomEmotionsModule::isExistEmotionByUrl(const QString& url) const
{
    QMutexLocker lock(&m_lock);
    return std::any_of(customEmotions.cbegin(), customEmotions.cend(),
                       [&](const GKEmotionCollecModel& record) { return record.url == url; });
}

void GKCustomEmotionsModule::getEmotions()
{
    shareInstance().load();
}

void GKCustomEmotionsModule::removeEmotions()
{
    std::lock_guard guard(g_moduleLock);
    g_module.reset();
}

QString GKCustomEmotionsModule::syncMark()
{
    // The marker is a per-user row of the configuration store, so it follows the account.
    const auto entity = MTSysConfigModule::shareInstance().getSysConfigEntity(kMarkKey);
    const QString mark = entity ? entity->sysConfigValue() : QString();
    return mark == QLatin1String("null") ? QString() : mark;
}

void GKCustomEmotionsModule::setSyncMark(const QString& mark)
{
    MTSysConfigModule::shareInstance().addSysConfigEntitiesToDBAndMaintainWithsysConfigName(kMarkKey, mark);
}

void GKCustomEmotionsModule::loadEmoticonListData()
{
    const QString uid = UserData::instance().cUserId;
    if (uid.isEmpty())
        return;
    const QVariantMap params{{QStringLiteral("uid"), uid}, {QStringLiteral("dateStr"), syncMark()}};
    // The mark moves only after a successful store, so after a failed request or write the next
    // call asks from the same mark again. Merging the same rows twice gives the same map, as they
    // are keyed by id.
    GKHttpModule::httpsPostWithUrl(emoticonUrl(QStringLiteral("queryList.do")), params, [uid](const QJsonObject& reply) {
        // The answer is the asking account's: after a switch it would fill the next one's store.
        if (!resultIsTrue(reply) || UserData::instance().cUserId != uid)
            return;
        const QString mark = text(reply.value(QStringLiteral("dateStr")).toVariant());
        const QVariantList list = reply.value(QStringLiteral("list")).toArray().toVariantList();
        // An empty answer keeps the mark, so nothing in between is missed.
        if (mark.isEmpty() || list.isEmpty())
            return;
        // The rows for the database get an empty remark in place of the text "null"; the map merge
        // reads no remark and takes the list as it came.
        QVariantList rows;
        for (const QVariant& item : list) {
            QVariantMap row = item.toMap();
            const QString remark = row.value(QStringLiteral("remark")).toString();
            row.insert(QStringLiteral("remark"), remark == QLatin1String("null") ? QString() : remark);
            rows << row;
        }
        // The merge runs here on the main thread; the map is locked anyway.
        shareInstance().updataEmotions(list);
        // Written on the store's queue. A marker past rows that were never written would lose
        // them for good.
        MTDatabaseUtil::instance().inserCustomEmoticonsInBackground(rows, [uid, mark](bool stored) {
            // The account is tested again because the write finishes later, and setSyncMark()
            // writes for whoever is signed in by then.
            if (stored && UserData::instance().cUserId == uid)
                setSyncMark(mark);
        });
    });
}

// Both callbacks must be set, since calling an empty std::function throws. A refusal without a
// message passes an empty string, not std::nullopt.
void GKCustomEmotionsModule::addEmotionOnServer(const QString& path, std::function<void(const QString&)> success,
                                                std::function<void(const std::optional<QString>&)> failure)
{
    const QVariantMap params{{QStringLiteral("uid"), UserData::instance().cUserId}, {QStringLiteral("url"), path}};
    GKHttpModule::httpsPostWithUrl(
        emoticonUrl(QStringLiteral("add.do")), params,
        [success, failure](const QJsonObject& reply) {
            if (resultIsTrue(reply))
                success(text(reply.value(QStringLiteral("data")).toVariant()));
            else
                failure(reply.value(QStringLiteral("message")).toString());
        },
        [failure](const WebError&) { failure(std::nullopt); });
}

void GKCustomEmotionsModule::deleteEmotionOnServer(const QString& id, std::function<void()> success,
                                                   std::function<void(const std::optional<QString>&)> failure)
{
    const QJsonObject inner{{QStringLiteral("uid"), UserData::instance().cUserId}, {QStringLiteral("ids"), id}};
    const QVariantMap params = GKHttpModule::envelope(inner);
    // With an empty envelope no request is made, and failure runs before this method returns.
    if (params.isEmpty()) {
        failure(std::nullopt);
        return;
    }
    GKHttpModule::httpsPostWithUrl(
        emoticonUrl(QStringLiteral("delete.do")), params,
        [success, failure](const QJsonObject& reply) {
            if (resultIsTrue(reply))
                success();
            else
                failure(reply.value(QStringLiteral("message")).toString());
        },
        [failure](const WebError&) { failure(std::nullopt); });
}

} // namespace velune
