/*
 * One thread makes RC4 keystream in fixed-size blocks while another XORs it into the downloaded
 * bytes, and the two meet under one mutex and one condition variable. A block goes from produce
 * through m_blocks to m_current, and may return through m_spare to be refilled. The cipher and the
 * XOR both run outside the lock. Each side keeps its own position, so apply has to be called in
 * byte order from a single thread.
 */
#include "files/DownloadKeystream.h"

#include "core/crypto/Rc4.h"

#include <algorithm>
#include <cstring>

namespace velune {

DownloadKeystream::DownloadKeystream(qint64 expectedSize, Bounds bounds)
    : m_bounds(bounds)
    , m_lead(bounds.lead)
    , m_limit(expectedSize > 0 ? expectedSize : bounds.beforeLength)
{
}

void DownloadKeystream::produce(rc4_cryptor* state)
{
    const qint64 blockSize = m_bounds.block;
    quint64 position = 0;
    for (;;) {
        QByteArray block;
        {
            std::unique_lock lock(m_mutex);
            const auto canMake = [&] {
                // The limit is compared with where a block starts, so the last block may run past
                // it: with 1 MiB blocks and a limit of 2.5 MiB, the third starts at 2 MiB and ends
                // at 3 MiB.
                return m_stop || (m_ahead < m_lead && (m_limit < 0 || qint64(position) < m_limit));
            };
            if (!canMake()) {
                // The lead full again and again while the bytes are used up: the consumer is the
                // slower side and a short lead is enough.
                if (!m_stop && m_ahead >= m_lead && m_taken > 0 && ++m_fullWaits >= m_bounds.slowAfter)
                    m_lead = std::min(m_lead, m_bounds.ahead);
                // Reaching the limit only puts the thread to sleep here, so a later setLimit can
                // set it going again; stop is what ends it.
                m_cv.wait(lock, canMake);
            }
            if (m_stop)
                return;
            if (!m_spare.empty()) {
                block = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        if (block.size() != blockSize)
            block = QByteArray(blockSize, Qt::Uninitialized);
        rc4_cryptor_keystream_at(state, reinterpret_cast<std::uint8_t*>(block.data()), position, quint64(blockSize));
        position += quint64(blockSize);
        {
            std::lock_guard lock(m_mutex);
            m_blocks.push_back(std::move(block));
            m_ahead += blockSize;
        }
        m_cv.notify_all();
    }
}

bool DownloadKeystream::apply(char* data, qint64 size)
{
    qint64 done = 0;
    while (done < size) {
        if (m_pos == m_current.size()) {
            std::unique_lock lock(m_mutex);
            m_cv.wait(lock, [&] { return m_stop || !m_blocks.empty(); });
            // The flag is looked at only when a new block is needed, so data may already be partly
            // XORed when false is returned.
            if (m_stop)
                return false;
            if (m_current.size() == m_bounds.block && m_current.isDetached() && int(m_spare.size()) < m_bounds.spares)
                m_spare.push_back(std::move(m_current));
            m_current = std::move(m_blocks.front());
            m_blocks.pop_front();
            // The whole block leaves the count as it is taken, so ahead() leaves out what remains
            // in m_current.
            m_ahead -= m_current.size();
            m_taken += m_current.size();
            m_pos = 0;
            lock.unlock();
            m_cv.notify_all();
        }
        const qint64 take = std::min(size - done, qint64(m_current.size()) - m_pos);
        xorInto(data + done, m_current.constData() + m_pos, take);
        done += take;
        m_pos += take;
    }
    return true;
}

void DownloadKeystream::setLimit(qint64 bytes)
{
    {
        std::lock_guard lock(m_mutex);
        m_limit = bytes;
    }
    m_cv.notify_all();
}

void DownloadKeystream::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cv.notify_all();
}

qint64 DownloadKeystream::ahead() const
{
    std::lock_guard lock(m_mutex);
    return m_ahead;
}

qint64 DownloadKeystream::allowedLead() const
{
    std::lock_guard lock(m_mutex);
    return m_lead;
}

void DownloadKeystream::xorInto(char* __restrict out, const char* __restrict stream, qint64 size)
{
    qint64 n = 0;
    for (; n + 8 <= size; n += 8) {
        std::uint64_t a, b;
        // memcpy allows out and stream to have any alignment.
        std::memcpy(&a, out + n, 8);
        std::memcpy(&b, stream + n, 8);
        a ^= b;
        std::memcpy(out + n, &a, 8);
    }
    for (; n < size; ++n)
        out[n] ^= stream[n];
}

} // namespace velune
