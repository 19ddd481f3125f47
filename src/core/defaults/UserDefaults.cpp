#include "core/defaults/UserDefaults.h"

#include "core/AppFolder.h"
#include "core/DispatchQueue.h"

#include <QCoreApplication>
#include <QSettings>

namespace velune {

// The file's own object lives on the writing thread, which has no event loop: the update
// requests it posts itself are dropped there, the writes are the explicit syncs.
struct UserDefaults::File {
    QString path;
    std::unique_ptr<QSettings> settings;
    QSettings& open()
    {
        if (!settings)
            settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
        return *settings;
    }
    void sync()
    {
        open().sync();
        QCoreApplication::removePostedEvents(settings.get());
    }
};

UserDefaults& UserDefaults::standard()
{
    static UserDefaults defaults(applicationSupportDirectory() + QStringLiteral("/UserDefaults.ini"));
    return defaults;
}

UserDefaults::UserDefaults(const QString& filePath)
    : m_file(std::make_shared<File>()),
      m_syncQueued(std::make_shared<std::atomic<bool>>(false)),
      m_disk(DispatchQueue::make(QStringLiteral("velune.userdefaults")))
{
    m_file->path = filePath;
    const QSettings stored(filePath, QSettings::IniFormat);
    for (const QString& key : stored.allKeys())
        m_values.insert(key, stored.value(key));
}

UserDefaults::~UserDefaults()
{
    m_disk->async([file = std::move(m_file)] {
        file->sync();
        file->settings.reset();
    });
    m_disk.reset(); // let go: it writes what is queued without the caller waiting
}

QVariant UserDefaults::value(const QString& key) const
{
    return m_values.value(key);
}

QString UserDefaults::string(const QString& key) const
{
    return value(key).toString();
}

void UserDefaults::setValue(const QString& key, const QVariant& value)
{
    m_values.insert(key, value);
    m_disk->async([file = m_file, key, value] { file->open().setValue(key, value); });
    synchronize(); // as the file's object would on its own, soon after a change
}

void UserDefaults::remove(const QString& key)
{
    // As the file's own removal: the key and every key below it; an empty key removes all.
    const QString below = key + QLatin1Char('/');
    for (auto it = m_values.begin(); it != m_values.end();) {
        if (key.isEmpty() || it.key() == key || it.key().startsWith(below))
            it = m_values.erase(it);
        else
            ++it;
    }
    m_disk->async([file = m_file, key] { file->open().remove(key); });
    synchronize();
}

void UserDefaults::synchronize()
{
    // One write for a run of changes: a sync still queued takes the later ones too.
    if (m_syncQueued->exchange(true))
        return;
    m_disk->async([file = m_file, queued = m_syncQueued] {
        queued->store(false);
        file->sync();
    });
}

} // namespace velune
