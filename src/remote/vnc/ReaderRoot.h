#pragma once

#include "remote/vnc/ByteReaders.h"

namespace velune::vnc {

// The root of a reader tree: it keeps the current reader and offers it the stream's bytes.
// The connection is one; tests and the replay drive a tree through one without a socket.
class ReaderRoot : public ByteReader {
public:
    ReaderRoot() : ByteReader(nullptr) {}

    void setReader(ByteReader* reader) override;
    void setReaderWithoutReset(ByteReader* reader) override;
    ByteReader* currentReader() const { return m_current; }
    ConnectionMetrics* metrics() override { return m_metrics; }
    void setMetrics(ConnectionMetrics* metrics) { m_metrics = metrics; }

    // Offers bytes to whatever reader is current until all are consumed, finishing units that
    // need no bytes on the way. Exceptions of the readers pass through.
    void feed(const uint8_t* data, size_t length);

protected:
    // Called after the reader changed and before its reset.
    virtual void readerWillReset(ByteReader* reader) { (void)reader; }
    // Feeding stops early once this answers true (termination).
    virtual bool feedingStopped() const { return false; }

private:
    ByteReader* m_current = nullptr;
    ConnectionMetrics* m_metrics = nullptr;
};

} // namespace velune::vnc
