#include "shell/QrCodeImage.h"

#include <QPainter>

#include <qrencode.h>

#include <memory>

namespace velune::shell {

namespace {
// Modules of white around the code, so that readers find its edge on any background.
constexpr int kBorder = 2;
} // namespace

QImage createQRImage(const QString& text, int side)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || side <= 0)
        return {};
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char*>(bytes.constData()), 0, QR_ECLEVEL_L),
        &QRcode_free);
    if (!code)
        return {};
    const int modules = code->width + 2 * kBorder;
    const double scale = double(side) / modules;
    QImage image(side, side, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (int y = 0; y < code->width; ++y)
        for (int x = 0; x < code->width; ++x)
            if (code->data[y * code->width + x] & 1) {
                // Edges from rounded module boundaries, so neighbouring modules leave no seams.
                const int left = int((x + kBorder) * scale + 0.5);
                const int top = int((y + kBorder) * scale + 0.5);
                const int right = int((x + kBorder + 1) * scale + 0.5);
                const int bottom = int((y + kBorder + 1) * scale + 0.5);
                painter.drawRect(left, top, right - left, bottom - top);
            }
    return image;
}

} // namespace velune::shell
