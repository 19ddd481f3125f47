// Any text of a message through the image markers, the emotion codes and search highlighting.
// The text read back from what they make is the text given: markers become one placeholder
// or attachment each, known codes an emotion that gives its code back, and nothing else moves.
#include "core/AppFolder.h"
#include "core/text/UtilToolsMarkers.h"
#include "core/util/StringAddition.h"
#include "core/util/UtilTexts.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

using namespace velune;
namespace U = velune::UtilTools;

namespace {

// Set once by LLVMFuzzerInitialize; Catalog::resourcePath builds the image paths from it, and the
// exit handler removes the whole folder.
QString g_folder;
// Stand-ins in the read-back text, from the private use area; inputs holding them are skipped.
constexpr char16_t kPicture = 0xE000;
// Both the expected text and the text read back are brought to one such character per marker
// before they are compared, so an input already holding it would be counted as a marker.
constexpr char16_t kMarker = 0xE001;

// Gives two codes an image and names a file for a third that LLVMFuzzerInitialize never writes, so
// a listed code whose image cannot be loaded is tried too.
class Catalog : public U::EmotionCatalog {
public:
    QString getFileFrom(const QString& code) const override
    {
        if (code == QString::fromUtf8("[微笑]"))
            return QStringLiteral("smile@2x.png");
        if (code == QStringLiteral("[ok]"))
            return QStringLiteral("ok.png");
        if (code == QString::fromUtf8("[坏图]"))
            return QStringLiteral("broken.png"); // listed without an image
        return QString();
    }
    QString getTextWithEmotion(const QString& fileName) const override
    {
        return fileName == u"smile@2x.png" ? QString::fromUtf8("[微笑]") : fileName == u"ok.png" ? QStringLiteral("[ok]") : QString();
    }
    QString resourcePath(const QString& fileName) const override { return g_folder + u'/' + fileName; }
};

// Prints the UTF-16 units in hex, so that invisible characters and lone surrogates show in a
// report: "a[" gives "61 5b ".
QByteArray codes(const QString& text)
{
    QByteArray out;
    for (QChar c : text)
        out += QByteArray::number(c.unicode(), 16) + ' ';
    return out;
}

[[noreturn]] void fault(const char* what, const QString& input, const QString& got)
{
    std::fprintf(stderr, "%s\ninput: %s\n       %s\ngot:   %s\n       %s\n", what, qPrintable(input), codes(input).constData(),
                 qPrintable(got), codes(got).constData());
    std::abort();
}

// The text with each attachment read back: an emotion as its code, anything else as kPicture.
QString readBack(const RichText& text)
{
    QString out;
    for (const TextRun& run : text.runs())
        out += run.kind == TextRun::Kind::Text ? run.text : run.kind == TextRun::Kind::Emotion ? run.emotionText : QString(QChar(kPicture));
    return out;
}

const QRegularExpression& marker()
{
    // The class [\w|\W] takes line breaks too, which a plain dot would not. The body is lazy, so
    // two markers in a row match as two and not as one long one.
    static const QRegularExpression re(QStringLiteral("&\\$#@~\\^@\\[\\{:[\\w|\\W]+?:\\}\\]&\\$~@#@"));
    return re;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Qt picks its platform while the application object is built, so this has to be set before
    // it; offscreen needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    g_folder = QDir::tempPath() + QStringLiteral("/velune-markers-fuzz-%1").arg(::getpid());
    QDir().mkpath(g_folder + QStringLiteral("/app"));
    setApplicationSupportDirectory(g_folder + QStringLiteral("/app"));
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::yellow);
    image.save(g_folder + QStringLiteral("/smile@2x.png"), "PNG");
    image.save(g_folder + QStringLiteral("/ok.png"), "PNG");
    image.save(g_folder + QStringLiteral("/app/in.png"), "PNG");
    U::setEmotionCatalog(std::make_shared<Catalog>());
    std::atexit([] { QDir(g_folder).removeRecursively(); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Without a first byte there is nothing to split by, and size - 1 below would wrap round.
    if (size < 1)
        return 0;
    // The first byte splits the search key off the end and picks the message type.
    const size_t keyLength = std::min<size_t>(data[0] & 7, size - 1);
    // The low three bits are the key length and the upper five the type: 0x1A gives a key of 2
    // bytes and type 3, so 10 bytes of input hold 7 bytes of content.
    const int type = (data[0] >> 3) & 31;
    const QString content = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1 - keyLength));
    const QString key = QString::fromUtf8(reinterpret_cast<const char*>(data + size - keyLength), qsizetype(keyLength));
    const QString trimmed = StringAddition::trim(content);
    if (content.contains(QChar(kPicture)) || content.contains(QChar(kMarker)))
        return 0;

    const QString asText = U::p_replaceImageUrlToText(content);
    if (marker().match(asText).hasMatch())
        fault("a marker is left in the text form", content, asText);

    // The quoted form is compared with the text form of the trimmed content, since surrounding
    // space is expected to go.
    const RichText quoted = U::changeImageUrlToImageAttriStrByContent(content, true);
    if (quoted.string() != U::p_replaceImageUrlToText(trimmed))
        fault("a quoted reply differs from the text form", content, quoted.string());

    // Each marker becomes one attachment or placeholder, and the text between them stays.
    const RichText shown = U::changeImageUrlToImageAttriStrByContent(content, false);
    QString expected = trimmed;
    const QString placeholder = UtilTexts::imagePlaceholder();
    const QString file = UtilTexts::filePlaceholder();
    {
        QString out;
        qsizetype at = 0;
        // Builds the expected text piece by piece: "ab", a marker and "c" become "ab", one kMarker
        // and "c". With no marker, at stays 0 and the whole text is taken below.
        for (auto it = marker().globalMatch(trimmed); it.hasNext();) {
            const auto m = it.next();
            out += trimmed.mid(at, m.capturedStart() - at) + QChar(kMarker);
            at = m.capturedEnd();
        }
        expected = out + trimmed.mid(at);
    }
    QString got = readBack(shown);
    // A marker may come out as the image placeholder, the file placeholder or an attachment. All
    // three are folded into kMarker, as only the number and place of the pieces are checked.
    got.replace(placeholder, QChar(kMarker)).replace(file, QChar(kMarker)).replace(QChar(kPicture), QChar(kMarker));
    // Content that spells out a placeholder itself would be folded in got but not in expected, so
    // the comparison is left out for it.
    if (!content.contains(placeholder) && !content.contains(file) && got != expected)
        fault("markers did not become one piece each", content, got);

    const bool one = U::isOnlyOneImageByContent(content);
    const auto whole = marker().match(trimmed);
    // The first match has to cover the whole trimmed text. Two markers side by side fail this,
    // because the lazy match ends with the first.
    if (one != (whole.hasMatch() && whole.capturedStart() == 0 && whole.capturedLength() == trimmed.size()))
        fault("one image or not", content, one ? QStringLiteral("one") : QStringLiteral("not one"));

    const RichText emotions = U::changeEmotionTextToImageAttriStrByContent(content, nullptr, 18);
    if (readBack(emotions) != trimmed)
        fault("emotions do not read back as their codes", content, readBack(emotions));

    // Type 31 stands for no type given; 0 to 30 are passed on as numbers.
    const RichText hits = U::matchHighlightByContent(content, key, type == 31 ? std::nullopt : std::optional<int>(type));
    const QString highlighted = hits.string();
    // Other text may stand before the content, so only the end is compared, and here with the
    // untrimmed content.
    if (!(content.isEmpty() || highlighted.endsWith(content)) || hits.length() != highlighted.size())
        fault("highlighting changed the text", content, hits.string());
    return 0;
}
