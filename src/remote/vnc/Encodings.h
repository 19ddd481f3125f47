#pragma once

#include "remote/vnc/EncodingReader.h"

#include <map>
#include <memory>

namespace velune::vnc {

class RFBConnection;

// One decoder per encoding the viewer reads, keyed by encoding number.
std::map<int32_t, std::unique_ptr<EncodingReader>> makeEncodingReaders(ByteReader* target, EncodingReader::Done done,
                                                                      RFBConnection* connection);

class RawEncodingReader : public EncodingReader {
public:
    RawEncodingReader(ByteReader* target, Done done);
    void resetReader() override;

private:
    ByteBlockReader m_pixelReader;
};

class CopyRectangleEncodingReader : public EncodingReader {
public:
    CopyRectangleEncodingReader(ByteReader* target, Done done);
    void resetReader() override;

private:
    ByteBlockReader m_posReader;
};

} // namespace velune::vnc
