#pragma once

#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "im/ByteStream.h"
#include "im/GKSuperAPI.h"
#include "im/GKTcpClientManager.h"
#include "support/LoopbackImPeer.h"
#include "support/TestUtil.h"

#include <QObject>
#include <QPointer>

#include <deque>
#include <memory>

namespace velune::test {

// Counts one notification name on the main thread.
class NoteCounter {
public:
    explicit NoteCounter(const QString& name)
    {
        NotificationCenter::defaultCenter().addObserver(&m_owner, name, [this](const Notification&) { ++count; });
    }
    int count = 0;

private:
    QObject m_owner;
};

// What a completion or push receiver was called with.
struct Outcome {
    int calls = 0;
    QVariant result;
    std::optional<ImError> error;
    bool onMainThread = false;

    static std::shared_ptr<Outcome> make() { return std::make_shared<Outcome>(); }
};

inline GKSuperAPI::Completion recordInto(const std::shared_ptr<Outcome>& outcome)
{
    return [outcome](const QVariant& result, const std::optional<ImError>& error) {
        ++outcome->calls;
        outcome->result = result;
        outcome->error = error;
        outcome->onMainThread = MainQueue::isCurrent();
    };
}

// A stream whose writes accept what the test says and whose reads return what it feeds.
class ScriptedStream : public ByteStream {
public:
    void open() override { opened = true; }
    qint64 read(char* data, qint64 maxSize) override
    {
        if (failReads)
            return -1;
        const qint64 n = std::min<qint64>(maxSize, incoming.size());
        memcpy(data, incoming.constData(), size_t(n));
        incoming.remove(0, n);
        return n;
    }
    qint64 write(const char* data, qint64 size) override
    {
        qint64 n = size;
        if (!accept.empty()) {
            n = std::min(size, accept.front());
            accept.pop_front();
        }
        attempts.push_back(size);
        if (n < 0)
            return -1;
        written.append(data, n);
        return n;
    }
    void close() override { closed = true; }
    void fire(Event e) { emitEvent(e); }

    bool opened = false;
    bool closed = false;
    bool failReads = false;
    QByteArray incoming;
    QByteArray written;
    std::deque<qint64> accept;   // bytes accepted by the next writes (-1: a failed write)
    std::vector<qint64> attempts; // sizes offered to write
};

// The shared client linked to a fresh loopback peer.
class ImLink {
public:
    ImLink()
    {
        GKClientState::shareInstance().resetForTesting();
        peer.listen();
    }
    ~ImLink() { GKTcpClientManager::instance().disconnect(); }

    bool connect(GKTcpClientManager::StreamFactory factory = {})
    {
        auto& client = GKTcpClientManager::instance();
        client.setStreamFactory(std::move(factory));
        client.connect(peer.host(), peer.port());
        return peer.waitForConnection(peer.connectionCount() + 1);
    }

    LoopbackImPeer peer;
};

} // namespace velune::test
