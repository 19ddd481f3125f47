#pragma once

#include "remote/vnc/ByteReaders.h"
#include "remote/vnc/DecodeQueue.h"

#include <QRect>

#include <functional>

namespace velune::vnc {

class FrameBuffer;
class RectangleList;

// Base of the rectangle decoders. Installed by the update reader with the rectangle to
// decode (already checked against the frame buffer for pixel encodings), it reads its data,
// writes the frame buffer and reports back with done().
class EncodingReader : public ByteReader {
public:
    using Done = std::function<void(EncodingReader*)>;
    EncodingReader(ByteReader* target, Done done) : ByteReader(target), m_done(std::move(done)) {}

    virtual void setRectangle(const QRect& r) { m_frame = r; }
    QRect rectangle() const { return m_frame; }
    virtual void setFrameBuffer(FrameBuffer* fb) { m_frameBuffer = fb; }
    FrameBuffer* frameBuffer() const { return m_frameBuffer; }
    // Where the pixel work of a rectangle may go; without one it is done at once.
    void setDecodeQueue(DecodeQueue* queue) { m_queue = queue; }
    uint32_t bytesTransferred() const { return m_bytesTransferred; }
    // The regions painted, when the reader keeps a list for this rectangle.
    virtual const RectangleList* rectangleList() const { return nullptr; }
    // Whether the rectangle being read keeps parsed pixels for a job yet to be run, and
    // running it now.
    virtual bool keepsWork() const { return false; }
    virtual void handOverKept() {}

protected:
    void done() { m_done(this); }
    // True when this rectangle's pixel work of `kind` would be done at once, on the reader.
    bool drawsHere(JobKind kind) const { return !m_queue || !m_queue->sendsAway(kind, m_frame); }
    // A buffer for the data of this rectangle's pixel work.
    DecodeQueue::Buffer takeBuffer() { return m_queue ? m_queue->takeBuffer() : DecodeQueue::Buffer(); }
    // Draws this rectangle from `buffer` with `work`, which may run on another thread: it
    // holds its own copy of whatever it needs of the decoder's state.
    void runPixelWork(JobKind kind, DecodeQueue::Buffer buffer, DecodeQueue::Work work)
    {
        runPixelWork(kind, m_frame, std::move(buffer), std::move(work));
    }
    // The same for `area`, a part of this rectangle that `work` alone draws.
    void runPixelWork(JobKind kind, const QRect& area, DecodeQueue::Buffer buffer, DecodeQueue::Work work)
    {
        if (m_queue)
            m_queue->run(kind, area, std::move(buffer), std::move(work));
        else
            work(buffer);
    }

    QRect m_frame;
    FrameBuffer* m_frameBuffer = nullptr;
    DecodeQueue* m_queue = nullptr;
    uint32_t m_bytesTransferred = 0;

private:
    Done m_done;
};

} // namespace velune::vnc
