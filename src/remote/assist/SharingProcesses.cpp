/*
 * Runs the sharing service and the tunnel as child processes and ends them without blocking the
 * caller. A path found by helperProgram goes to one of the two factories, which give null for an
 * empty one. The service is driven by text lines: commands go to its input, and readLines turns
 * its output into callbacks. The tunnel's output is discarded, and it reports only a failed start.
 * Each wrapper hands its QProcess to endProcessLater when it is done, so the process may outlive
 * the wrapper.
 */
#include "remote/assist/SharingProcesses.h"

#include "core/Clock.h"
#include "core/Logging.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>

#include <algorithm>
#include <utility>
#include <csignal>
#include <sys/prctl.h>

namespace velune::assist {

namespace {

// A helper dies with the client, so a crashed client leaves no sharing behind.
void dieWithParent(QProcess& process)
{
    // Runs in the child between fork and exec, so only async-signal-safe calls belong here. The
    // kernel ties the signal to the thread that forked, not to the whole client.
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

} // namespace

void endProcessLater(QProcess* process, int graceMs, int killAfterMs)
{
    if (!process)
        return;
    // The handlers capture the wrapper that owned the process, which may be in its destructor now.
    process->disconnect();
    process->setParent(nullptr);
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
        return;
    }
    QObject::connect(process, &QProcess::finished, process, [process] { process->deleteLater(); });
    // Turns null once the finished process is deleted, so a timer that fires late does nothing.
    const QPointer<QProcess> alive(process);
    const auto terminate = [alive] {
        if (alive && alive->state() != QProcess::NotRunning)
            alive->terminate();
    };
    if (graceMs <= 0)
        terminate();
    else
        Clock::instance().singleShot(graceMs, terminate);
    // Counted from this call: a grace of 3000 with 3000 more kills at 6000 ms, a grace of 0 at
    // 3000 ms.
    Clock::instance().singleShot(std::max(graceMs, 0) + killAfterMs, [alive] {
        if (alive && alive->state() != QProcess::NotRunning)
            alive->kill();
    });
}

namespace {

class ProcessServiceConnection : public ServiceConnection {
public:
    explicit ProcessServiceConnection(const QString& program)
    {
        m_process = new QProcess;
        dieWithParent(*m_process);
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        m_process->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(m_process, &QProcess::readyReadStandardOutput, m_process, [this] { readLines(); });
        // A failed start emits no finished signal, so it is reported here; a crash is left to the
        // finished handler, which avoids reporting it twice.
        QObject::connect(m_process, &QProcess::errorOccurred, m_process, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart && onError)
                onError(QStringLiteral("the sharing service did not start"));
        });
        QObject::connect(m_process, &QProcess::finished, m_process, [this](int code, QProcess::ExitStatus) {
            if (!m_ending && onError)
                onError(QStringLiteral("the sharing service ended (%1)").arg(code));
        });
        m_program = program;
    }
    ~ProcessServiceConnection() override { invalidate(); }

    void startVncXpcService(const QString& name) override
    {
        // The first call starts the program and later ones only write to it. The line may be
        // written while the process is still starting, because QProcess buffers it. Once m_ending
        // is set, nothing is started again.
        if (m_process && m_process->state() == QProcess::NotRunning && !m_ending)
            m_process->start(m_program, {});
        write("start " + name.toUtf8());
    }
    void endVNCService() override
    {
        // Set before the command goes out, so the exit it causes is not reported as an error.
        m_ending = true;
        write("end");
    }
    void invalidate() override
    {
        if (!m_process)
            return;
        m_ending = true;
        QProcess* process = m_process;
        // Cleared first, so a second call, such as the destructor's, finds nothing to do.
        m_process = nullptr;
        process->disconnect();
        process->closeWriteChannel();
        // The service stops its VNC server when the pipe closes; one that does not is ended,
        // and killed after that, without the GUI thread waiting for either.
        endProcessLater(process, kServiceGraceMs, kKillAfterMs);
    }

private:
    void write(const QByteArray& line)
    {
        if (m_process && m_process->state() != QProcess::NotRunning)
            m_process->write(line + '\n');
    }
    void readLines()
    {
        m_buffer += m_process->readAllStandardOutput();
        // A read may end in the middle of a line; the rest stays in m_buffer until its newline
        // arrives. "waiting 5901,abc" passes on "5901,abc".
        for (qsizetype at = m_buffer.indexOf('\n'); at >= 0; at = m_buffer.indexOf('\n')) {
            const QByteArray line = m_buffer.left(at).trimmed();
            m_buffer.remove(0, at + 1);
            if (line.startsWith("waiting ")) {
                if (onWaiting)
                    onWaiting(QString::fromUtf8(line.mid(8)));
            } else if (line == "disconnected") {
                if (onDisconnected)
                    onDisconnected();
            } else if (line.startsWith("failed")) {
                // The reason given here is the one error reported; the exit that follows stays
                // silent.
                m_ending = true;
                if (onError)
                    onError(QString::fromUtf8(line.mid(6).trimmed()));
            }
        }
    }

    QProcess* m_process = nullptr;
    QString m_program;
    QByteArray m_buffer;
    bool m_ending = false;
};

class ProcessTunnelTask : public TunnelTask {
public:
    ProcessTunnelTask() : m_process(new QProcess) {}
    ~ProcessTunnelTask() override { terminate(); }
    bool start(const QString& program, const QStringList& arguments)
    {
        // What can be known without waiting is answered now; an exec that fails later is
        // reported through onFailedToStart rather than awaited here.
        const QFileInfo info(program);
        if (!info.isFile() || !info.isExecutable())
            return false;
        dieWithParent(*m_process);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(QProcess::nullDevice());
        QObject::connect(m_process, &QProcess::errorOccurred, m_process, [this](QProcess::ProcessError error) {
            // The callback is taken out before it runs, so it can run only once.
            if (error == QProcess::FailedToStart && onFailedToStart)
                std::exchange(onFailedToStart, nullptr)();
        });
        m_process->start(program, arguments);
        // True means the start is under way, not that the program is already running.
        return m_process->state() != QProcess::NotRunning;
    }
    void terminate() override
    {
        // The process is handed over for good; a second call passes null, which endProcessLater
        // ignores.
        endProcessLater(m_process, 0, kKillAfterMs);
        m_process = nullptr;
    }

private:
    QProcess* m_process;
};

} // namespace

QString helperProgram(const QString& name)
{
    const QString here = QCoreApplication::applicationDirPath();
    QStringList places{here, here + QStringLiteral("/../libexec/velune")};
#ifdef VELUNE_HELPER_BUILD_DIR
    places << QStringLiteral(VELUNE_HELPER_BUILD_DIR);
#endif
    for (const QString& place : places) {
        const QFileInfo info(QDir(place).filePath(name));
        if (info.isFile() && info.isExecutable())
            return info.absoluteFilePath();
    }
    return QString();
}

std::unique_ptr<ServiceConnection> startSharingServiceProcess(const QString& program)
{
    if (program.isEmpty())
        return nullptr;
    return std::make_unique<ProcessServiceConnection>(program);
}

std::unique_ptr<TunnelTask> launchTunnelProcess(const QString& program, const QStringList& arguments)
{
    if (program.isEmpty())
        return nullptr;
    auto task = std::make_unique<ProcessTunnelTask>();
    // On failure the task's destructor disposes of the unstarted process.
    if (!task->start(program, arguments)) {
        Log::info(QStringLiteral("ProxyTask launch failed"));
        return nullptr;
    }
    return task;
}

} // namespace velune::assist
