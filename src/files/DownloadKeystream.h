#pragma once

#include <QByteArray>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

namespace velune {

struct rc4_cryptor;

// The RC4 keystream of a whole download, made ahead of the bytes on a thread of its own (it
// does not depend on them) and used up in order by another. RC4 is serial, so when the
// network is faster than the cipher the stream made while waiting for the answer is what
// keeps up: the lead may grow long until the consumer shows itself to be the slower side,
// and is then kept short.
class DownloadKeystream {
public:
    struct Bounds {
        qint64 block = 1024 * 1024;
        // While the consumer keeps up with the stream (or has not started).
        qint64 lead = 128 * 1024 * 1024;
        // Once the producer has found the lead full this many times with the consumer running.
        int slowAfter = 16;
        // The lead from then on.
        qint64 ahead = 32 * 1024 * 1024;
        // Used-up blocks kept for reuse, so that the stream does not fault in fresh pages.
        int spares = 4;
        // Made before the answer tells the length, unless the caller knew it.
        qint64 beforeLength = 4 * 1024 * 1024;
    };

    explicit DownloadKeystream(qint64 expectedSize) : DownloadKeystream(expectedSize, Bounds{}) {}
    DownloadKeystream(qint64 expectedSize, Bounds bounds);

    // On the producing thread, until stopped.
    void produce(rc4_cryptor* state);
    // On the consuming thread: XORs the next size bytes of the stream into data; false when stopped.
    bool apply(char* data, qint64 size);
    // The body's length once known (-1: unknown): no stream is made beyond it.
    void setLimit(qint64 bytes);
    void stop();

    // Made and not yet used up; the lead allowed now.
    qint64 ahead() const;
    qint64 allowedLead() const;

    // Word by word, which the compiler turns into vector code.
    static void xorInto(char* __restrict out, const char* __restrict stream, qint64 size);

private:
    const Bounds m_bounds;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<QByteArray> m_blocks;
    std::vector<QByteArray> m_spare;
    qint64 m_ahead = 0;
    qint64 m_lead;
    qint64 m_limit;
    qint64 m_taken = 0;
    int m_fullWaits = 0;
    bool m_stop = false;
    // The consumer's block in use.
    QByteArray m_current;
    qint64 m_pos = 0;
};

} // namespace velune
