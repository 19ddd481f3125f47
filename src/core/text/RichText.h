#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>

class QTextDocument;

namespace velune {

// One run of attributed text: characters sharing their attributes, or one inline attachment.
struct TextRun {
    enum class Kind { Text, Emotion, Image };
    Kind kind = Kind::Text;

    QString text;                    // Text: the characters
    QColor foreground;               // invalid: the view's colour
    std::optional<QFont> font;       // none: the view's font

    QImage image;                    // Emotion, Image: what is shown
    QSizeF size;                     // Emotion, Image: shown size in points
    QString emotionFileName;         // Emotion: the image's file name in the emotion list
    QString emotionPath;             // Emotion: the image's path, "@2x" removed
    QString emotionText;             // Emotion: the code the list gives back for the file
    QString imagePath;               // Image: the local file
    QString realImageURL;            // Image: the remote original, when there is one

    bool isAttachment() const { return kind != Kind::Text; }
    // Attachments take one unit, as the object replacement character.
    qsizetype length() const { return isAttachment() ? 1 : text.size(); }
    bool sameAttributes(const TextRun& other) const;
};

// Attributed text of our own, edited by UTF-16 ranges like the platform's attributed strings,
// shown by turning it into a QTextDocument.
class RichText {
public:
    static constexpr char16_t kAttachmentCharacter = 0xFFFC;

    RichText() = default;
    explicit RichText(const QString& text);
    static RichText attachment(TextRun run);

    // The characters, with U+FFFC standing for each attachment.
    QString string() const;
    qsizetype length() const;
    bool isEmpty() const { return m_runs.isEmpty(); }
    const QList<TextRun>& runs() const { return m_runs; }
    QList<TextRun> attachments() const;

    // Replaces the units [location, location + length) by other.
    void replace(qsizetype location, qsizetype length, const RichText& other);
    void insert(qsizetype index, const RichText& other) { replace(index, 0, other); }
    void append(const RichText& other) { replace(length(), 0, other); }
    void setForeground(qsizetype location, qsizetype length, const QColor& colour);
    void setFont(qsizetype location, qsizetype length, const QFont& font);

    // Text runs become formatted characters, attachments inline images (kept as resources).
    void writeTo(QTextDocument& document) const;

    bool operator==(const RichText& other) const;

private:
    // Splits so that a run boundary falls at position; returns the index of the run starting there.
    qsizetype splitAt(qsizetype position);
    void normalize();
    template <typename F>
    void applyToRange(qsizetype location, qsizetype length, F&& apply);

    QList<TextRun> m_runs;
};

} // namespace velune
