#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QTcpSocket;

namespace velune {

// The two directions of one connection, with stream events instead of blocking calls.
// Events arrive on the thread that opened the stream; after close() none arrive.
class ByteStream : public QObject {
    Q_OBJECT
public:
    enum class Event { OpenCompleted, HasBytesAvailable, HasSpaceAvailable, ErrorOccurred, EndEncountered };
    using EventHandler = std::function<void(ByteStream& stream, Event event)>;

    void setEventHandler(EventHandler handler) { m_handler = std::move(handler); }

    virtual void open() = 0;
    // Reads at most maxSize bytes: the count read, 0 when nothing is waiting, -1 on a read error.
    // The end of the peer's data comes as EndEncountered once everything before it was read.
    virtual qint64 read(char* data, qint64 maxSize) = 0;
    // Writes what the stream can take now: the count accepted, -1 when it cannot write at all.
    // Every write is followed by HasSpaceAvailable once the stream can take more.
    virtual qint64 write(const char* data, qint64 size) = 0;
    // Whether a write now would be taken, without waiting for HasSpaceAvailable.
    virtual bool hasSpaceAvailable() const { return false; }
    virtual void close() = 0;

    // A TCP stream pair to host and port, not yet opened.
    static std::unique_ptr<ByteStream> getStreamsToHostNamed(const QString& host, quint16 port);

protected:
    void emitEvent(Event event);

private:
    EventHandler m_handler;
};

// A ByteStream over QTcpSocket. The socket buffers without limit, so the stream accepts only
// up to writeCapacity unsent bytes: a slow peer then backs writes up into the client's queue.
class TcpByteStream : public ByteStream {
    Q_OBJECT
public:
    static constexpr qint64 kDefaultWriteCapacity = 256 * 1024;

    TcpByteStream(QString host, quint16 port, qint64 writeCapacity = kDefaultWriteCapacity);
    ~TcpByteStream() override;

    void open() override;
    qint64 read(char* data, qint64 maxSize) override;
    qint64 write(const char* data, qint64 size) override;
    bool hasSpaceAvailable() const override;
    void close() override;

private:
    void onReadable();
    void onEnd();
    void onError();
    void maybeSignalSpace();
    void postSpaceCheck();
    void sendNow();

    QString m_host;
    quint16 m_port;
    qint64 m_writeCapacity;
    QTcpSocket* m_socket = nullptr;
    bool m_closed = false;
    bool m_finished = false; // an end or error event was raised
    bool m_endPending = false; // the peer closed; raise the end once its bytes were read
    bool m_readPosted = false;
    bool m_spaceWanted = false;
    bool m_spacePosted = false;
};

} // namespace velune
