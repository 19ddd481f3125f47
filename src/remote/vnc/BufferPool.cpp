/*
 * Lends out read buffers by moving their records between a free and an active list. Callers see
 * only the data pointer, so a release finds its record by searching the active list. The pool's
 * mutex guards both lists, which do no locking themselves. RectangleList is independent of the
 * pool: it refills the same slots from the start on each run.
 */
#include "remote/vnc/BufferPool.h"

#include <cassert>

namespace velune::vnc {

// The record must be on no list, because both its links are overwritten.
void BufferList::addBuffer(BufferInfo* info)
{
    assert(info);
    info->next = nullptr;
    info->previous = m_tail;
    if (m_tail)
        m_tail->next = info;
    else
        m_head = info;
    m_tail = info;
    ++m_count;
}

void BufferList::removeBuffer(BufferInfo* info)
{
    assert(info);
    if (info->previous)
        info->previous->next = info->next;
    else
        m_head = info->next;
    if (info->next)
        info->next->previous = info->previous;
    else
        m_tail = info->previous;
    info->next = info->previous = nullptr;
    --m_count;
}

BufferPool::~BufferPool()
{
    // The lists do not own their records, so the pool deletes them here, lent buffers included: no
    // borrowed pointer may be used after this.
    for (BufferList* list : {&m_activeBuffers, &m_freeBuffers}) {
        while (BufferInfo* info = list->head()) {
            list->removeBuffer(info);
            delete info;
        }
    }
}

BufferPool& BufferPool::shared()
{
    static BufferPool pool;
    return pool;
}

uint8_t* BufferPool::acquireBufferWithLength(uint64_t length, uint32_t)
{
    std::lock_guard lock(m_mutex);
    for (BufferInfo* info = m_freeBuffers.head(); info; info = info->next) {
        // The first buffer long enough wins, not the closest: a request for 100 bytes may take one
        // of 65536.
        if (info->length >= length) {
            m_freeBuffers.removeBuffer(info);
            m_activeBuffers.addBuffer(info);
            return info->data.get();
        }
    }
    auto* info = new BufferInfo;
    // A zero request still gets a distinct address, but its record says length 0, so it is only
    // reused for other zero requests.
    info->data.reset(new uint8_t[length ? length : 1]);
    info->length = length;
    m_activeBuffers.addBuffer(info);
    return info->data.get();
}

// A pointer that is not on the active list is ignored.
void BufferPool::releaseBuffer(const uint8_t* data)
{
    std::lock_guard lock(m_mutex);
    for (BufferInfo* info = m_activeBuffers.head(); info; info = info->next) {
        if (info->data.get() == data) {
            m_activeBuffers.removeBuffer(info);
            m_freeBuffers.addBuffer(info);
            return;
        }
    }
}

int BufferPool::freeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_freeBuffers.count();
}

int BufferPool::activeCount() const
{
    std::lock_guard lock(m_mutex);
    return m_activeBuffers.count();
}

void RectangleList::startWithNumber(uint32_t n)
{
    // Slots are never given back: starting with 10 and then with 4 leaves room for 10.
    if (n > m_entries.size())
        m_entries.resize(n);
    m_used = 0;
}

void RectangleList::putRectangle(const QRectF& rect, const float rgb[3])
{
    if (m_used >= m_entries.size())
        return;
    RectangleEntry& e = m_entries[m_used++];
    e.rect = rect;
    e.rgb[0] = rgb[0];
    e.rgb[1] = rgb[1];
    e.rgb[2] = rgb[2];
}

} // namespace velune::vnc
