/*
 * Fetches the favourites changed since a stored mark and turns the reply into one batch of rows
 * for the store. requestCollectDiff posts the user id and the mark, applyReply has changesOfReply
 * parse the answer, and the rows go to m_writer or the user's database. The mark is saved last,
 * from the batch's completion, so a failed write makes the next request ask for the same changes
 * again. Callbacks watch m_alive through a weak pointer, because they may run after the object is
 * gone.
 */
#include "sessions/VLCollectDiffSync.h"

#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/crypto/CryptoTools.h"
#include "sessions/MessageSendTexts.h"
#include "web/GKHttpModule.h"
#include "web/MTSysConfigModule.h"
#include "web/UserData.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace velune {

namespace {

// Ids come as text or as numbers.
QString idText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    // Going through qint64 keeps plain digits: 12345678 stays "12345678", where formatting the
    // double directly would give "1.23457e+07".
    if (value.isDouble())
        return QString::number(qint64(value.toDouble()));
    // Null, missing or otherwise typed values give an empty id, which both loops in changesOfReply
    // skip.
    return QString();
}

} // namespace

QString VLCollectDiffSync::markName()
{
    return GKClientState::shareInstance().userID() + sendtexts::kCollectMarkSuffix;
}

QString VLCollectDiffSync::currentMark()
{
    const auto entry = MTSysConfigModule::shareInstance().getSysConfigEntity(markName());
    if (!entry || entry->sysConfigValue().isEmpty())
        return QStringLiteral("0");
    return entry->sysConfigValue();
}

std::optional<VLCollectDiffSync::Changes> VLCollectDiffSync::changesOfReply(const QJsonObject& reply)
{
    // Only the text "true" passes; a JSON boolean makes toString() return an empty string and the
    // reply is refused.
    if (reply.value(QStringLiteral("result")).toString() != QLatin1String("true"))
        return std::nullopt;
    const QJsonValue data = reply.value(QStringLiteral("data"));
    if (!data.isObject())
        return std::nullopt;
    const QJsonObject dic = data.toObject();
    const QJsonValue mark = dic.value(QStringLiteral("date"));
    const QJsonValue added = dic.value(QStringLiteral("add"));
    const QJsonValue deleted = dic.value(QStringLiteral("del"));
    // One wrongly typed field refuses the whole reply, a numeric date included. Empty arrays pass
    // and give a Changes without rows.
    if (!mark.isString() || !added.isArray() || !deleted.isArray())
        return std::nullopt;

    Changes changes;
    changes.mark = mark.toString();
    for (const QJsonValue& value : added.toArray()) {
        const QJsonObject entry = value.toObject();
        const QJsonValue simpleMsg = entry.value(QStringLiteral("simpleMsg"));
        const QString id = idText(entry.value(QStringLiteral("id")));
        if (!simpleMsg.isString() || id.isEmpty())
            continue;
        const QJsonDocument doc = QJsonDocument::fromJson(UtilTools::getDecryptMsg(simpleMsg.toString()).toUtf8());
        if (!doc.isObject() || doc.object().isEmpty())
            continue;
        QVariantMap row = doc.object().toVariantMap();
        // Inserted after the deciphered keys, so these four values replace any of the same name
        // inside the message.
        row.insert(QStringLiteral("ID"), id);
        row.insert(QStringLiteral("detailId"), QStringLiteral("-1"));
        row.insert(QStringLiteral("state"), QStringLiteral("1"));
        row.insert(QStringLiteral("time"), entry.value(QStringLiteral("time")).toVariant());
        changes.rows << row;
    }
    // Deletions follow additions: with id 7 in both lists, the batch holds its state "1" row first
    // and its state "2" row later.
    for (const QJsonValue& value : deleted.toArray()) {
        const QString id = idText(value);
        if (!id.isEmpty())
            changes.rows << QVariantMap{{QStringLiteral("state"), QStringLiteral("2")}, {QStringLiteral("ID"), id}};
    }
    return changes;
}

void VLCollectDiffSync::requestCollectDiff(std::function<void()> done)
{
    // Taken once at request time, so the new mark is saved under the name whose old mark was sent,
    // even if the user id changes before the reply.
    const QString name = markName();
    const QVariantMap fields = GKHttpModule::envelope(
        {{QStringLiteral("uid"), UserData::instance().cUserId}, {QStringLiteral("date"), currentMark()}});
    if (fields.isEmpty()) {
        if (done)
            done();
        return;
    }
    // The sync belongs to the page that asked; a late reply after it went draws nothing.
    auto alive = std::weak_ptr<bool>(m_alive);
    GKHttpModule::httpsPostWithUrl(
        GKHttpModule::baseUrl(WebHostKind::Business) + sendtexts::kCollectDiffListPath, fields,
        [this, alive, name, done](const QJsonObject& reply) {
            // Must come before applyReply, since the captured this is a bare pointer.
            if (alive.expired())
                return;
            applyReply(reply, name, done);
        },
        [alive, done](const WebError&) {
            // The page shows what the store already holds.
            if (!alive.expired() && done)
                done();
        });
}

void VLCollectDiffSync::applyReply(const QJsonObject& reply, const QString& name, const std::function<void()>& done)
{
    const std::optional<Changes> changes = changesOfReply(reply);
    // Without rows the stored mark stays as it is, even when the reply carries a newer date.
    if (!changes || changes->rows.isEmpty()) {
        if (done)
            done();
        return;
    }
    // Written without waiting; the mark moves on only once the batch is stored.
    const auto completion = [alive = std::weak_ptr<bool>(m_alive), name, mark = changes->mark,
                             count = changes->rows.size(), done](std::optional<MTDatabaseError> error) {
        // This part uses only captured values, so the mark is saved even if the object has gone
        // meanwhile; an empty mark never replaces a stored one.
        if (!error && !mark.isEmpty()) {
            auto& config = MTSysConfigModule::shareInstance();
            const auto entry = config.getSysConfigEntity(name);
            // The same test as in currentMark: an entry with an empty value counts as missing and
            // takes the add path.
            if (entry && !entry->sysConfigValue().isEmpty()) {
                entry->setSysConfigValue(mark);
                config.updateSysConfigValueWithSysConfigName(entry);
            } else {
                config.addSysConfigEntitiesToDBAndMaintainWithsysConfigName(name, mark);
            }
        } else if (error) {
            Log::info(QStringLiteral("favourites: the batch of %1 changes was not stored").arg(count));
        }
        // Runs after a failed write too, so the caller is not left waiting.
        if (done && !alive.expired())
            done();
    };
    if (m_writer)
        m_writer(changes->rows, completion);
    else
        MTDatabaseUtil::instance().inserCollectMessageInBackground(changes->rows, completion);
}

} // namespace velune
