#include "login/GKOptionsBase.h"

#include "core/Logging.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace velune {

GKOptionsBase::GKOptionsBase() = default;

GKOptionsBase::GKOptionsBase(const QString& fileName) : m_filename(fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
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
    if (m_filename.isEmpty())
        return true;
    QDir().mkpath(QFileInfo(m_filename).absolutePath());
    QSaveFile file(m_filename);
    if (!file.open(QIODevice::WriteOnly)) {
        Log::warn(QStringLiteral("options file %1 cannot be written: %2").arg(m_filename, file.errorString()));
        return false;
    }
    file.write(QJsonDocument(QJsonObject::fromVariantMap(m_storage)).toJson());
    if (!file.commit()) {
        Log::warn(QStringLiteral("options file %1 cannot be written: %2").arg(m_filename, file.errorString()));
        return false;
    }
    return true;
}

QVariant GKOptionsBase::readObjectForKey(const QString& key) const
{
    QMutexLocker lock(&m_lock);
    return m_storage.value(key);
}

void GKOptionsBase::writeObject(const QVariant& object, const QString& key)
{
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
    return ok ? quint32(quint64(number)) : defaultValue;
}

void GKOptionsBase::writeUInt32Value(quint32 value, const QString& key)
{
    writeObject(QVariant(qint64(value)), key);
}

} // namespace velune
