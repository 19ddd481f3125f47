/*
 * Implements small value records: factories that fill configuration and file records, a
 * lock-guarded base record, a message whose session id depends on its type, and a clock shifted by
 * a shared gap. The factories return new shared objects. The message needs its type set before its
 * session id, and must keep that type for the original id to be read back correctly.
 */
#include "model/SmallRecords.h"

#include "core/Clock.h"
#include "core/UtilTools.h"

#include <atomic>

namespace velune {

std::shared_ptr<MTSysConfigEntity> MTSysConfigEntity::initWithsysConfigName(const QString& name, const QString& value)
{
    auto e = std::make_shared<MTSysConfigEntity>();
    e->setSysConfigName(name);
    e->setSysConfigValue(value);
    return e;
}

std::shared_ptr<VLFileEntity> VLFileEntity::initWithFileInfo(const QVariantMap& dic)
{
    auto e = std::make_shared<VLFileEntity>();
    e->setFileID(dic.value(QStringLiteral("file_unique")).toString());
    e->setFileUrl(dic.value(QStringLiteral("file_url")).toString());
    e->setFilename(dic.value(QStringLiteral("file_name")).toString());
    e->setFileState(dic.value(QStringLiteral("file_state")).toString());
    e->setSessionId(dic.value(QStringLiteral("sessionId")).toString());
    const QString path = dic.value(QStringLiteral("file_path")).toString();
    // A missing path and the literal text "null" both become an empty string that isn't null.
    e->setSavepath(path.isNull() || path == QLatin1String("null") ? QStringLiteral("") : path);
    return e;
}

std::shared_ptr<VLFileEntity> VLFileEntity::dicWithDBFileFromResult(const QVariantMap& dic)
{
    auto e = initWithFileInfo(dic);
    // A missing or non-numeric entry gives 0.
    e->setProgress(dic.value(QStringLiteral("progress")).toDouble());
    return e;
}

// Getters return copies because a reference would outlive the lock. Each call locks on its own, so
// two calls in a row may see values from different updates.
qint64 GKBaseEntity::lastUpdateTime() const { std::lock_guard l(m_mutex); return m_lastUpdateTime; }
void GKBaseEntity::setLastUpdateTime(qint64 v) { std::lock_guard l(m_mutex); m_lastUpdateTime = v; }
QString GKBaseEntity::userId() const { std::lock_guard l(m_mutex); return m_userId; }
void GKBaseEntity::setUserId(const QString& v) { std::lock_guard l(m_mutex); m_userId = v; }
QString GKBaseEntity::objID() const { std::lock_guard l(m_mutex); return m_objID; }
void GKBaseEntity::setObjID(const QString& v) { std::lock_guard l(m_mutex); m_objID = v; }
qint64 GKBaseEntity::objectVersion() const { std::lock_guard l(m_mutex); return m_objectVersion; }
void GKBaseEntity::setObjectVersion(qint64 v) { std::lock_guard l(m_mutex); m_objectVersion = v; }

QString GKBaseEntity::getOriginalID() const
{
    // Works on a copy taken through the locking getter. Holding m_mutex here as well would
    // deadlock, as std::mutex isn't recursive. For "user_12_3" the result is "12", not "12_3".
    const QString id = userId();
    if (!id.contains(u'_'))
        return QString();
    return id.section(u'_', 1, 1);
}

void MessageEntity::setSessionId(const QString& sessionId)
{
    if (msgType() == 2 || msgType() == 3)
        m_sessionId = QStringLiteral("group_") + sessionId;
    else if (msgType() == 1)
        m_sessionId = sessionId;
}

QString MessageEntity::orginId() const
{
    if (msgType() == 2 || msgType() == 3)
        return m_sessionId.mid(6);
    if (msgType() == 1)
        return m_sessionId;
    return QString();
}

bool MessageEntity::isEqualToMessage(const MessageEntity* other) const
{
    if (other == this)
        return true;
    // A null other is unequal. Sender, type and sequence number play no part.
    return other && other->msgContent() == msgContent() && other->msgTime() == msgTime();
}

namespace {
// Shared by the whole process and atomic, so it can be set on one thread while others read the
// time.
std::atomic<qint32> g_gap{0};
} // namespace

void MessageDate::setLocalAndServerGap(qint32 gap) { g_gap = gap; }
QDateTime MessageDate::date() { return Clock::instance().now().addSecs(g_gap); }
// Dividing by 1000.0 keeps the milliseconds as a fraction: 1500 ms with a gap of 2 gives 3.5.
double MessageDate::dateTimeInterval() { return UtilTools::serverTimeMillisecond() / 1000.0 + g_gap; }

} // namespace velune
