#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace velune::vnc {

// Windows-1252, the character set of RFB strings and cut text. The five bytes the code page
// leaves undefined map to the C1 controls of the same number, so decoding never fails.
QString decodeCp1252(const uint8_t* data, size_t length);
// Characters the code page cannot hold become '?'.
QByteArray encodeCp1252(const QString& text);

} // namespace velune::vnc
