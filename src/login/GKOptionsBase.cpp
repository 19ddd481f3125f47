/*
 * Keeps a map of values in memory and mirrors it to one JSON file. The file is read once, in the
 * constructor; after that reads look only at the map, and a write changes the map and hands the
 * whole of it to FileSaves. The typed readers and writers all go through readObjectForKey and
 * writeObject, which take the lock.
 */
#include "login/GKOptionsBase.h"

#include "core/Logging.h"
#include "core/util/FileSaves.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace velune {

GKOptionsBase::GKOptionsBase() = default;

GKOptionsBase::GKOptionsBase(const QString& fileName) : m_filename(fileName)
{
    const std::optional<QByteArray> bytes = FileSaves::read(fileName);
    if (!bytes)
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(*bytes);
    if (doc.isObject())
        m_storage = doc.object().toVariantMap();
    else
        Log::warn(QStringLiteral("options file %1 is unreadable; starting from the defaults").arg(fileName));
}

GKOptionsBase::~GKOptionsBase()
{
    save();
}

bool GKOptionsBase::save()
{
    QMutexLocker lock(&m_lock);
    // A store made without a path counts as saved, so callers need no special case for it.
    if (m_filename.isEmpty())
        return true;
    FileSaves::save(m_filename, QJsonDocument(QJsonObject::fromVariantMap(m_storage)).toJson(),
                    QStringLiteral("options file"));
    return true;
}

QVariant GKOptionsBase::readObjectForKey(const QString& key) const
{
    QMutexLocker lock(&m_lock);
    return m_storage.value(key);
}

void GKOptionsBase::writeObject(const QVariant& object, const QString& key)
{
    // Still held during the save below, which locks again: the mutex has to stay recursive.
    QMutexLocker lock(&m_lock);
    if (object.isNull())
        m_storage.remove(key);
    else
        m_storage.insert(key, object);
    save();
}

bool GKOptionsBase::readBoolValueForKey(const QString& key, bool defaultValue) const
{
    const QVariant value = readObjectForKey(key);
    return value.isValid() && !value.isNull() ? value.toBool() : defaultValue;
}

void GKOptionsBase::writeBoolValue(bool value, const QString& key)
{
    writeObject(QVariant(value), key);
}

quint32 GKOptionsBase::readUInt32ValueForKey(const QString& key, quint32 defaultValue) const
{
    const QVariant value = readObjectForKey(key);
    if (!value.isValid() || value.isNull())
        return defaultValue;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    // Keeps the low 32 bits: 4294967296 reads as 0 and -1 as 4294967295. Text that is no number
    // gives the default.
    return ok ? quint32(quint64(number)) : defaultValue;
}

void GKOptionsBase::writeUInt32Value(quint32 value, const QString& key)
{
    writeObject(QVariant(qint64(value)), key);
}

} // namespace velune
