/*
 * Recognises HEIF images by their first bytes and turns them into JPEG with libheif and Qt. toJpeg
 * goes from context to primary image handle to decoded RGB plane to QImage to encoder, and gives
 * up with nullopt at the first step that fails; the unique_ptrs free the libheif objects on each
 * way out.
 */
#include "upload/HeicConverter.h"

#include <QBuffer>
#include <QImage>

#include <libheif/heif.h>

#include <memory>

namespace velune::HeicConverter {

bool isHeic(const QByteArray& data)
{
    // Bytes 4 to 7 hold the box type and 8 to 11 the major brand; a brand listed only further on
    // is not looked at.
    if (data.size() < 12 || data.mid(4, 4) != "ftyp")
        return false;
    static const QByteArrayList brands{"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"};
    return brands.contains(data.mid(8, 4));
}

std::optional<QByteArray> toJpeg(const QByteArray& heic, int quality)
{
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    if (!context)
        return std::nullopt;
    // libheif reads straight from heic, which must stay unchanged until the context is freed.
    if (heif_context_read_from_memory_without_copy(context.get(), heic.constData(), size_t(heic.size()), nullptr).code
        != heif_error_Ok)
        return std::nullopt;
    heif_image_handle* rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle(rawHandle,
                                                                                    heif_image_handle_release);
    heif_image* rawImage = nullptr;
    if (heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB, heif_chroma_interleaved_RGB, nullptr).code
        != heif_error_Ok)
        return std::nullopt;
    std::unique_ptr<heif_image, decltype(&heif_image_release)> image(rawImage, heif_image_release);

    const int width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(image.get(), heif_channel_interleaved);
    int stride = 0;
    // Rows may be padded, so QImage is given the stride along with the width.
    const uint8_t* pixels = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    if (!pixels || width <= 0 || height <= 0)
        return std::nullopt;
    // Copy: the QImage must not outlive the decoded plane.
    const QImage rgb = QImage(pixels, width, height, stride, QImage::Format_RGB888).copy();

    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    if (!rgb.save(&buffer, "JPEG", quality))
        return std::nullopt;
    return jpeg;
}

QString jpegFileName(const QString& fileName)
{
    // Both endings are five characters long, which is the 5 cut off below.
    for (const auto* ext : {".heic", ".heif"})
        if (fileName.endsWith(QLatin1String(ext), Qt::CaseInsensitive))
            return fileName.left(fileName.size() - 5) + QStringLiteral(".jpg");
    return fileName;
}

} // namespace velune::HeicConverter
