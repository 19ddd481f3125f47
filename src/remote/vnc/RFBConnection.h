#pragma once

#include "remote/vnc/ConnectionController.h"
#include "remote/vnc/ConnectionMetrics.h"
#include "remote/vnc/PixelFormat.h"
#include "remote/vnc/ReaderRoot.h"

#include <QByteArray>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include <sys/socket.h>

struct addrinfo;

namespace velune {
class Timer;
}

namespace velune::vnc {

class DecodePool;
class FrameBuffer;
class IServerData;
class PrefController;
class Profile;
class RFBProtocol;
class RectangleList;

struct ConnectError {
    int code = 0;
    QString description;   // shown to the user
    QString failureReason; // "call: text (code)"
};

// One live connection to a VNC server: it dials (or takes an open socket), reads on a thread
// of its own and offers the bytes to the current reader, writes whole client messages under
// a lock, paces update requests, hands changed regions to the window on the main thread, and
// ends, from either side, with a reason.
//
// Made with create(); the window controller owns it. Without a socket it can be fed directly
// (feedServerBytes) with its writes going to a sink: the decode replay and tests use that.
class RFBConnection : public ReaderRoot, public std::enable_shared_from_this<RFBConnection> {
public:
    static std::shared_ptr<RFBConnection> create(std::shared_ptr<IServerData> server, std::shared_ptr<Profile> profile,
                                                 PrefController* preferences = nullptr);
    // Over an already open socket, which the connection then owns.
    static std::shared_ptr<RFBConnection> createWithSocket(int fd, std::shared_ptr<IServerData> server,
                                                           std::shared_ptr<Profile> profile,
                                                           PrefController* preferences = nullptr);
    ~RFBConnection() override;

    // Main thread. The controller must outlive the connection or be cleared first.
    void setController(RFBConnectionController* controller);
    bool hasController() const { return m_controller.load() != nullptr; }
    void setInputHooks(ConnectionInputHooks* hooks) { m_inputHooks = hooks; }

    // Dials and waits until the server's first bytes (or the end) arrive. Blocks: run it on a
    // connecting thread of its own. The end of the connection ends the wait at once, even in
    // the middle of the host's name lookup, which is left to finish on a thread of its own.
    bool connectReturningError(ConnectError* error);

    // The name lookup, getaddrinfo's form; empty: getaddrinfo. For tests; not while a connect runs.
    using Resolver = std::function<int(const char* host, const char* port, const addrinfo* hints, addrinfo** list)>;
    static void setResolver(Resolver resolver);

    // Any thread; only the first call acts.
    void terminateConnection(const QString& reason = QString());
    // Ends the connection and shuts the socket, which wakes the reader and writer threads.
    // Off the main thread it also waits for them; on it, a thread of its own joins them and
    // closes the socket. Once it has run, a dial still under way ends at once
    // and keeps nothing open.
    void connectionHasTerminated();

    bool isConnected() const { return m_isConnected; }
    bool didAuthenticate() const { return m_didAuthenticate; }
    bool isTerminating() const { return m_terminating; }
    bool readerThreadDidExit() const { return m_readerThreadDidExit; }
    bool sendClientPasteboardUpdates() const { return m_sendClientPasteboardUpdates; }
    QString terminationReason() const;

    QString host() const { return m_host; }
    IServerData* server() const { return m_server.get(); }
    const Profile* profile() const { return m_profile.get(); }
    PrefController& preferences() const { return *m_preferences; }
    RFBProtocol* protocol() const { return m_protocol.get(); }
    ConnectionMetrics* metrics() override { return &m_metrics; }
    std::shared_ptr<FrameBuffer> frameBuffer() const;
    QSize displaySize() const { return QSize(m_width, m_height); }
    QRect displayRect() const { return QRect(QPoint(0, 0), displaySize()); }
    QRect visibleRect() const;
    bool isConnectionShared() const { return m_shared; }
    void setConnectionShared(bool shared) { m_shared = shared; }

    // Writing: whole messages, under the write lock. A message that cannot get the lock in
    // time is not dropped: the connection ends instead. Over a socket the message is queued
    // and the writer thread sends it, so no caller (the GUI thread above all) waits on the
    // network; a send that makes no headway within the send timeout, or a queue that grows
    // past kMaxQueuedBytes, ends the connection.
    void writeMessage(const uint8_t* bytes, size_t length);
    static constexpr size_t kMaxQueuedBytes = size_t(4) << 20;
    // Bytes queued for the writer thread and not yet taken by it (none without a socket).
    size_t queuedBytes();
    void setSendTimeoutMs(int ms) { m_sendTimeoutMs = ms; }
    bool lockForWriting();
    void unlockWriteLock();
    void writeBytes(const uint8_t* bytes, size_t length);
    void setWriteLockTimeoutMs(int ms) { m_writeLockTimeoutMs = ms; }
    // Without a socket, client bytes go here (the replay discards them, tests keep them).
    void setWriteSink(std::function<void(const uint8_t*, size_t)> sink) { m_writeSink = std::move(sink); }
    // Offers server bytes as the reader thread would; a failure ends the connection. Unless
    // more follow at once, the rectangles still decoding are finished first, as the reader
    // thread does when no more bytes are waiting.
    void feedServerBytes(const uint8_t* bytes, size_t length, bool moreFollows = false);
    // The pool that decodes this connection's rectangles beside its reader (by default the
    // process's, one thread a core); null decodes on the reader alone. Before the first update.
    void setDecodePool(std::shared_ptr<DecodePool> pool);
    // Reader side: waits for the rectangles still decoding and raises the first failure.
    void finishDecoding();
    // Called on the reader with the frame once each update is drawn whole.
    void setUpdateObserver(std::function<void(const FrameBuffer&)> observer) { m_updateObserver = std::move(observer); }

    // Update pacing.
    void setFrameBufferUpdateSeconds(float seconds);
    float frameBufferUpdateSeconds() const { return m_frameBufferUpdateSeconds; }
    void queueUpdateRequest();
    void requestFrameBufferUpdate();
    void cancelFrameBufferUpdateRequest();

    // Input from the window (main thread): the view's y axis points up.
    void mouseAt(QPointF point, uint32_t buttons);
    void sendSpecialKey(int code);
    void releaseAllModifierKeys();
    void clearAllEmulationStates();

    // From the protocol on the reader thread.
    void startDisplay(QSize size, const PixelFormat& format, const QString& name);
    void drawRectFromBuffer(const QRect& rect);
    void drawRectList(const RectangleList& list);
    void pauseDrawing();
    void flushDrawing();
    void ringBell();
    void serverCutText(const QString& text);
    void setRemoteCursor(const RemoteCursor& cursor);

    // Frame-buffer size caps: a hostile ServerInit must not make the viewer allocate
    // gigabytes.
    static constexpr int kMaxScreenSide = 16384;
    static constexpr qint64 kMaxScreenPixels = qint64(8192) * 8192;

protected:
    void readerWillReset(ByteReader* reader) override;
    bool feedingStopped() const override { return m_terminating; }

private:
    RFBConnection(std::shared_ptr<IServerData> server, std::shared_ptr<Profile> profile, PrefController* preferences);
    void prepare();
    void startReaderThread();
    void readerThread();
    void processChunk(const uint8_t* bytes, size_t length);
    void onMain(std::function<void(RFBConnection&, RFBConnectionController*)> fn);
    int dial(int fd, const sockaddr* address, socklen_t length);
    int resolve(const QByteArray& host, const QByteArray& port, addrinfo** list, bool* cancelled);
    // True the first time. Shuts the socket and stops the writer, then joins the threads and
    // closes it: on the main thread, on a thread of its own.
    bool closeSocket();
    bool stopSocket();
    void joinSocketThreads();
    // The last owner's release: on the main thread the connection is stopped there and ended
    // on a thread of its own, so that closing a viewer waits for no decode, read or send.
    struct Release {
        void operator()(RFBConnection* connection) const;
    };
    void writerThread();

    std::atomic<RFBConnectionController*> m_controller{nullptr};
    ConnectionInputHooks* m_inputHooks = nullptr;
    std::shared_ptr<IServerData> m_server;
    std::shared_ptr<Profile> m_profile;
    PrefController* m_preferences;
    QString m_host;
    ConnectionMetrics m_metrics;
    std::unique_ptr<RFBProtocol> m_protocol;

    mutable std::mutex m_stateMutex;
    std::shared_ptr<FrameBuffer> m_frameBuffer;
    QString m_terminationReason;
    std::atomic<int> m_width{0}, m_height{0};
    std::shared_lock<std::shared_mutex> m_chunkLock; // reader thread only

    std::atomic<int> m_fd{-1};
    // Guards handing the dialled socket to the connection and starting the reader against
    // the teardown, which may run on another thread meanwhile.
    std::mutex m_socketMutex;
    bool m_socketClosed = false;
    std::thread m_readerThread;
    int m_endedFd = -1; // readable once the connection has ended
    std::atomic<bool> m_isConnected{false};
    std::atomic<bool> m_terminating{false};
    std::atomic<bool> m_readerThreadDidExit{true};
    std::atomic<bool> m_didAuthenticate{false};
    std::atomic<bool> m_sendClientPasteboardUpdates{false};
    std::atomic<bool> m_shared{false};
    std::mutex m_receivedMutex;
    std::condition_variable m_receivedCondition;
    bool m_didReceiveData = false;
    bool m_connectSucceeded = false;

    std::recursive_timed_mutex m_writeLock;
    int m_writeLockTimeoutMs = 10000;
    std::function<void(const uint8_t*, size_t)> m_writeSink;
    std::function<void(const FrameBuffer&)> m_updateObserver;
    bool m_decodePoolChosen = false;
    std::mutex m_outMutex;
    std::condition_variable m_outCondition;
    std::vector<uint8_t> m_outgoing;
    bool m_writerStopped = false;
    std::thread m_writerThread;
    std::atomic<int> m_sendTimeoutMs{10000};

    std::mutex m_pacingMutex;
    float m_frameBufferUpdateSeconds = 0;
    bool m_hasMaximumFrameBufferUpdates = false;
    bool m_hasManualFrameBufferUpdates = false;
    std::atomic<bool> m_updateRequested{false};
    std::unique_ptr<Timer> m_frameUpdateTimer;

    std::mutex m_mouseMutex;
    QPoint m_mouseLocation{-1, -1};
    uint32_t m_lastMask = 0;
};

} // namespace velune::vnc
