#include "remote/vnc/Encodings.h"

#include "remote/vnc/FrameBuffer.h"
#include "remote/vnc/Profile.h"
#include "remote/vnc/RFBException.h"

namespace velune::vnc {

RawEncodingReader::RawEncodingReader(ByteReader* target, Done done)
    : EncodingReader(target, std::move(done)),
      m_pixelReader(this, [this](const uint8_t* p, uint32_t) {
          m_frameBuffer->putRectFromData(m_frame, p);
          this->done();
      })
{
}

void RawEncodingReader::resetReader()
{
    // The rectangle lies inside the frame buffer, so the size fits 32 bits.
    const uint32_t size = uint32_t(m_frame.width()) * uint32_t(m_frame.height()) * uint32_t(m_frameBuffer->bytesPerPixel());
    m_bytesTransferred = size;
    m_pixelReader.setBufferSize(size);
    setReader(&m_pixelReader);
}

CopyRectangleEncodingReader::CopyRectangleEncodingReader(ByteReader* target, Done done)
    : EncodingReader(target, std::move(done)),
      m_posReader(this,
                  [this](const uint8_t* p, uint32_t) {
                      const QRect source((p[0] << 8) | p[1], (p[2] << 8) | p[3], m_frame.width(), m_frame.height());
                      if (!m_frameBuffer->contains(source))
                          failConnection(QStringLiteral("CopyRect source outside the screen"));
                      m_frameBuffer->copyRect(source, m_frame.topLeft());
                      this->done();
                  },
                  4)
{
}

void CopyRectangleEncodingReader::resetReader()
{
    m_bytesTransferred = 4;
    setReader(&m_posReader);
}

std::map<int32_t, std::unique_ptr<EncodingReader>> makeEncodingReaders(ByteReader* target, EncodingReader::Done done,
                                                                      RFBConnection*)
{
    std::map<int32_t, std::unique_ptr<EncodingReader>> readers;
    readers[EncodingRaw] = std::make_unique<RawEncodingReader>(target, done);
    readers[EncodingCopyRect] = std::make_unique<CopyRectangleEncodingReader>(target, done);
    return readers;
}

} // namespace velune::vnc
