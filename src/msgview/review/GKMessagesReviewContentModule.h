#pragma once

#include <QList>
#include <QString>

namespace velune {

// What the message manager draws of a message's text: plain runs, pictures (the cached file,
// or the stand-in when the cache holds none) and built-in emotions, in order.
struct ReviewPiece {
    enum Kind { Text, Image, Emotion };
    Kind kind = Text;
    QString text;  // the run, or the emotion's token
    QString path;  // the picture's or the emotion's file
    bool operator==(const ReviewPiece&) const = default;
};

class GKMessagesReviewContentModule {
public:
    // The image shown for a picture the cache does not hold.
    static QString missingImagePath();
    // Pictures between the image markers, the rest through the emotion scan; nothing for an
    // empty text. An unmatched start marker ends the picture scan, the rest is text.
    static QList<ReviewPiece> getAttributedStringFromShowMessage(const QString& content);
    // "[token]" runs with a known emotion become the emotion; an unmatched "[" ends the scan.
    static QList<ReviewPiece> getTextAndEmotionAttributeFromText(const QString& text);
    // The pieces as HTML for a text view: runs escaped, pictures and emotions as images.
    static QString html(const QList<ReviewPiece>& pieces);
};

} // namespace velune
