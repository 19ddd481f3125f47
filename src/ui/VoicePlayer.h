#pragma once

#include <QAudioFormat>
#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace velune {

// Samples of a decoded voice message and their format.
struct PcmClip {
    QAudioFormat format;
    QByteArray pcm;
};

// Reads a PCM WAV file, as the voice decoder writes them. Anything else (no file, another
// encoding, a truncated or oversized header) gives nullopt and the reason.
std::optional<PcmClip> readPcmWav(const QString& path, QString* error = nullptr);
std::optional<PcmClip> parsePcmWav(const QByteArray& bytes, QString* error = nullptr);

// Where decoded voice goes: the sound card, a recorder in tests.
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    // Starts playing from the beginning; `finished` runs once when the clip has played out,
    // never after stop(). False when the output cannot play it.
    virtual bool start(const PcmClip& clip, std::function<void()> finished) = 0;
    virtual void stop() = 0;
};

// Plays one voice message at a time; starting another stops the first. Main thread only.
class VoicePlayer : public QObject {
    Q_OBJECT
public:
    using OutputFactory = std::function<std::unique_ptr<AudioOutput>()>;

    explicit VoicePlayer(QObject* parent = nullptr);
    ~VoicePlayer() override;

    // The outputs every player makes; an empty factory restores the sound card.
    static void setOutputFactory(OutputFactory factory);

    // False (and nothing plays) when the file cannot be read as a voice or the output refuses it.
    bool playAudioByPath(const QString& path);
    void stopPlayAudio();
    // Stops only when that file is the one playing.
    void stopPlayAudioByPath(const QString& path);
    bool isPlaying() const { return bool(m_output); }
    QString playingPath() const { return m_path; }

signals:
    // The voice stopped or played out.
    void ended(const QString& path);

private:
    std::unique_ptr<AudioOutput> m_output;
    QString m_path;
    quint64 m_generation = 0;
};

} // namespace velune
