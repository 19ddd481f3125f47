/*
 * Keeps attributed text as a list of runs and edits it by ranges of UTF-16 units. An edit clamps
 * its range, calls splitAt at both ends so that whole runs cover it, changes those runs, and lets
 * normalize join what became alike. An attachment counts as one unit throughout, so positions
 * found in string() can be used directly as ranges. writeTo turns the runs into document content.
 */
#include "core/text/RichText.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <QUrl>

#include <algorithm>

namespace velune {

bool TextRun::sameAttributes(const TextRun& other) const
{
    // Attachments fail this test even against an equal one, so normalize cannot merge two images
    // into one.
    return kind == Kind::Text && other.kind == Kind::Text && foreground == other.foreground && font == other.font;
}

RichText::RichText(const QString& text)
{
    // Empty text gets no run, which keeps isEmpty() true for it.
    if (text.isEmpty())
        return;
    TextRun run;
    run.text = text;
    m_runs.append(run);
}

RichText RichText::attachment(TextRun run)
{
    RichText out;
    out.m_runs.append(std::move(run));
    return out;
}

QString RichText::string() const
{
    QString out;
    for (const TextRun& run : m_runs)
        out += run.isAttachment() ? QString(QChar(kAttachmentCharacter)) : run.text;
    return out;
}

qsizetype RichText::length() const
{
    qsizetype total = 0;
    for (const TextRun& run : m_runs)
        total += run.length();
    return total;
}

QList<TextRun> RichText::attachments() const
{
    QList<TextRun> out;
    for (const TextRun& run : m_runs)
        if (run.isAttachment())
            out.append(run);
    return out;
}

// With runs "ab" and "cde", position 3 cuts the second into "c" and "de" and returns 2. A position
// already on a boundary cuts nothing, and the end of the text returns the run count.
qsizetype RichText::splitAt(qsizetype position)
{
    qsizetype start = 0;
    for (qsizetype i = 0; i < m_runs.size(); ++i) {
        const qsizetype length = m_runs[i].length();
        if (position == start)
            return i;
        if (position < start + length) {
            // Only text runs are longer than one unit, so only they are ever cut.
            TextRun tail = m_runs[i];
            tail.text = m_runs[i].text.mid(position - start);
            m_runs[i].text.truncate(position - start);
            m_runs.insert(i + 1, tail);
            return i + 1;
        }
        start += length;
    }
    return m_runs.size();
}

void RichText::replace(qsizetype location, qsizetype length, const RichText& other)
{
    const qsizetype total = this->length();
    location = std::clamp<qsizetype>(location, 0, total);
    // Measured against what is left after location: in a text of 5 units, location 3 with length
    // 10 becomes length 2.
    length = std::clamp<qsizetype>(length, 0, total - location);
    // The start is split first: the later split only adds runs behind it, so first stays a valid
    // index. For an insertion both calls return the same index and nothing is removed.
    const qsizetype first = splitAt(location);
    const qsizetype last = splitAt(location + length);
    m_runs.remove(first, last - first);
    for (qsizetype i = 0; i < other.m_runs.size(); ++i)
        m_runs.insert(first + i, other.m_runs[i]);
    normalize();
}

template <typename F>
void RichText::applyToRange(qsizetype location, qsizetype length, F&& apply)
{
    const qsizetype total = this->length();
    location = std::clamp<qsizetype>(location, 0, total);
    length = std::clamp<qsizetype>(length, 0, total - location);
    // Returns before any split, so an empty range leaves the runs as they were.
    if (length == 0)
        return;
    const qsizetype first = splitAt(location);
    const qsizetype last = splitAt(location + length);
    for (qsizetype i = first; i < last; ++i)
        apply(m_runs[i]);
    normalize();
}

void RichText::setForeground(qsizetype location, qsizetype length, const QColor& colour)
{
    applyToRange(location, length, [&](TextRun& run) { run.foreground = colour; });
}

void RichText::setFont(qsizetype location, qsizetype length, const QFont& font)
{
    applyToRange(location, length, [&](TextRun& run) { run.font = font; });
}

// Restores the form the edits rely on: no empty text runs, and no neighbouring text runs with
// equal attributes. Comparison needs it too, since it goes run by run and "ab" in one run differs
// from "a" and "b" in two.
void RichText::normalize()
{
    QList<TextRun> merged;
    for (TextRun& run : m_runs) {
        if (!run.isAttachment() && run.text.isEmpty())
            continue;
        if (!merged.isEmpty() && merged.last().sameAttributes(run))
            merged.last().text += run.text;
        else
            merged.append(std::move(run));
    }
    m_runs = std::move(merged);
}

void RichText::writeTo(QTextDocument& document) const
{
    document.clear();
    QTextCursor cursor(&document);
    int imageNumber = 0;
    for (const TextRun& run : m_runs) {
        if (!run.isAttachment()) {
            QTextCharFormat format;
            // Unset colour and font stay out of the format, which leaves the document's own
            // defaults in force.
            if (run.foreground.isValid())
                format.setForeground(run.foreground);
            if (run.font)
                format.setFont(*run.font);
            QString text = run.text;
            text.replace(u'\n', QChar::LineSeparator); // one paragraph, as the text was one string
            cursor.insertText(text, format);
            continue;
        }
        // Numbering gives each image its own resource name, so two attachments in one document do
        // not replace each other.
        const QUrl name(QStringLiteral("velune-inline://%1").arg(imageNumber++));
        document.addResource(QTextDocument::ImageResource, name, run.image);
        QTextImageFormat format;
        format.setName(name.toString());
        format.setWidth(run.size.width());
        format.setHeight(run.size.height());
        cursor.insertImage(format);
    }
}

// Compares neither the image pixels nor emotionPath; attachments are told apart by their names,
// texts, addresses and shown size.
bool RichText::operator==(const RichText& other) const
{
    if (m_runs.size() != other.m_runs.size())
        return false;
    for (qsizetype i = 0; i < m_runs.size(); ++i) {
        const TextRun& a = m_runs[i];
        const TextRun& b = other.m_runs[i];
        if (a.kind != b.kind || a.text != b.text || a.foreground != b.foreground || a.font != b.font || a.size != b.size
            || a.emotionFileName != b.emotionFileName || a.emotionText != b.emotionText || a.imagePath != b.imagePath
            || a.realImageURL != b.realImageURL)
            return false;
    }
    return true;
}

} // namespace velune
