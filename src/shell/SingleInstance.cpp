#include "shell/SingleInstance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <cstdio>

namespace velune {

namespace {

const QByteArray kReopen = "reopen\n";

QString socketFolder()
{
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    return runtime.isEmpty() ? QDir::tempPath() : runtime;
}

} // namespace

SingleInstance::SingleInstance(const QString& appFolder, QObject* parent)
    : QObject(parent)
    , m_lock(QDir(appFolder).filePath(QStringLiteral("instance.lock")))
{
    // Socket paths are short; the folder's hash names the socket of that folder's client.
    const QByteArray hash = QCryptographicHash::hash(QDir(appFolder).absolutePath().toUtf8(), QCryptographicHash::Sha256);
    m_serverName = QDir(socketFolder()).filePath(QStringLiteral("velune-") + QString::fromLatin1(hash.toHex().left(16)));
    m_lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance()
{
    if (m_server)
        m_server->close();
    m_lock.unlock();
}

SingleInstance::Claim SingleInstance::claim()
{
    QDir().mkpath(QFileInfo(m_lock.fileName()).absolutePath());
    // The lock decides who is first, so two starts at once never both run; a lock left by a
    // process that died is taken over. A live holder that does not answer still holds the
    // folder: running beside it would share its database, log and caches.
    if (!m_lock.tryLock(0)) {
        if (tellRunningInstance())
            return Claim::ToldRunning;
        m_lock.removeStaleLockFile();
        if (!m_lock.tryLock(0))
            return tellRunningInstance() ? Claim::ToldRunning : Claim::Unreachable;
    }
    QLocalServer::removeServer(m_serverName);
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        // Still the first instance; a later start cannot reach it and says so.
        std::fprintf(stderr, "velune: cannot listen on %s: %s\n", qPrintable(m_serverName),
                     qPrintable(m_server->errorString()));
        return Claim::First;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (socket->readAll().contains(kReopen))
                    emit reopenRequested();
                socket->disconnectFromServer();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return Claim::First;
}

QString SingleInstance::unreachableText()
{
    return QStringLiteral("Velune 已在运行，但无法与它取得联系。请先退出正在运行的 Velune，再重新打开。");
}

bool SingleInstance::tellRunningInstance()
{
    // The first instance may still be starting: try for a few seconds.
    QDeadlineTimer deadline(m_contactTimeoutMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(m_serverName);
        if (socket.waitForConnected(500)) {
            socket.write(kReopen);
            socket.waitForBytesWritten(1000);
            socket.waitForDisconnected(1000);
            return true;
        }
        QThread::msleep(100);
    }
    return false;
}

} // namespace velune
