/*
 * Turns the signals of a QTcpSocket into the events of one handler. open() wires the signals up;
 * arriving bytes, the peer's end, errors and write space then go through private methods that test
 * the closed and finished flags before they emit. Repeated read events and space checks are posted
 * to the event loop, each kind behind a flag that keeps it to one queued call. Closing is final,
 * since open() does nothing on a closed stream.
 */
#include "im/ByteStream.h"

#include <QSignalBlocker>
#include <QTcpSocket>

namespace velune {

void ByteStream::emitEvent(Event event)
{
    // The handler may close the stream and drop itself; keep a copy for the call.
    auto handler = m_handler;
    if (handler)
        handler(*this, event);
}

std::unique_ptr<ByteStream> ByteStream::getStreamsToHostNamed(const QString& host, quint16 port)
{
    return std::make_unique<TcpByteStream>(host, port);
}

// The capacity is raised to at least 1: with 0 no unsent count would be below it, and
// HasSpaceAvailable would not be raised.
TcpByteStream::TcpByteStream(QString host, quint16 port, qint64 writeCapacity)
    : m_host(std::move(host)), m_port(port), m_writeCapacity(std::max<qint64>(writeCapacity, 1))
{
}

TcpByteStream::~TcpByteStream()
{
    close();
}

void TcpByteStream::open()
{
    if (m_socket || m_closed)
        return;
    m_socket = new QTcpSocket(this);
    QObject::connect(m_socket, &QTcpSocket::connected, this, [this] {
        emitEvent(Event::OpenCompleted);
        m_spaceWanted = true;
        postSpaceCheck();
    });
    QObject::connect(m_socket, &QTcpSocket::readyRead, this, &TcpByteStream::onReadable);
    QObject::connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { maybeSignalSpace(); });
    QObject::connect(m_socket, &QTcpSocket::disconnected, this, &TcpByteStream::onEnd);
    // Qt reports a close by the peer as an error and as a disconnect. Both lead to onEnd(), where
    // m_finished lets one event through.
    QObject::connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            onEnd();
        else
            onError();
    });
    m_socket->connectToHost(m_host, m_port);
}

qint64 TcpByteStream::read(char* data, qint64 maxSize)
{
    if (m_closed || !m_socket)
        return -1;
    return m_socket->read(data, maxSize);
}

qint64 TcpByteStream::write(const char* data, qint64 size)
{
    if (m_closed || !m_socket || m_socket->state() != QAbstractSocket::ConnectedState)
        return -1;
    const qint64 room = m_writeCapacity - m_socket->bytesToWrite();
    // With a capacity of 262144 and 262000 bytes unsent, room is 144, so a write of 1000 accepts
    // 144 and the caller keeps the rest.
    const qint64 n = std::clamp<qint64>(room, 0, size);
    const qint64 written = n > 0 ? m_socket->write(data, n) : 0;
    if (written > 0)
        sendNow();
    m_spaceWanted = true;
    // Posted, so the handler is not entered from inside write(). It also makes up for a
    // bytesWritten signal silenced in sendNow().
    postSpaceCheck();
    return written;
}

bool TcpByteStream::hasSpaceAvailable() const
{
    return !m_closed && m_socket && m_socket->state() == QAbstractSocket::ConnectedState &&
           m_socket->bytesToWrite() < m_writeCapacity;
}

void TcpByteStream::sendNow()
{
    // Out now rather than when the event loop next turns: the GUI thread may stay busy for a
    // while (building the main window at login) and the request would wait with it. What the
    // socket would signal from inside the write is told once the loop turns instead.
    {
        const QSignalBlocker quiet(m_socket);
        m_socket->flush();
    }
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        QMetaObject::invokeMethod(this, [this] {
            if (m_socket->error() == QAbstractSocket::RemoteHostClosedError)
                onEnd();
            else
                onError();
        }, Qt::QueuedConnection);
}

void TcpByteStream::close()
{
    if (m_closed)
        return;
    m_closed = true;
    setEventHandler({});
    if (m_socket) {
        // Disconnected before abort(), whose own signals would otherwise come back into this
        // object.
        QObject::disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
}

void TcpByteStream::onReadable()
{
    if (m_closed)
        return;
    emitEvent(Event::HasBytesAvailable);
    // The handler may have called close() during the event.
    if (m_closed)
        return;
    // The socket signals new data only; bytes left behind by a bounded read need another event.
    if (m_socket->bytesAvailable() > 0) {
        if (!m_readPosted) {
            m_readPosted = true;
            QMetaObject::invokeMethod(this, [this] {
                m_readPosted = false;
                onReadable();
            }, Qt::QueuedConnection);
        }
    } else if (m_endPending) {
        onEnd();
    }
}

void TcpByteStream::onEnd()
{
    if (m_closed || m_finished)
        return;
    // The end waits for unread bytes: onReadable() offers them and calls back here once they are
    // drained.
    if (m_socket->bytesAvailable() > 0) {
        m_endPending = true;
        onReadable();
        return;
    }
    m_finished = true;
    emitEvent(Event::EndEncountered);
}

void TcpByteStream::onError()
{
    if (m_closed || m_finished)
        return;
    m_finished = true;
    emitEvent(Event::ErrorOccurred);
}

void TcpByteStream::postSpaceCheck()
{
    if (m_spacePosted)
        return;
    m_spacePosted = true;
    QMetaObject::invokeMethod(this, [this] {
        m_spacePosted = false;
        maybeSignalSpace();
    }, Qt::QueuedConnection);
}

void TcpByteStream::maybeSignalSpace()
{
    if (m_closed || !m_spaceWanted || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    if (m_socket->bytesToWrite() >= m_writeCapacity)
        return; // bytesWritten calls again
    // Cleared before the event, because a handler that writes sets it again.
    m_spaceWanted = false;
    emitEvent(Event::HasSpaceAvailable);
}

} // namespace velune
