/*
 * Covers image type detection, size limits, scaling and popup placement, along with text escaping,
 * colour parsing and the choice of a name-based avatar style. Image data is built in memory,
 * either really encoded or as a bare GIF header, and the same bytes are then judged both directly
 * and through a file. The download test serves a picture from a local server in the same thread,
 * so it needs no outside network. Unusable input mostly ends in a neutral answer, such as a zero
 * size, a null string or black.
 */
#include "core/util/UtilToolsImage.h"
#include "core/util/UtilToolsText.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QTcpServer>
#include <QTcpSocket>

using namespace velune;

namespace {

QByteArray encoded(const QSize& size, const char* format)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A GIF header with its logical screen size; enough for the size and type tests.
QByteArray gifHeader(quint16 width, quint16 height)
{
    QByteArray bytes("GIF89a");
    // GIF stores sizes low byte first: 3000 is 0x0BB8, written as B8 0B.
    bytes.append(char(width & 0xFF)).append(char(width >> 8)).append(char(height & 0xFF)).append(char(height >> 8));
    bytes.append(char(0)).append(char(0)).append(char(0));
    // One image of the same size, no colour table, then the trailer.
    bytes.append(',').append(4, char(0));
    bytes.append(char(width & 0xFF)).append(char(width >> 8)).append(char(height & 0xFF)).append(char(height >> 8));
    // No local colour table, a minimum code size of 2, then an empty block where the pixel data
    // would be. Only the headers can be read from this, which keeps even a large size down to a
    // few bytes.
    bytes.append(char(0)).append(char(2)).append(char(0)).append(';');
    return bytes;
}

} // namespace

TEST(ImageHelpers, TypeByLeadingBytes)
{
    // Lengths are given because a QByteArray built from a plain literal would stop at the first
    // NUL byte. The literal is split after \x18 since the f of ftyp is a hex digit and would be
    // taken into the escape. RIFF and ftyp are shared by other formats, so the four bytes at
    // offset 8 decide, and data cut short before their end has no type.
    const struct {
        QByteArray data;
        const char* type; // nullptr: none
    } cases[] = {
        {QByteArray("\xFF\xD8\xFF", 3), "jpeg"},
        {QByteArray("\x89PNG", 4), "png"},
        {QByteArray("GIF8"), "gif"},
        {QByteArray("II*\0", 4), "tiff"},
        {QByteArray("MM\0*", 4), "tiff"},
        {QByteArray("RIFF\x10\0\0\0WEBP", 12), "webp"},
        {QByteArray("RIFF\x10\0\0\0WE", 10), nullptr},
        {QByteArray("RIFF\x10\0\0\0AVI ", 12), nullptr},
        {QByteArray("\0\0\0\x18" "ftypheic", 12), "heic"},
        {QByteArray("\0\0\0\x18" "ftyphevx", 12), "heic"},
        {QByteArray("\0\0\0\x18" "ftypmif1", 12), "heif"},
        {QByteArray("\0\0\0\x18" "ftypmif", 11), nullptr},
        {QByteArray("\0\0\0\x18" "ftypisom", 12), nullptr},
        {QByteArray("BM"), nullptr},
        {QByteArray(), nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtilTools::contentTypeForImageData(c.data), c.type ? QString::fromLatin1(c.type) : QString())
            << c.data.toHex().toStdString();
}

TEST(ImageHelpers, TooBigRule)
{
    // Confirms first that the hand-made header is readable, as the GIF rows below depend on it.
    EXPECT_EQ(UtilTools::getImgSizeByImgData(gifHeader(3000, 1000)), QSize(3000, 1000));
    // The pixel limits depend on the format: 3000x1000 is too big as a GIF but not as a PNG, and
    // even 5000x2000 passes as a PNG. The byte limit holds without a readable image and is
    // exclusive, so exactly 10,000,000 bytes still pass.
    const struct {
        QByteArray data;
        bool tooBig;
        const char* what;
    } cases[] = {
        {encoded(QSize(3000, 1000), "PNG"), false, "png 3000x1000"},
        {gifHeader(3000, 1000), true, "gif 3000x1000"},
        {gifHeader(1999, 1999), false, "gif 1999x1999"},
        {encoded(QSize(6000, 100), "JPEG"), true, "jpeg 6000x100"},
        {encoded(QSize(5000, 2000), "PNG"), false, "png 5000x2000"},
        {QByteArray(10'000'001, 'x'), true, "10,000,001 bytes"},
        {QByteArray(10'000'000, 'x'), false, "10,000,000 bytes of no image"},
        {QByteArray(), false, "no data"},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const auto& c : cases) {
        EXPECT_EQ(UtilTools::isImageTooBigByData(c.data), c.tooBig) << c.what;
        // A file gives the same answer from its size and header, read without a decode.
        const QString path = dir.filePath(QString::number(++n));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.data);
        // Closing writes out the buffered bytes, so the check by path sees the file at its full
        // length.
        file.close();
        EXPECT_EQ(UtilTools::isImageTooBigAtPath(path), c.tooBig) << c.what << " in a file";
    }
    // A missing file and a folder both count as not too big, so a false answer does not mean there
    // is an image.
    EXPECT_FALSE(UtilTools::isImageTooBigAtPath(dir.filePath("missing")));
    EXPECT_FALSE(UtilTools::isImageTooBigAtPath(dir.path()));
    // Failure is 0x0, which differs from a default QSize, whose sides are -1.
    EXPECT_EQ(UtilTools::getImgSizeByImgData("not an image"), QSize(0, 0));
    EXPECT_EQ(UtilTools::getImgSizeByImgPath(QString()), QSize(0, 0));
}

TEST(ImageHelpers, SizesAndFits)
{
    // The smaller of the two ratios wins: 120/1000 = 0.12 against 120/500 = 0.24 gives 120x60. A
    // limit of 0 leaves that side free, so 0.24 alone gives 240x120. Pictures that already fit are
    // never enlarged.
    const struct {
        QSizeF size;
        QSizeF max;
        QSizeF expected;
    } cases[] = {
        {{1000, 500}, {120, 120}, {120, 60}},
        {{100, 50}, {120, 120}, {100, 50}},
        {{1000, 500}, {0, 120}, {240, 120}},
        {{500, 1000}, {120, 0}, {120, 240}},
        {{120, 120}, {120, 120}, {120, 120}},
        {{300, 300}, {120, 120}, {120, 120}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtilTools::targetSizeFromOriginalSize(c.size, c.max), c.expected) << c.size.width() << "x" << c.size.height();

    QImage retina(200, 100, QImage::Format_RGB32);
    // At ratio 2 the 200x100 pixels cover 100x50 logical units. A null pointer below answers 1.0,
    // a factor that changes nothing.
    retina.setDevicePixelRatio(2);
    EXPECT_EQ(UtilTools::physicalDimensionsByOriginalImage(retina), QSizeF(100, 50));
    EXPECT_EQ(UtilTools::multipleBetweenPhysicalDimensionsAndPixelsByImageRep(&retina), 2.0);
    EXPECT_EQ(UtilTools::multipleBetweenPhysicalDimensionsAndPixelsByImageRep(nullptr), 1.0);
    EXPECT_EQ(UtilTools::sizeByScalingProportionallyByImage(QImage(1000, 500, QImage::Format_RGB32)), QSizeF(120, 60));
    EXPECT_EQ(UtilTools::sizeByScalingProportionallyByImage(QImage()), QSizeF(0, 0));
}

TEST(ImageHelpers, PopupOpensBesideTheMouse)
{
    // The numbers follow a y axis that grows upward, with the answer as the popup's top-left
    // corner. From x = 1500 the right side would need 1500 + 100 + 300 = 1900, beyond 1680, so it
    // opens at 1500 - 100 - 300 = 1100. From y = 100 the top would be 150 and the bottom -50, so
    // the top is raised to 250.
    const QRectF screen(0, 0, 1680, 1050);
    EXPECT_EQ(UtilTools::popupOrigin({1500, 600}, screen, 300, 200), QPointF(1100, 650)); // no room right: left
    EXPECT_EQ(UtilTools::popupOrigin({400, 600}, screen, 300, 200), QPointF(500, 650));
    EXPECT_EQ(UtilTools::popupOrigin({400, 100}, screen, 300, 200), QPointF(500, 250)); // never below the screen
}

TEST(TextHelpers, EscapesAndTexts)
{
    // Quotes stay: the pattern is a bound parameter, not spliced into the statement.
    EXPECT_EQ(UtilTools::transSqlKeyword(QStringLiteral("50%_off's")), QStringLiteral("50/%/_off's"));
    EXPECT_EQ(UtilTools::transSqlKeyword(QStringLiteral("a[b]/c\\d&")), QStringLiteral("a/[b/]//c/\\d/&"));
    // Slash, question mark and equals sign are encoded too, so this suits a single component and
    // would break a whole address. Chinese characters are left as they are.
    EXPECT_EQ(UtilTools::encodeURLString(QString::fromUtf8("a b/c?d=中#")), QString::fromUtf8("a%20b%2Fc%3Fd%3D中%23"));
    EXPECT_EQ(UtilTools::encodeURLString(QStringLiteral("x-y_z.~")), QStringLiteral("x-y_z.~"));
    EXPECT_EQ(UtilTools::sha1(QStringLiteral("abc")), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    EXPECT_EQ(UtilTools::deleteSpecialChar(QStringLiteral("a\tb\r\nc d")), QStringLiteral("abc d"));
    // Initials are the capital letters found in the text, so an all-lower-case name yields
    // nothing.
    EXPECT_EQ(UtilTools::getInitials(QStringLiteral("ZhangSan")), QStringLiteral("ZS"));
    EXPECT_EQ(UtilTools::getInitials(QStringLiteral("zhangsan")), QStringLiteral(""));

    // isHttpUrl looks at the start of the text only, containHttpStr anywhere in it.
    EXPECT_TRUE(UtilTools::isHttpUrl(QStringLiteral("https://a")));
    EXPECT_FALSE(UtilTools::isHttpUrl(QStringLiteral("see http://a")));
    EXPECT_TRUE(UtilTools::containHttpStr(QStringLiteral("see http://a")));
    EXPECT_FALSE(UtilTools::containHttpStr(QStringLiteral("ftp://a")));
}

TEST(TextHelpers, HexColours)
{
    // Leading spaces and a 0x prefix in either case are skipped, and reading stops at the first
    // character that is no hex digit: 10ff20zz gives 0x10, 0xff, 0x20, or 16, 255, 32. With no
    // digits at all the colour is opaque black.
    const struct {
        QString text;
        int r, g, b;
    } cases[] = {
        {QStringLiteral("0xb2b2b2"), 178, 178, 178},
        {QStringLiteral("0XFF9800"), 255, 152, 0},
        {QStringLiteral("FF9800"), 255, 152, 0},
        {QStringLiteral("  0x10ff20zz"), 16, 255, 32},
        {QStringLiteral("zz"), 0, 0, 0},
        {QString(), 0, 0, 0},
    };
    for (const auto& c : cases) {
        const QColor colour = UtilTools::colorWithHexColorString(c.text);
        // Channels come back as floating-point fractions, so they are compared within a tolerance.
        EXPECT_NEAR(colour.redF(), c.r / 255.0, 1e-6) << c.text.toStdString();
        EXPECT_NEAR(colour.greenF(), c.g / 255.0, 1e-6) << c.text.toStdString();
        EXPECT_NEAR(colour.blueF(), c.b / 255.0, 1e-6) << c.text.toStdString();
        EXPECT_EQ(colour.alphaF(), 1.0);
    }
}

TEST(TextHelpers, AvatarChoiceAndStyle)
{
    // True needs a name together with either no address or the man.jpg one. Another picture's
    // address, or a missing name, gives false.
    EXPECT_TRUE(UtilTools::canShowProfileImageWithURLString(QStringLiteral("http://h/a/man.jpg"), QStringLiteral("Li"), {}));
    EXPECT_TRUE(UtilTools::canShowProfileImageWithURLString(QString(), QStringLiteral("Li"), {}));
    EXPECT_FALSE(UtilTools::canShowProfileImageWithURLString(QStringLiteral("http://h/a/p.jpg"), QStringLiteral("Li"), {}));
    EXPECT_FALSE(UtilTools::canShowProfileImageWithURLString(QString(), QString(), {}));

    // A Latin start settles the style without the pinyin. Otherwise the last character counts,
    // taken from the pinyin if there is one and from the name if not, which is why 张三 gives 3 by
    // its S but 2 with zhang san. For 12 only the final 2 is used, and a character that is neither
    // letter nor digit gives 5.
    const struct {
        const char* name;
        const char* pinyin;
        int style;
    } cases[] = {
        {"Bob", "", 0},          // Latin start: its letter group
        {"zoe", "", 5},
        {"张三", "", 3},          // 三 → San → S
        {"9号", "", 1},           // 号 → Hao → H
        {"张9", "", 2},           // digit 9
        {"张_", "", 5},
        {"张三", "zhang san", 2}, // last pinyin letter n
        {"张", "abc\tdef", 0},    // before the tab: c
        {"张", "12", 0},          // digit 2
        {"张", "a-", 5},
    };
    for (const auto& c : cases)
        EXPECT_EQ(UtilTools::getprofileTypeWithName(QString::fromUtf8(c.name), QString::fromUtf8(c.pinyin)), c.style)
            << c.name << " / " << c.pinyin;
}

TEST(ImageHelpers, SynchronousDownloadOverLoopback)
{
    // Only web addresses are fetched; a local path gives null and an ftp address a zero size.
    EXPECT_TRUE(UtilTools::checkFileExistByUrl(QStringLiteral("/tmp/x.png")).isNull());
    EXPECT_EQ(UtilTools::getImgSizeByImgUrl(QStringLiteral("ftp://h/x.png")), QSize(0, 0));

    const QByteArray png = encoded(QSize(33, 44), "PNG");
    // The server lives in the thread that makes the blocking call, so its handlers run only
    // because the download keeps an event loop turning while it waits.
    QTcpServer server;
    // No port is named, so the system picks a free one and parallel test runs do not collide.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        QTcpSocket* socket = server.nextPendingConnection();
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, png] {
            if (!socket->readAll().contains("\r\n\r\n"))
                return;
            // Each request gets its own connection, closed after the reply, so the second download
            // goes through newConnection again.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: "
                          + QByteArray::number(png.size()) + "\r\n\r\n" + png);
            // Pending bytes are still sent before the socket closes, so the reply is not cut off.
            socket->disconnectFromHost();
        });
    });
    const QString url = QStringLiteral("http://127.0.0.1:%1/a.png").arg(server.serverPort());
    EXPECT_EQ(UtilTools::checkFileExistByUrl(url), png);
    EXPECT_EQ(UtilTools::getImgSizeByImgUrl(url), QSize(33, 44));
    server.close();
    EXPECT_TRUE(UtilTools::checkFileExistByUrl(url).isNull()); // refused: nothing
}
