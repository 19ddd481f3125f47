/*
 * Drives a tree of byte readers: feed passes the remaining bytes to the current reader and
 * advances by the count it took, while setReader switches readers between or during those calls.
 */
#include "remote/vnc/ReaderRoot.h"

#include <stdexcept>

namespace velune::vnc {

void ReaderRoot::setReader(ByteReader* reader)
{
    m_current = reader;
    readerWillReset(reader);
    if (reader)
        reader->resetReader();
}

void ReaderRoot::setReaderWithoutReset(ByteReader* reader)
{
    m_current = reader;
}

void ReaderRoot::feed(const uint8_t* data, size_t length)
{
    for (;;) {
        if (feedingStopped() || !m_current)
            return;
        // Remembered because readBytes may install another reader; taking zero bytes counts as
        // progress only when that happened.
        ByteReader* before = m_current;
        size_t n;
        if (length > 0) {
            n = before->readBytes(data, length);
        } else if (before->completesWithoutData()) {
            n = before->readBytes(data, 0);
        } else {
            return;
        }
        if (n > length)
            n = length;
        data += n;
        length -= n;
        // A reader that took nothing and stayed current would spin for ever.
        if (n == 0 && m_current == before)
            throw std::logic_error("reader consumed nothing and installed no other reader");
    }
}

} // namespace velune::vnc
