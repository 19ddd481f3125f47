#include "ui/GKSound.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace velune {

namespace {
class QtSoundClip : public SoundClip {
public:
    explicit QtSoundClip(const QUrl& source) { m_effect.setSource(source); }
    void playFromStart() override
    {
        // One effect per sound: stopping first restarts it instead of overlapping a second copy.
        m_effect.stop();
        m_effect.play();
    }

private:
    QSoundEffect m_effect;
};
} // namespace

QtSoundBackend::QtSoundBackend(QString folder)
    : m_folder(std::move(folder))
{
    if (m_folder.isEmpty())
        m_folder = QCoreApplication::applicationDirPath() + QStringLiteral("/sounds");
}

std::unique_ptr<SoundClip> QtSoundBackend::load(const QString& name)
{
    // Names are the application's own; a name with a folder in it is not one of them.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return nullptr;
    const QString path = QDir(m_folder).filePath(name);
    if (QFileInfo(path).isFile())
        return std::make_unique<QtSoundClip>(QUrl::fromLocalFile(path));
    if (QFileInfo(QStringLiteral(":/sounds/") + name).isFile())
        return std::make_unique<QtSoundClip>(QUrl(QStringLiteral("qrc:/sounds/") + name));
    return nullptr;
}

GKSound& GKSound::instance()
{
    static GKSound sound;
    return sound;
}

GKSound::GKSound()
    : m_backend(std::make_unique<QtSoundBackend>())
{
    // The effects lean on the multimedia library's sample cache, which is gone by the time this
    // object's static storage ends: they are let go while the application still exists. At quit
    // that is before the loop's last deferred deletes, as each effect posts one for its sample;
    // the post routine covers an application that never ran its loop.
    if (auto* app = QCoreApplication::instance())
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { m_sounds.clear(); });
    qAddPostRoutine([] { instance().m_sounds.clear(); });
}

void GKSound::setBackend(std::unique_ptr<SoundBackend> backend)
{
    m_sounds.clear();
    m_backend = backend ? std::move(backend) : std::make_unique<QtSoundBackend>();
}

void GKSound::playSoundByPath(const QString& name)
{
    auto it = m_sounds.find(name);
    if (it == m_sounds.end()) {
        auto clip = m_backend->load(name);
        if (!clip)
            return;
        it = m_sounds.emplace(name, std::move(clip)).first;
    }
    it->second->playFromStart();
}

} // namespace velune
