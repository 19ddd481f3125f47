#pragma once

#include "core/DispatchQueue.h"

#include <QHash>
#include <QString>
#include <QVariant>

#include <atomic>
#include <memory>

namespace velune {


// The application's user defaults: small values that outlive a login, kept in
// "UserDefaults.ini" in the application folder. Main thread only.
class UserDefaults {
public:
    static UserDefaults& standard();
    explicit UserDefaults(const QString& filePath);
    ~UserDefaults(); // what was set reaches the file first

    QVariant value(const QString& key) const;
    QString string(const QString& key) const;
    void setValue(const QString& key, const QVariant& value);
    void remove(const QString& key);
    // Writes pending changes to disk soon, on a thread of its own: the write locks and syncs the
    // file, which under a busy disk took hundreds of milliseconds of the caller's.
    void synchronize();

private:
    // The values as the caller set them; the file is written behind, in the same order.
    QHash<QString, QVariant> m_values;
    struct File;
    std::shared_ptr<File> m_file; // made, used and deleted on m_disk
    std::shared_ptr<std::atomic<bool>> m_syncQueued;
    DispatchQueue::Owned m_disk;
};

} // namespace velune
