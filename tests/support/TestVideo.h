// A small playable video for tests: Motion-JPEG frames in an AVI container, each frame a
// coloured square moving across. Needs nothing but Qt's JPEG writer.
#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QtEndian>

namespace velune::test {

// Encodes all frames first, because the headers need their number and largest size, then builds
// the file in memory and writes it in one go. Neither fps nor width - 20 may be 0, as both are
// divisors. Returns false when a frame cannot be encoded or the file cannot be opened or written.
inline bool writeTestVideo(const QString& path, int width, int height, int frames, int fps = 4)
{
    auto u32 = [](QByteArray& out, quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        out.append(b, 4);
    };
    auto u16 = [](QByteArray& out, quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        out.append(b, 2);
    };
    // The size leaves out the id, itself and the padding that keeps chunks at even offsets: a body
    // of 5 bytes gets size 5 and takes 14.
    auto chunk = [&](const char* id, const QByteArray& body) {
        QByteArray out(id, 4);
        u32(out, quint32(body.size()));
        out += body;
        if (body.size() % 2)
            out += '\0';
        return out;
    };
    // The type is part of the body, so the list's size includes its 4 bytes.
    auto list = [&](const char* type, const QByteArray& body) { return chunk("LIST", QByteArray(type, 4) + body); };

    QList<QByteArray> jpegs;
    quint32 largest = 0;
    for (int i = 0; i < frames; ++i) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(QColor(40, 90, 200));
        QPainter painter(&image);
        // Moves 8 pixels a frame and wraps before the right edge: at width 120, frame 12 is at 96
        // and frame 13 at 4.
        painter.fillRect((i * 8) % (width - 20), height / 3, 20, 20, QColor(250, 180, 40));
        painter.end();
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "JPEG", 85))
            return false;
        largest = std::max(largest, quint32(jpeg.size()));
        jpegs << jpeg;
    }

    QByteArray avih;
    // Begins with the microseconds per frame, 250000 at 4 fps, and an upper bound for the bytes
    // per second.
    for (quint32 v : {quint32(1'000'000 / fps), largest * quint32(fps), 0u, 0x10u, quint32(frames), 0u, 1u, largest,
                      quint32(width), quint32(height), 0u, 0u, 0u, 0u})
        u32(avih, v);
    QByteArray strh("vidsMJPG", 8);
    u32(strh, 0);
    u16(strh, 0);
    u16(strh, 0);
    for (quint32 v : {0u, 1u, quint32(fps), 0u, quint32(frames), largest, 0xffffffffu, 0u})
        u32(strh, v);
    for (quint16 v : {quint16(0), quint16(0), quint16(width), quint16(height)})
        u16(strh, v);
    QByteArray strf;
    // The size of this header itself: the fields from here to the end of strf add up to 40 bytes.
    u32(strf, 40);
    u32(strf, quint32(width));
    u32(strf, quint32(height));
    u16(strf, 1);
    u16(strf, 24);
    strf += "MJPG";
    for (quint32 v : {quint32(width * height * 3), 0u, 0u, 0u, 0u})
        u32(strf, v);

    QByteArray movi;
    QByteArray index;
    for (const QByteArray& jpeg : jpegs) {
        index += "00dc";
        u32(index, 0x10);
        // Offsets count from the "movi" tag and are taken before the frame is appended: the first
        // is 4, and after a JPEG of 1001 bytes, padded, the next is 1014.
        u32(index, quint32(4 + movi.size()));
        u32(index, quint32(jpeg.size()));
        movi += chunk("00dc", jpeg);
    }
    // Built from the inside out, since each chunk takes its size from a finished body.
    const QByteArray hdrl = list("hdrl", chunk("avih", avih) + list("strl", chunk("strh", strh) + chunk("strf", strf)));
    const QByteArray body = QByteArray("AVI ", 4) + hdrl + list("movi", movi) + chunk("idx1", index);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write(chunk("RIFF", body)) > 0;
}

} // namespace velune::test
