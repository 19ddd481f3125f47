/*
 * Splits a stored message's text into an ordered list of text runs, pictures and emotions, and
 * renders such a list as HTML. The picture scan is the outer one: it cuts the text at the image
 * markers and hands what lies between pictures to the emotion scan, so brackets inside a picture's
 * address are not read as emotions. Both scans add text through one helper that merges
 * neighbouring runs. No state is kept here between calls.
 */
#include "msgview/review/GKMessagesReviewContentModule.h"

#include "chat/emotion/EmotionManager.h"
#include "core/image/MTImageCache.h"
#include "model/ModelTexts.h"

#include <QFileInfo>
#include <QUrl>

namespace velune {

namespace {

// Joins text to a run that is already last, so "a[x]b" with an unknown token comes out as one run,
// not three.
void appendText(QList<ReviewPiece>& out, const QString& text)
{
    if (text.isEmpty())
        return;
    if (!out.isEmpty() && out.last().kind == ReviewPiece::Text)
        out.last().text += text;
    else
        out.append({ReviewPiece::Text, text, {}});
}

// Goes through appendText so that runs also merge across the seam between two lists.
void appendAll(QList<ReviewPiece>& out, const QList<ReviewPiece>& more)
{
    for (const ReviewPiece& piece : more) {
        if (piece.kind == ReviewPiece::Text)
            appendText(out, piece.text);
        else
            out.append(piece);
    }
}

} // namespace

QString GKMessagesReviewContentModule::missingImagePath() { return QStringLiteral(":/images/Default diagram.png"); }

QList<ReviewPiece> GKMessagesReviewContentModule::getAttributedStringFromShowMessage(const QString& content)
{
    QList<ReviewPiece> out;
    if (content.isEmpty())
        return out;
    QString rest = content;
    for (;;) {
        const qsizetype start = rest.indexOf(texts::kImageOpen);
        if (start < 0)
            break;
        // Searching from behind the start marker keeps an earlier, stray end marker from matching.
        const qsizetype end = rest.indexOf(texts::kImageClose, start + texts::kImageOpen.size());
        if (end < 0)
            break;
        appendAll(out, getTextAndEmotionAttributeFromText(rest.left(start)));
        const QString url = rest.mid(start + texts::kImageOpen.size(), end - start - texts::kImageOpen.size());
        rest.remove(0, end + texts::kImageClose.size());
        QString path = url.isEmpty() ? QString() : MTImageCache::shareInstance().filePathWithKey2(url);
        if (path.isEmpty() || !QFileInfo::exists(path))
            path = missingImagePath();
        out.append({ReviewPiece::Image, QString(), path});
    }
    appendAll(out, getTextAndEmotionAttributeFromText(rest));
    return out;
}

QList<ReviewPiece> GKMessagesReviewContentModule::getTextAndEmotionAttributeFromText(const QString& text)
{
    QList<ReviewPiece> out;
    QString rest = text;
    for (;;) {
        const qsizetype open = rest.indexOf(u'[');
        if (open < 0)
            break;
        const qsizetype close = rest.indexOf(u']', open);
        if (close < 0)
            break;
        appendText(out, rest.left(open));
        // For "hi [x] yo", open is 3 and close is 5: the token is the 3 characters "[x]" and " yo"
        // is left to scan.
        const QString token = rest.mid(open, close - open + 1);
        rest.remove(0, close + 1);
        const QString file = EmotionManager::instance().getFileFrom(token);
        if (file.isEmpty())
            appendText(out, token);
        else
            out.append({ReviewPiece::Emotion, token, EmotionManager::imageResource(file)});
    }
    appendText(out, rest);
    return out;
}

QString GKMessagesReviewContentModule::html(const QList<ReviewPiece>& pieces)
{
    QString out;
    for (const ReviewPiece& piece : pieces) {
        if (piece.kind == ReviewPiece::Text) {
            // Escaping comes first; the other way round the inserted br tags would be escaped too
            // and show as text.
            out += piece.text.toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
            continue;
        }
        // A leading colon marks a Qt resource: ":/a.png" becomes "qrc:/a.png", anything else a
        // file URL.
        const QString src = piece.path.startsWith(u':') ? QStringLiteral("qrc") + piece.path
                                                        : QUrl::fromLocalFile(piece.path).toString();
        const int side = piece.kind == ReviewPiece::Emotion ? 20 : 120;
        out += QStringLiteral("<img src=\"%1\" height=\"%2\">").arg(src.toHtmlEscaped()).arg(side);
    }
    return out;
}

} // namespace velune
