#pragma once

#include <QImage>
#include <QString>

namespace velune::shell {

// The QR code of the text's UTF-8 bytes at error-correction level L, dark modules black on
// white, scaled whole (quiet border included) to side × side pixels. A null image when the
// text does not fit a code.
QImage createQRImage(const QString& text, int side = 154);

} // namespace velune::shell
