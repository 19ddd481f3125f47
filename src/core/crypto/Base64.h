#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace velune {

// Standard Base64 with "=" padding. With a line length other than 0, a line feed follows every
// group of four characters that brings the current line to that length or beyond.
QString base64Encoding(const QByteArray& data);
QString base64EncodingWithLineLength(const QByteArray& data, unsigned lineLength);

// Lenient decoding: characters outside the alphabet are skipped, the first "=" ends the data,
// a partial group without "=" is dropped. Empty data for a null or non-ASCII text.
QByteArray initWithBase64EncodedString(const QString& text);
QByteArray dataWithBase64EncodedString(const QString& text);

constexpr int kBase64BufferTooSmall = -16;
constexpr int kBase64InvalidCharacter = -18;

// Strict decoding: only CR LF and LF may stand between the characters, at most two "=" and
// only at the end. 0 with *outSize set to the bytes written; kBase64BufferTooSmall with
// *outSize set to the bytes needed when out is null or *outSize is too small;
// kBase64InvalidCharacter for invalid input.
int base64_decode(unsigned char* out, std::size_t* outSize, const unsigned char* in, std::size_t inLength);

class Base64 {
public:
    // Strict decoding of a text; empty data when it is empty or invalid.
    static QByteArray decodeString(const QString& text);
};

} // namespace velune
