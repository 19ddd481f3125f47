/*
 * Loads images and icons from the application's resources by name. Two function-local statics hold
 * the state, one the decoded images and one the names that were not found, each behind its own
 * mutex. Images and icons share the record of misses.
 */
#include "ui/ImageResources.h"

#include "core/Logging.h"

#include <QFile>
#include <QHash>
#include <QSet>

#include <mutex>

namespace velune {

namespace {
// The set answers quickly whether a name was recorded before, while the list keeps the order of
// the first misses.
struct Missing {
    std::mutex mutex;
    QStringList names;
    QSet<QString> seen;
};
Missing& missing()
{
    static Missing m;
    return m;
}
// The shipped images never change: each is decoded once and handed out as a shared copy.
struct Decoded {
    std::mutex mutex;
    QHash<QString, QImage> images;
};
Decoded& decoded()
{
    static Decoded d;
    return d;
}
} // namespace

QImage applicationImageNamed(const QString& name)
{
    if (name.isEmpty())
        return {};
    {
        std::lock_guard lock(decoded().mutex);
        const auto found = decoded().images.constFind(name);
        if (found != decoded().images.cend())
            return *found;
    }
    // Decoding runs outside the lock, so two threads asking for the same new name may both decode
    // it; the later insert then replaces the earlier image.
    QImage image(QStringLiteral(":/images/") + name + QStringLiteral(".png"));
    if (!image.isNull()) {
        std::lock_guard lock(decoded().mutex);
        decoded().images.insert(name, image);
    }
    // Addresses passed as a placeholder (a service account's own picture) are no names.
    if (image.isNull() && !name.contains(u'/') && !name.contains(u':')) {
        std::lock_guard lock(missing().mutex);
        if (!missing().seen.contains(name)) {
            missing().seen.insert(name);
            missing().names << name;
            Log::warn(QStringLiteral("no application image named %1").arg(name));
        }
    }
    return image;
}

QIcon controlIconNamed(const QString& name)
{
    const QString path = QStringLiteral(":/velune/controls/") + name + QStringLiteral(".svg");
    if (QFile::exists(path))
        return QIcon(path);
    std::lock_guard lock(missing().mutex);
    if (!missing().seen.contains(name)) {
        missing().seen.insert(name);
        missing().names << name;
        Log::warn(QStringLiteral("no control icon named %1").arg(name));
    }
    return {};
}

QStringList missingApplicationImages()
{
    // The guard outlives the building of the return value, so the list is copied under the lock.
    std::lock_guard lock(missing().mutex);
    return missing().names;
}

} // namespace velune
