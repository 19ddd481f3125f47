/*
 * Assembles small WAV files byte by byte, runs the parser over accepted and refused layouts, and
 * drives the player with an output that plays nothing. A clip travels from the file through the
 * parser to the output's start, which records the samples and keeps the end callback; calling that
 * callback plays the part of a clip running out. The output factory is static on the player, so
 * the fixture sets it before a voice is played and clears it afterwards. Stops and starts of all
 * outputs in a test land in one shared recorder.
 */
#include "ui/VoicePlayer.h"

#include <QCoreApplication>
#include <QSaveFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

namespace voice_player_test {

using namespace velune;

namespace {

// Writes the low byte first whatever the host's own order: le32(4) gives 04 00 00 00.
QByteArray le32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian(v, b.data());
    return b;
}

// A declared length of zero or more goes into the header in place of the real one, which lets a
// case lie about its size. An odd body gets a zero byte after it that the length does not count:
// "abc" declares 3 and takes up 4.
QByteArray chunk(const char* id, const QByteArray& body, qint64 declared = -1)
{
    QByteArray c = QByteArray(id, 4) + le32(quint32(declared < 0 ? body.size() : declared)) + body;
    if (body.size() % 2)
        c += '\0';
    return c;
}

QByteArray fmt(quint16 encoding, quint16 channels, quint32 rate, quint16 bits)
{
    // Bytes in one frame across all channels: one channel at 16 bits and two at 8 bits both give
    // 2. At 8000 frames a second the byte rate is then 16000.
    const quint16 align = quint16(channels * bits / 8);
    return chunk("fmt ", le16(encoding) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits));
}

QByteArray riff(const QByteArray& chunks)
{
    // The outer length counts the four letters of WAVE and the chunks, but not the eight bytes of
    // RIFF and the length itself.
    return "RIFF" + le32(quint32(4 + chunks.size())) + "WAVE" + chunks;
}

// Eight bytes make four whole frames both as 16-bit mono and as 8-bit stereo, so either format
// must hand back all of them.
const QByteArray kSamples = QByteArray::fromHex("0100ff7f0080feff");

// Records what reached the output; the test says when the clip has played out.
struct Recorder {
    QList<QByteArray> started;
    int stops = 0;
    // Held here instead of being called, so a test decides when a voice ends, even long after
    // another one has started.
    std::function<void()> finish;
    // Makes start fail before anything is recorded, like a device that cannot be opened.
    bool refuse = false;
};

class RecordingOutput : public AudioOutput {
public:
    // Keeps a reference only: the recorder must outlive every output made by the factory.
    explicit RecordingOutput(Recorder& r) : m_r(r) {}
    bool start(const PcmClip& clip, std::function<void()> finished) override
    {
        if (m_r.refuse)
            return false;
        m_r.started << clip.pcm;
        m_r.finish = std::move(finished);
        return true;
    }
    void stop() override { ++m_r.stops; }

private:
    Recorder& m_r;
};

class VoicePlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // Each call makes a new output over the same recorder, so the stop count runs on from one
        // voice to the next.
        VoicePlayer::setOutputFactory([this] { return std::make_unique<RecordingOutput>(rec); });
    }
    // The factory captures the fixture, so it has to go before the fixture does.
    void TearDown() override { VoicePlayer::setOutputFactory({}); }

    QString voice(const QString& name)
    {
        const QString path = dir.filePath(name);
        // The file appears under its path only at commit, so the player can never find one half
        // written.
        QSaveFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(riff(fmt(1, 1, 8000, 16) + chunk("data", kSamples)));
        EXPECT_TRUE(out.commit());
        return path;
    }

    QTemporaryDir dir;
    Recorder rec;
    // Declared last and so destroyed first, while the recorder that its output refers to is still
    // there.
    VoicePlayer player;
};

} // namespace

TEST(PcmWavTest, ReadsTheDecodersOutputAndRefusesEverythingElse)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int expectedBytes; // -1: refused
    };
    // Mono at 16 bits, two bytes to the frame. The cases below that need a valid format chunk
    // reuse it.
    const QByteArray mono16 = fmt(1, 1, 8000, 16);
    // The stream case declares 0x7fffffff bytes and must be cut to the 8 that are present. The
    // half frame declares 9 bytes, of which the last does not fill a frame and is dropped. The
    // LIST case works only if the pad byte after "abc" is skipped. Among the refused ones, the
    // short format chunk has 4 bytes instead of 16, and the long one claims 4000 where 16 follow;
    // mid(8) strips the id and length that fmt had already added.
    const QList<Case> cases = {
        {"mono 16-bit", riff(mono16 + chunk("data", kSamples)), int(kSamples.size())},
        {"8-bit stereo", riff(fmt(1, 2, 16000, 8) + chunk("data", kSamples)), int(kSamples.size())},
        {"an odd chunk before the samples", riff(mono16 + chunk("LIST", "abc") + chunk("data", kSamples)), int(kSamples.size())},
        {"open length from a stream", riff(mono16 + chunk("data", kSamples, 0x7fffffff)), int(kSamples.size())},
        {"half a frame at the end", riff(mono16 + chunk("data", kSamples + "\x01")), int(kSamples.size())},
        {"not RIFF", "RIFX" + riff(mono16).mid(4), -1},
        {"raw speex", QByteArray("Speex   1.2.1") + kSamples, -1},
        {"float samples", riff(fmt(3, 1, 8000, 32) + chunk("data", kSamples)), -1},
        {"samples before the format", riff(chunk("data", kSamples) + mono16), -1},
        {"format chunk cut short", riff(chunk("fmt ", le16(1) + le16(1))), -1},
        {"format longer than the file", riff(chunk("fmt ", mono16.mid(8), 4000)), -1},
        {"no samples", riff(mono16 + chunk("data", {})), -1},
        {"seven channels", riff(fmt(1, 7, 8000, 16) + chunk("data", kSamples)), -1},
        {"empty", {}, -1},
    };
    for (const Case& c : cases) {
        QString error;
        const auto clip = parsePcmWav(c.bytes, &error);
        // A refusal must also say why: a missing clip with an empty error fails the case.
        if (c.expectedBytes < 0) {
            EXPECT_FALSE(clip) << c.name;
            EXPECT_FALSE(error.isEmpty()) << c.name;
        } else {
            ASSERT_TRUE(clip) << c.name << ": " << error.toStdString();
            EXPECT_EQ(clip->pcm.size(), c.expectedBytes) << c.name;
        }
    }
    // The error argument can be left out. The format must come from the file's own header, with
    // 8-bit samples read as unsigned, as WAV stores them.
    const auto clip = parsePcmWav(riff(fmt(1, 2, 16000, 8) + chunk("data", kSamples)));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->format.sampleRate(), 16000);
    EXPECT_EQ(clip->format.channelCount(), 2);
    EXPECT_EQ(clip->format.sampleFormat(), QAudioFormat::UInt8);
}

TEST_F(VoicePlayerTest, OneVoiceAtATimeAndAPathStopsOnlyItsOwn)
{
    const QString first = voice(QStringLiteral("a.wav"));
    const QString second = voice(QStringLiteral("b.wav"));
    ASSERT_TRUE(player.playAudioByPath(first));
    EXPECT_EQ(rec.started, QList<QByteArray>{kSamples});
    EXPECT_EQ(player.playingPath(), first);

    // Another file's path leaves the playing one alone.
    player.stopPlayAudioByPath(second);
    EXPECT_TRUE(player.isPlaying());
    EXPECT_EQ(rec.stops, 0);

    // Starting another stops the first.
    ASSERT_TRUE(player.playAudioByPath(second));
    EXPECT_EQ(rec.stops, 1);
    EXPECT_EQ(player.playingPath(), second);
    player.stopPlayAudioByPath(second);
    EXPECT_FALSE(player.isPlaying());
    // One stop for the first voice when it was replaced and one for the second.
    EXPECT_EQ(rec.stops, 2);
    player.stopPlayAudio(); // nothing left to stop
    EXPECT_EQ(rec.stops, 2);
}

TEST_F(VoicePlayerTest, APlayedOutVoiceIsReleasedAndALateEndIsIgnored)
{
    const QString first = voice(QStringLiteral("a.wav"));
    QSignalSpy finished(&player, &VoicePlayer::ended);
    ASSERT_TRUE(player.playAudioByPath(first));
    // Copied now, because the next start overwrites the recorder's callback and the test needs
    // this old one again.
    auto endOfFirst = rec.finish;
    endOfFirst();
    // Lets an end that was queued on the event loop arrive before the state is read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(player.isPlaying());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toString(), first);
    EXPECT_EQ(rec.stops, 0); // played out, not stopped

    // The end of an earlier voice does not end the one playing now; a stop ends it too.
    ASSERT_TRUE(player.playAudioByPath(first));
    // Both playings use the same file, so the path cannot tell the old end from a current one; the
    // player has to know which playing a callback belongs to.
    endOfFirst();
    QCoreApplication::processEvents();
    EXPECT_TRUE(player.isPlaying());
    player.stopPlayAudio();
    // One end from playing out and one from the stop; the late callback added none.
    EXPECT_EQ(finished.count(), 2);
}

TEST_F(VoicePlayerTest, AFileThatIsNoVoiceOrAnOutputThatRefusesPlaysNothing)
{
    const QString good = voice(QStringLiteral("a.wav"));
    ASSERT_TRUE(player.playAudioByPath(good));
    QSaveFile bad(dir.filePath(QStringLiteral("bad.spx")));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("Speex   not decoded");
    ASSERT_TRUE(bad.commit());
    // The voice playing before stops in every case.
    EXPECT_FALSE(player.playAudioByPath(dir.filePath(QStringLiteral("bad.spx"))));
    EXPECT_FALSE(player.isPlaying());
    // The running voice was stopped although the new file turned out to be unplayable, so the
    // player does not fall back to it.
    EXPECT_EQ(rec.stops, 1);
    EXPECT_FALSE(player.playAudioByPath(dir.filePath(QStringLiteral("missing.wav"))));
    // The same file played at the top of this test, so the failure now can only come from the
    // output. The player must not count itself as playing after it.
    rec.refuse = true;
    EXPECT_FALSE(player.playAudioByPath(good));
    EXPECT_FALSE(player.isPlaying());
}
} // namespace voice_player_test
