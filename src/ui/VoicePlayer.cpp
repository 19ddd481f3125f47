/*
 * Reads a WAV file into samples and plays them through a replaceable output. VoicePlayer ends the
 * current voice, parses the new file, then starts an output and keeps it only if the start
 * succeeds. The output's report of the end goes back through the event loop, where a generation
 * number tells whether it still concerns the current voice. Both a stop and a natural end clear
 * the player's state before ended is emitted, so a slot may start the next voice at once.
 */
#include "ui/VoicePlayer.h"

#include <QAudioSink>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QMediaDevices>
#include <QPointer>

#include <cstring>
#include <utility>

namespace velune {

namespace {

// A minute of 48 kHz stereo 16-bit audio is about 11 MB; voice messages are far shorter.
constexpr qint64 kMaxWavBytes = 32 * 1024 * 1024;

quint32 le32(const char* p)
{
    // Unsigned bytes keep values above 127 from being sign-extended: 80 BB 00 00 in hex reads as
    // 48000.
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}

quint16 le16(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return quint16(b[0] | (b[1] << 8));
}

std::optional<PcmClip> refuse(QString* error, const char* why)
{
    if (error)
        *error = QString::fromLatin1(why);
    return std::nullopt;
}

// The sound card through Qt Multimedia, pulling the samples from a buffer.
class QtAudioOutput : public AudioOutput {
public:
    ~QtAudioOutput() override { stop(); }

    bool start(const PcmClip& clip, std::function<void()> finished) override
    {
        stop();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull() || !device.isFormatSupported(clip.format))
            return false;
        // The buffer reads from this member by pointer, so the bytes must stay in place and
        // unchanged until the sink is gone.
        m_pcm = clip.pcm;
        m_buffer = std::make_unique<QBuffer>(&m_pcm);
        m_buffer->open(QIODevice::ReadOnly);
        m_sink = std::make_unique<QAudioSink>(device, clip.format);
        QObject::connect(m_sink.get(), &QAudioSink::stateChanged, m_sink.get(),
                         [this, finished = std::move(finished)](QAudio::State state) {
                             // Idle: every sample went out. Stopped with an error: the device went away.
                             if (state == QAudio::IdleState
                                 || (state == QAudio::StoppedState && m_sink && m_sink->error() != QAudio::NoError)) {
                                 if (finished)
                                     finished();
                             }
                         });
        m_sink->start(m_buffer.get());
        return m_sink->error() == QAudio::NoError;
    }

    void stop() override
    {
        if (m_sink) {
            // Disconnected before the stop, so that the state change it causes is not taken for
            // the end of the clip.
            QObject::disconnect(m_sink.get(), nullptr, nullptr, nullptr);
            m_sink->stop();
        }
        // Released from reader to source: the sink pulls from the buffer, and the buffer points
        // into the bytes.
        m_sink.reset();
        m_buffer.reset();
        m_pcm.clear();
    }

private:
    QByteArray m_pcm;
    std::unique_ptr<QBuffer> m_buffer;
    std::unique_ptr<QAudioSink> m_sink;
};

// The function-local static is built at first use, so setting a factory does not depend on the
// order of static initialisation.
VoicePlayer::OutputFactory& outputFactory()
{
    static VoicePlayer::OutputFactory factory;
    return factory;
}

} // namespace

std::optional<PcmClip> parsePcmWav(const QByteArray& bytes, QString* error)
{
    if (bytes.size() > kMaxWavBytes)
        return refuse(error, "too large");
    if (bytes.size() < 12 || std::memcmp(bytes.constData(), "RIFF", 4) != 0 || std::memcmp(bytes.constData() + 8, "WAVE", 4) != 0)
        return refuse(error, "not a WAV file");
    std::optional<QAudioFormat> format;
    qsizetype at = 12;
    while (at + 8 <= bytes.size()) {
        const char* chunk = bytes.constData() + at;
        // Held in 64 bits, so a length of FFFFFFFF hex stays a large positive number and the
        // comparisons with the available bytes hold.
        const qint64 declared = le32(chunk + 4);
        const qsizetype body = at + 8;
        const qint64 available = bytes.size() - body;
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (declared < 16 || declared > available)
                return refuse(error, "broken format chunk");
            const char* f = bytes.constData() + body;
            const quint16 encoding = le16(f);
            const quint16 channels = le16(f + 2);
            const quint32 rate = le32(f + 4);
            const quint16 bits = le16(f + 14);
            if (encoding != 1)
                return refuse(error, "not PCM");
            if (channels < 1 || channels > 2 || rate < 4000 || rate > 96000 || (bits != 8 && bits != 16))
                return refuse(error, "unsupported PCM layout");
            QAudioFormat f2;
            f2.setSampleRate(int(rate));
            f2.setChannelCount(channels);
            f2.setSampleFormat(bits == 8 ? QAudioFormat::UInt8 : QAudioFormat::Int16);
            format = f2;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format)
                return refuse(error, "samples before their format");
            // A decoder writing to a stream may leave the length open; the file's end bounds it.
            const qint64 length = std::min(declared, available);
            // Cuts a partial last frame: 16-bit stereo has 4 bytes a frame, so 1003 bytes become
            // 1000.
            const int frame = format->bytesPerFrame();
            PcmClip clip{*format, bytes.mid(body, length - length % frame)};
            if (clip.pcm.isEmpty())
                return refuse(error, "no samples");
            return clip;
        }
        if (declared > available)
            break;
        // Chunks are padded to an even length: a body of 17 bytes at offset 20 puts the next chunk
        // at 38, not 37.
        at = body + declared + (declared & 1);
    }
    return refuse(error, "no samples");
}

std::optional<PcmClip> readPcmWav(const QString& path, QString* error)
{
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return refuse(error, "cannot open the file");
    if (file.size() > kMaxWavBytes)
        return refuse(error, "too large");
    return parsePcmWav(file.readAll(), error);
}

VoicePlayer::VoicePlayer(QObject* parent) : QObject(parent) {}

VoicePlayer::~VoicePlayer()
{
    stopPlayAudio();
}

void VoicePlayer::setOutputFactory(OutputFactory factory)
{
    outputFactory() = std::move(factory);
}

bool VoicePlayer::playAudioByPath(const QString& path)
{
    // Stops before the file is read, so a file that cannot be read still ends the current voice.
    stopPlayAudio();
    const std::optional<PcmClip> clip = readPcmWav(path);
    if (!clip)
        return false;
    auto output = outputFactory() ? outputFactory()() : std::make_unique<QtAudioOutput>();
    if (!output)
        return false;
    const quint64 generation = ++m_generation;
    QPointer<VoicePlayer> self(this);
    // The output may report the end from inside its own callbacks: release it afterwards.
    auto finished = [self, generation] {
        if (!self)
            return;
        QMetaObject::invokeMethod(
            self,
            [self, generation] {
                // A stop or a newer voice has moved the generation on, making this report stale.
                // The output is null when start reported an end and then failed.
                if (!self || self->m_generation != generation || !self->m_output)
                    return;
                const QString path = self->m_path;
                self->m_output.reset();
                self->m_path.clear();
                // Emitted last, with a copy of the path, because a slot may start another voice or
                // delete the player.
                emit self->ended(path);
            },
            Qt::QueuedConnection);
    };
    if (!output->start(*clip, finished))
        return false;
    m_output = std::move(output);
    m_path = QDir::cleanPath(path);
    return true;
}

void VoicePlayer::stopPlayAudio()
{
    // Moved on even when nothing plays, so an end report still in the queue is dropped.
    ++m_generation;
    if (!m_output)
        return;
    m_output->stop();
    m_output.reset();
    // The exchange empties the path before the signal goes out; clearing it afterwards would wipe
    // the path of a voice started by a slot.
    emit ended(std::exchange(m_path, QString()));
}

void VoicePlayer::stopPlayAudioByPath(const QString& path)
{
    // Both sides are cleaned, so voice//a.wav matches voice/a.wav.
    if (m_output && m_path == QDir::cleanPath(path))
        stopPlayAudio();
}

} // namespace velune
