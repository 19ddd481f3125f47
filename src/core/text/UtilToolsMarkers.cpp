/*
 * Turns emotion codes and image markers in message text into attachments or placeholder labels,
 * and colours search hits. The patterns report positions in the plain string, and replacements run
 * from the last match to the first so that earlier positions still hold. Emotion images come from
 * the installed catalog, which the process shares behind g_catalogMutex. A marker's body is either
 * a key into the image cache or a local path, which must lie in the application folder. What is
 * found there becomes an image or a file label by its MIME type.
 */
#include "core/text/UtilToolsMarkers.h"

#include "core/AppFolder.h"
#include "core/crypto/DeviceTools.h"
#include "core/image/MTImageCache.h"
#include "core/util/StringAddition.h"
#include "core/util/UtilTexts.h"
#include "core/util/UtilToolsText.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImageReader>
#include <QRegularExpression>

#include <mutex>

namespace velune::UtilTools {

namespace {

std::mutex g_catalogMutex;
std::shared_ptr<const EmotionCatalog> g_catalog;

const QRegularExpression& markerPattern()
{
    // The lazy +? ends each match at the nearest closing, so two markers in one text are two
    // matches. The delimiters repeat kImageMarkerOpening and kImageMarkerClosing, and must change
    // together with them.
    static const QRegularExpression re(QStringLiteral("&\\$#@~\\^@\\[\\{:[\\w|\\W]+?:\\}\\]&\\$~@#@"));
    return re;
}

const QRegularExpression& emotionPattern()
{
    // One to four Chinese characters or one to four Latin letters in brackets: "[ok]" matches,
    // "[hello]" does not.
    static const QRegularExpression re(QString::fromUtf8("(\\[[一-龥]{1,4}]|\\[[a-zA-Z]{1,4}])"));
    return re;
}

struct Match {
    qsizetype location;
    qsizetype length;
    QString text;
};

QList<Match> findAll(const QRegularExpression& re, const QString& text)
{
    QList<Match> out;
    auto it = re.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out.append({m.capturedStart(), m.capturedLength(), m.captured(0)});
    }
    return out;
}

QString markerBody(const QString& marker)
{
    // The -1 drops the terminating zero, giving 10 and 9 units: a marker of 30 units has a body of
    // 11.
    const qsizetype open = qsizetype(sizeof(kImageMarkerOpening) - 1);
    const qsizetype close = qsizetype(sizeof(kImageMarkerClosing) - 1);
    return marker.mid(open, marker.size() - open - close);
}

bool isImageFile(const QString& path)
{
    return MIMEType(path).startsWith(QStringLiteral("image/"));
}

// A received message may name any path; only files the client keeps itself are shown.
bool liesInApplicationFolder(const QString& path)
{
    const QFileInfo info(path);
    // Canonical paths resolve links and "..", so a path is judged by where it really leads. A
    // missing file has no canonical path and is only cleaned up as text.
    const QString folder = QFileInfo(applicationSupportDirectory()).canonicalFilePath();
    const QString resolved = info.exists() ? info.canonicalFilePath() : QDir::cleanPath(info.absoluteFilePath());
    // The added slash keeps a sibling such as "/data/app2" from passing for "/data/app". Without
    // the empty check, a missing folder would leave just "/" as the prefix and let every absolute
    // path through.
    return !folder.isEmpty() && resolved.startsWith(folder + u'/');
}

RichText fileOrImage(const QString& path)
{
    return isImageFile(path) ? imageAttributedString(path) : RichText(UtilTexts::filePlaceholder());
}

} // namespace

void setEmotionCatalog(std::shared_ptr<const EmotionCatalog> catalog)
{
    std::lock_guard lock(g_catalogMutex);
    g_catalog = std::move(catalog);
}

std::shared_ptr<const EmotionCatalog> emotionCatalog()
{
    std::lock_guard lock(g_catalogMutex);
    // Returns a shared owner, so a conversion under way keeps its catalog even if another is
    // installed meanwhile.
    return g_catalog;
}

QString composeImageMarker(const QString& urlOrPath)
{
    return QLatin1String(kImageMarkerOpening) + urlOrPath + QLatin1String(kImageMarkerClosing);
}

RichText changeEmotionTextToImageAttriStrByContent(const QString& content, RichText* attributed, int emotionWH)
{
    if (content.isNull())
        return RichText();
    RichText own(StringAddition::trim(content));
    // A reference, so the replacements below edit the caller's text when one is given; the return
    // value is then a copy of it.
    RichText& target = attributed ? *attributed : own;
    const auto catalog = emotionCatalog();
    if (catalog) {
        // string() has one unit for each existing attachment, so the positions fit the rich text
        // even if it already holds images.
        const QList<Match> matches = findAll(emotionPattern(), target.string());
        // From the last code to the first, so the ranges still to replace stay valid.
        for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
            const QString fileName = catalog->getFileFrom(it->text);
            if (fileName.isNull())
                continue;
            const QString path = catalog->resourcePath(fileName);
            const QImage image = path.isEmpty() ? QImage() : QImage(path);
            // An unknown code, or one whose image cannot be loaded, stays in the text as typed.
            if (image.isNull())
                continue;
            TextRun run;
            run.kind = TextRun::Kind::Emotion;
            run.image = image;
            run.size = QSizeF(emotionWH, emotionWH);
            run.emotionFileName = fileName;
            run.emotionPath = QString(path).remove(QStringLiteral("@2x"));
            run.emotionText = catalog->getTextWithEmotion(fileName);
            target.replace(it->location, it->length, RichText::attachment(run));
        }
    }
    return target;
}

RichText changeImageUrlToImageAttriStrByContent(const QString& content, bool isReplyMsg)
{
    if (content.isNull())
        return RichText();
    // Matching and building both use the trimmed text; positions from the untrimmed one would be
    // off by the leading spaces.
    const QString trimmed = StringAddition::trim(content);
    const QList<Match> matches = findAll(markerPattern(), trimmed);
    if (matches.isEmpty())
        return RichText(trimmed);
    if (isReplyMsg)
        return RichText(p_replaceImageUrlToText(trimmed));
    RichText result(trimmed);
    for (auto it = matches.crbegin(); it != matches.crend(); ++it) {
        const QString body = markerBody(it->text);
        RichText replacement;
        if (containHttpStr(it->text)) {
            const QString file = MTImageCache::shareInstance().filePathWithKey(body);
            replacement = file.isNull() ? RichText(UtilTexts::imagePlaceholder()) : fileOrImage(file);
        } else {
            // Spaces are restored before the folder check, so the path checked is the one opened:
            // "my&nbsp;pic.png" becomes "my pic.png".
            const QString path = QString(body).replace(QStringLiteral("&nbsp;"), QStringLiteral(" "));
            replacement = liesInApplicationFolder(path) ? fileOrImage(path) : RichText(UtilTexts::imagePlaceholder());
        }
        result.replace(it->location, it->length, replacement);
    }
    return result;
}

QString p_replaceImageUrlToText(const QString& content)
{
    QString text = content;
    const QList<Match> matches = findAll(markerPattern(), content);
    // From the last to the first, each where it was found.
    for (auto it = matches.crbegin(); it != matches.crend(); ++it)
        text.replace(it->location, it->length, UtilTexts::imagePlaceholder());
    return text;
}

bool isOnlyOneImageByContent(const QString& content)
{
    if (content.isNull())
        return false;
    const QString trimmed = StringAddition::trim(content);
    const QList<Match> matches = findAll(markerPattern(), trimmed);
    // The single marker must span the whole trimmed text; any word beside it makes the answer
    // false.
    return matches.size() == 1 && matches.first().length == trimmed.size();
}

RichText matchHighlightByContent(const QString& text, const QString& key, std::optional<int> msgContentType)
{
    RichText result(text);
    const QString needle = key.toLower();
    // An empty pattern would match at every position, so an empty key is left out.
    if (!needle.isEmpty()) {
        // Escaping makes the key literal: "a.b" does not hit "axb".
        const QRegularExpression literal(QRegularExpression::escape(needle));
        const QString haystack = text.toLower();
        auto it = literal.globalMatch(haystack);
        while (it.hasNext()) {
            const auto m = it.next();
            if (m.capturedStart() + m.capturedLength() <= text.size())
                result.setForeground(m.capturedStart(), m.capturedLength(), QColor::fromRgbF(0.996f, 0.525f, 0.016f, 1.0f));
        }
    }
    if (msgContentType) {
        QString label;
        switch (*msgContentType) {
        case 21: label = UtilTexts::filePlaceholder(); break;
        case 17: label = UtilTexts::locationLabel(); break;
        case 18: label = UtilTexts::formLabel(); break;
        case 10: label = UtilTexts::noticeLabel(); break;
        default: break;
        }
        if (!label.isEmpty()) {
            RichText prefix(label);
            QFont font = QGuiApplication::font();
            font.setPointSizeF(13);
            prefix.setFont(0, label.size(), font);
            prefix.setForeground(0, label.size(), colorWithHexColorString(QStringLiteral("0xb2b2b2")));
            // Inserted after the colouring, because the hits were counted in the text without the
            // label. The label itself is therefore not searched.
            result.insert(0, prefix);
        }
    }
    return result;
}

RichText imageAttributedString(const QString& path, const QString& realImageURL, bool)
{
    QImageReader reader(path);
    // Applies the orientation stored in the file, so the size taken below is that of the upright
    // picture.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    TextRun run;
    run.kind = TextRun::Kind::Image;
    run.image = image;
    run.imagePath = path;
    run.realImageURL = realImageURL;
    // Pixels become points: 200 pixels at a ratio of 2 are 100 points. An unreadable file still
    // yields an attachment, with an invalid size.
    QSizeF size = image.isNull() ? QSizeF() : QSizeF(image.size()) / image.devicePixelRatio();
    if (size.width() > kInlineImageMaxWidth || size.height() > kInlineImageMaxWidth)
        size = QSizeF(kInlineImageMaxWidth, size.height() * kInlineImageMaxWidth / size.width());
    run.size = size;
    return RichText::attachment(run);
}

} // namespace velune::UtilTools
