#pragma once

#include <QRecursiveMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace velune {

// A typed key-value store backed by one file (a JSON object). Every write saves at once,
// replacing the file in one step so a crash never leaves half a file. Any thread.
class GKOptionsBase {
public:
    // Loads the file; a missing or unreadable file starts an empty store.
    explicit GKOptionsBase(const QString& fileName);
    // A store that is never saved.
    GKOptionsBase();
    virtual ~GKOptionsBase();

    QString filename() const { return m_filename; }

    // Writes the values when a path is set; false when the file could not be written (the
    // values stay in memory and go out with the next change).
    bool save();

    QVariant readObjectForKey(const QString& key) const;
    // A null value removes the key.
    void writeObject(const QVariant& object, const QString& key);
    bool readBoolValueForKey(const QString& key, bool defaultValue) const;
    void writeBoolValue(bool value, const QString& key);
    quint32 readUInt32ValueForKey(const QString& key, quint32 defaultValue = 0) const;
    void writeUInt32Value(quint32 value, const QString& key);

private:
    QString m_filename;
    QVariantMap m_storage;
    mutable QRecursiveMutex m_lock;
};

} // namespace velune
