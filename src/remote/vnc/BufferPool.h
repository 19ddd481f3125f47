#pragma once

#include <QRectF>

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velune::vnc {

struct BufferInfo {
    std::unique_ptr<uint8_t[]> data;
    uint64_t length = 0;
    BufferInfo* next = nullptr;
    BufferInfo* previous = nullptr;
};

// A doubly linked list of buffer records; it does not own them.
class BufferList {
public:
    void addBuffer(BufferInfo* info);
    void removeBuffer(BufferInfo* info);
    int count() const { return m_count; }
    BufferInfo* head() const { return m_head; }
    BufferInfo* tail() const { return m_tail; }

private:
    BufferInfo* m_head = nullptr;
    BufferInfo* m_tail = nullptr;
    int m_count = 0;
};

// Lends the reader threads the memory they read socket data into, so that steady reading
// allocates nothing: a released buffer is found again by first fit. Shared by every
// connection, hence locked.
class BufferPool {
public:
    BufferPool() = default;
    ~BufferPool();
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;

    static BufferPool& shared();

    uint8_t* acquireBufferWithLength(uint64_t length, uint32_t options = 1);
    void releaseBuffer(const uint8_t* data);

    int freeCount() const;
    int activeCount() const;

private:
    mutable std::mutex m_mutex;
    BufferList m_freeBuffers;
    BufferList m_activeBuffers;
};

struct RectangleEntry {
    QRectF rect;
    float rgb[3] = {0, 0, 0};
};

// The regions an RRE or CoRRE rectangle painted, with their colours; a full list drops
// further entries.
class RectangleList {
public:
    explicit RectangleList(uint32_t elements = 0) { startWithNumber(elements); }
    void startWithNumber(uint32_t n);
    void putRectangle(const QRectF& rect, const float rgb[3]);
    uint32_t rectCount() const { return m_used; }
    QRectF rectAtIndex(uint32_t index) const { return m_entries[index].rect; }
    const RectangleEntry& entryAtIndex(uint32_t index) const { return m_entries[index]; }
    uint32_t capacity() const { return uint32_t(m_entries.size()); }

private:
    std::vector<RectangleEntry> m_entries;
    uint32_t m_used = 0;
};

} // namespace velune::vnc
