#pragma once

#include "remote/vnc/EncodingReader.h"

#include <map>
#include <memory>
#include <vector>

namespace velune::vnc {

class RFBConnection;

// One decoder per encoding the viewer reads, keyed by encoding number.
std::map<int32_t, std::unique_ptr<EncodingReader>> makeEncodingReaders(ByteReader* target, EncodingReader::Done done,
                                                                      RFBConnection* connection);

// Raw rows are written where they arrive: whole rows straight from the chunk, a row split
// between chunks through a buffer of one row.
class RawEncodingReader : public EncodingReader {
public:
    RawEncodingReader(ByteReader* target, Done done);
    void resetReader() override;
    size_t readBytes(const uint8_t* data, size_t length) override;

private:
    ByteBlockReader m_emptyReader; // a rectangle without pixels
    size_t m_rowBytes = 0;
    int m_row = 0;
    std::vector<uint8_t> m_partial;
    size_t m_partialBytes = 0;
};

class CopyRectangleEncodingReader : public EncodingReader {
public:
    CopyRectangleEncodingReader(ByteReader* target, Done done);
    void resetReader() override;

private:
    ByteBlockReader m_posReader;
};

} // namespace velune::vnc

namespace velune::vnc {

struct RemoteCursor;

// The server's pointer shape: pixels in the client format, then a 1-bit mask.
class RichCursorEncodingReader : public EncodingReader {
public:
    static constexpr int kMaxCursorSide = 1024;
    RichCursorEncodingReader(ByteReader* target, Done done, RFBConnection* connection);
    void resetReader() override;
    // Null image when the cursor has no size or no visible pixel.
    RemoteCursor createCursor(const uint8_t* pixels, const uint8_t* mask) const;

private:
    RFBConnection* m_connection;
    ByteBlockReader m_pixelReader;
    ByteBlockReader m_maskReader;
    std::vector<uint8_t> m_pixels;
};

} // namespace velune::vnc
