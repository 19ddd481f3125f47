#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace velune::HeicConverter {

// True when the bytes start with an ISO base-media "ftyp" box of a HEIF image brand.
bool isHeic(const QByteArray& data);
// The primary image as JPEG; nullopt when the data cannot be decoded.
std::optional<QByteArray> toJpeg(const QByteArray& heic, int quality = 90);
// "photo.heic" → "photo.jpg"; other names unchanged.
QString jpegFileName(const QString& fileName);

} // namespace velune::HeicConverter
