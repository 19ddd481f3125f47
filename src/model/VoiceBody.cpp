/*
 * Turns a voice message's body into the JSON its entity carries and prepares the sound in the
 * background. p_getMessageContentFromMsgData reads the length, names the files and returns; a task
 * on a pool of two threads then saves the audio and has VoiceDecoder convert it. The returned path
 * can therefore name a wav that does not exist yet.
 */
#include "core/util/GKPathHelp.h"
#include "model/MTMessageEntity.h"
#include "model/ModelJson.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QThreadPool>

namespace velune {

namespace {
QThreadPool& voicePool()
{
    // Allocated once and not deleted, so no pool destructor runs among the statics at exit; the
    // post routine does the waiting.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        // A decode still running when the process ends would use Qt after its statics are
        // gone: the application waits for the (short) decodes as it goes.
        qAddPostRoutine([] { voicePool().waitForDone(10000); });
        return p;
    }();
    return *pool;
}

// The conversation id names a file; anything but letters, digits and "_" is replaced.
QString safeFileComponent(const QString& s)
{
    QString out = s;
    for (QChar& c : out) {
        // isLetterOrNumber also accepts letters beyond ASCII, hence the second test: "a-é1"
        // becomes "a__1".
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'_')
            c = u'_';
    }
    return out;
}
} // namespace

bool VoiceDecoder::decode(const QString& input, const QString& output)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("speexdec"));
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, {input, output});
    if (!process.waitForStarted(10000))
        return false;
    // A decoder that overruns its minute is killed, then given five seconds to end.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

void VoiceDecoder::waitForAll() { voicePool().waitForDone(); }

QString MTMessageEntity::p_getMessageContentFromMsgData(const QByteArray& data, quint64 serverId,
                                                        const QString& conversationId)
{
    QJsonObject voice;
    if (data.size() >= 5) {
        const auto* b = reinterpret_cast<const unsigned char*>(data.constData());
        const quint64 seconds = (quint64(b[0]) << 24) | (quint64(b[1]) << 16) | (quint64(b[2]) << 8) | quint64(b[3]);
        // The first four bytes are the seconds, high byte first: 0, 0, 0, 12 gives 12, while 61 or
        // more becomes 0.
        voice.insert(QStringLiteral("length"), qint64(seconds < 61 ? seconds : 0));
    }
    // A body shorter than its header carries no audio at all.
    const QByteArray audio = data.size() > 4 ? data.mid(4) : QByteArray();

    const QString folder = GKPathHelp::voiceCachePath();
    // The cleaned id has no % left, so the second arg() can only fill %2: "a%1" with 42 gives
    // "a_1-42".
    const QString name = QStringLiteral("%1-%2").arg(safeFileComponent(conversationId)).arg(serverId);
    const QString base = folder.isEmpty() ? name : QDir(folder).filePath(name);
    const QString wav = base + QStringLiteral(".wav");
    voice.insert(QStringLiteral("path"), wav);

    if (!folder.isEmpty()) {
        voicePool().start([audio, base, wav] {
            // commit() puts the file in place whole, so the decoder does not read a half-written
            // one.
            QSaveFile file(base);
            if (!file.open(QIODevice::WriteOnly) || file.write(audio) != audio.size() || !file.commit())
                return;
            if (!audio.isEmpty())
                VoiceDecoder::decode(base, wav);
        });
    }
    return modeljson::pretty(voice);
}

} // namespace velune
