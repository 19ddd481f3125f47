#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

namespace velune::vnc {

// Recorded server-to-client streams in the FBS 001.000 format: "FBS 001.000\n", then blocks
// of a big-endian u32 length, the data padded to a multiple of 4, and a big-endian u32
// timestamp in milliseconds.
struct FbsBlock {
    QByteArray data;
    uint32_t timestampMs = 0;
};

// A block where it lies in the file's bytes.
struct FbsSpan {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
    uint32_t timestampMs = 0;
};

// The blocks of a file; false with a reason when it is not such a file or is cut short.
bool parseFbs(const QByteArray& file, std::vector<FbsBlock>* blocks, QString* error = nullptr);
// The same without copying: the spans point into `file`.
bool parseFbsSpans(const uint8_t* file, size_t size, std::vector<FbsSpan>* spans, QString* error = nullptr);
QByteArray serializeFbs(const std::vector<FbsBlock>& blocks);

} // namespace velune::vnc
