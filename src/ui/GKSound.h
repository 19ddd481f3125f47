#pragma once

#include <QHash>
#include <QString>

#include <memory>
#include <unordered_map>

namespace velune {

// A loaded sound that can be started again from its beginning.
class SoundClip {
public:
    virtual ~SoundClip() = default;
    virtual void playFromStart() = 0;
};

// Where sounds come from; the Qt one plays through QSoundEffect, tests install their own.
class SoundBackend {
public:
    virtual ~SoundBackend() = default;
    // Null when the application has no sound of that name.
    virtual std::unique_ptr<SoundClip> load(const QString& name) = 0;
};

// Looks sounds up in the application's "sounds" folder next to the executable, then among
// the sounds built into the application.
class QtSoundBackend : public SoundBackend {
public:
    explicit QtSoundBackend(QString folder = {});
    std::unique_ptr<SoundClip> load(const QString& name) override;

private:
    QString m_folder;
};

// The client's notification sounds, cached by name. Main thread only.
class GKSound {
public:
    static GKSound& instance();
    // nullptr restores the Qt backend; the cache is emptied.
    void setBackend(std::unique_ptr<SoundBackend> backend);

    // Restarts a sound still playing; an unknown name plays and caches nothing.
    void playSoundByPath(const QString& name);
    int cachedCount() const { return int(m_sounds.size()); }

private:
    GKSound();
    std::unique_ptr<SoundBackend> m_backend;
    std::unordered_map<QString, std::unique_ptr<SoundClip>> m_sounds;
};

} // namespace velune
