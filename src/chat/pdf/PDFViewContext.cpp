/*
 * Turns the document of a chat input into a paged PDF. pageRanges measures a copy of the text and
 * cuts it between lines into ranges of positions; buildPages copies each range into a small
 * document of its own, puts in the pictures and settles the page height; setPdfContentWithString
 * draws those documents one by one. pageSizes goes through the same buildPages, so both work with
 * the same heights.
 */
#include "chat/pdf/PDFViewContext.h"

#include "chat/input/InputAttachment.h"
#include "chat/input/InputObjectHandler.h"
#include "chat/input/InputText.h"
#include "core/text/UtilToolsMarkers.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImageReader>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QUrl>

namespace velune {

namespace {

// Limits in pixels. Pictures are drawn at half size, so one at the limit takes 570 by 760 points,
// the layout width and height of a page.
constexpr double kPictureMaxWidth = 1140;
constexpr double kPictureMaxHeight = 1520;
constexpr char16_t kObjectCharacter = 0xFFFC;

struct Record {
    int position = 0;
    QImage image;
};

// QFont accepts a family that is not installed and another is used in its place, so only QFontInfo
// tells whether the wanted face is there.
QFont pdfFont()
{
    QFont font(QStringLiteral("Charter"));
    font.setPointSizeF(14);
    if (QFontInfo(font).family() == QStringLiteral("Charter"))
        return font;
    QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    system.setPointSizeF(14);
    return system;
}

QImage pictureOf(const InputAttachmentPtr& a)
{
    switch (a->kind) {
    case InputAttachment::Kind::Changeable: {
        if (!a->image.isNull())
            return a->image;
        // Found as the message text finds it, data written into the image cache.
        QTextDocument single;
        QTextCursor cursor(&single);
        InputAttachments::insert(cursor, a);
        // Run for its effect, the result is not used: attachmentPath below is asked only after it.
        InputText::getString(single);
        QImageReader reader(InputText::attachmentPath(*a));
        // Turns a photo by its stored orientation, which QImageReader ignores by default.
        reader.setAutoTransform(true);
        return reader.read();
    }
    case InputAttachment::Kind::Emotion: {
        const auto catalog = UtilTools::emotionCatalog();
        const QString path = catalog ? catalog->resourcePath(a->emotionFileName) : QString();
        return path.isEmpty() ? QImage(a->emotionPath) : QImage(path);
    }
    default:
        return a->image;
    }
}

// The attachments from the last to the first, with their pictures.
QList<Record> attachmentRecords(const QTextDocument& content)
{
    // Prepending gives last to first, and buildPages needs that order: inserting at 7 and then at
    // 3 leaves position 3 valid, while inserting at 3 first would push 7 to 8.
    QList<Record> records;
    InputText::forEachUnit(content, [&](int position, QChar, const InputAttachmentPtr& a) {
        if (a)
            records.prepend({position, pictureOf(a)});
    });
    return records;
}

struct Page {
    std::unique_ptr<QTextDocument> document;
    double height = 0;
};

std::vector<Page> buildPages(const QTextDocument& content)
{
    std::vector<Page> pages;
    const auto ranges = PDFViewContext::pageRanges(content);
    if (ranges.isEmpty())
        return pages;
    const QList<Record> records = attachmentRecords(content);
    QString units;
    InputText::forEachUnit(content, [&](int, QChar unit, const InputAttachmentPtr&) { units += unit; });
    const QFont font = pdfFont();
    QTextCharFormat textFormat;
    textFormat.setFont(font);
    QTextCharFormat placeHolder = textFormat;
    placeHolder.setObjectType(InputAttachments::kEmptyObjectType);

    int pictureNumber = 0;
    for (const auto& range : ranges) {
        Page page;
        page.document = std::make_unique<QTextDocument>();
        QTextDocument& doc = *page.document;
        doc.setDocumentMargin(0);
        doc.setDefaultFont(font);
        QTextCursor cursor(&doc);
        for (int i = range.start; i < range.start + range.length && i < units.size(); ++i) {
            const QChar unit = units.at(i);
            // A separator becomes a new block, which takes one position like a character does.
            // Positions thus differ from the content's only by the range start: a record at 105 in
            // a range from 100 goes in at 5.
            if (unit == QChar::ParagraphSeparator)
                cursor.insertBlock();
            else if (unit == QChar(kObjectCharacter))
                cursor.insertText(QString(unit), placeHolder);
            else
                cursor.insertText(QString(unit), textFormat);
        }
        for (const Record& record : records) {
            if (record.position < range.start || record.position >= range.start + range.length)
                continue;
            QTextCursor at(&doc);
            at.setPosition(record.position - range.start);
            if (record.image.isNull()) {
                at.insertText(QString(QChar(kObjectCharacter)), placeHolder);
                continue;
            }
            QImage picture = record.image;
            // A picture of 2280 by 1000 pixels is brought to 1140 by 500 and then drawn 570 by 250
            // points.
            if (picture.width() > kPictureMaxWidth || picture.height() > kPictureMaxHeight)
                picture = picture.scaled(int(kPictureMaxWidth), int(kPictureMaxHeight), Qt::KeepAspectRatio,
                                         Qt::SmoothTransformation);
            const QUrl name(QStringLiteral("velune-pdf-picture://%1").arg(pictureNumber++));
            doc.addResource(QTextDocument::ImageResource, name, picture);
            QTextImageFormat image;
            image.setName(name.toString());
            image.setWidth(picture.width() / 2.0);
            image.setHeight(picture.height() / 2.0);
            at.insertImage(image);
            page.height += picture.height() / 2.0;
        }
        doc.setTextWidth(PDFViewContext::kLayoutWidth);
        // The pictures' heights come on top of at least 760: one of 250 in a layout of 500 gives
        // 250 + 760 = 1010. Measured at 570, the text is then laid out at 600, the width it is
        // painted in.
        page.height += qMax(PDFViewContext::kLayoutHeight, doc.size().height());
        doc.setTextWidth(PDFViewContext::kPageWidth);
        pages.push_back(std::move(page));
    }
    return pages;
}

} // namespace

QString PDFViewContext::fontFamily() { return QFontInfo(pdfFont()).family(); }

QList<PDFViewContext::PageRange> PDFViewContext::pageRanges(const QTextDocument& content)
{
    QList<PageRange> ranges;
    const int total = InputAttachments::length(content);
    if (total == 0)
        return ranges;
    // Margin, width and object handler are set on a clone, so the caller's document keeps its own
    // layout.
    std::unique_ptr<QTextDocument> layoutCopy(content.clone());
    InputObjectHandler::install(*layoutCopy);
    layoutCopy->setDocumentMargin(0);
    layoutCopy->setTextWidth(kLayoutWidth);
    auto* layout = layoutCopy->documentLayout();

    struct Line {
        int start;
        double top;
        double bottom;
    };
    QList<Line> lines;
    for (QTextBlock block = layoutCopy->begin(); block.isValid(); block = block.next()) {
        const QRectF blockRect = layout->blockBoundingRect(block);
        QTextLayout* text = block.layout();
        for (int i = 0; i < text->lineCount(); ++i) {
            const QTextLine line = text->lineAt(i);
            lines.append({block.position() + line.textStart(), blockRect.top() + line.y(),
                          blockRect.top() + line.y() + line.height()});
        }
        if (text->lineCount() == 0)
            lines.append({block.position(), blockRect.top(), blockRect.bottom()});
    }
    int first = 0;
    while (first < lines.size()) {
        int last = first;
        while (last + 1 < lines.size() && lines[last + 1].bottom - lines[first].top <= kLayoutHeight)
            ++last;
        const int start = lines[first].start;
        // A page runs up to the start of the next page's first line, so a separator between them
        // stays with the earlier page and no position is dropped.
        const int end = last + 1 < lines.size() ? lines[last + 1].start : total;
        if (end > start)
            ranges.append({start, end - start});
        first = last + 1;
    }
    return ranges;
}

QList<QSizeF> PDFViewContext::pageSizes(const QTextDocument& content)
{
    QList<QSizeF> sizes;
    for (const Page& page : buildPages(content))
        sizes << QSizeF(kPageWidth, page.height);
    return sizes;
}

bool PDFViewContext::setPdfContentWithString(const QTextDocument& content, const QString& path)
{
    std::vector<Page> pages = buildPages(content);
    if (pages.empty())
        return false;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The inner scope ends painter and writer before the commit, since the writer holds a pointer
    // to the file.
    bool painted = false;
    {
        QPdfWriter writer(&file);
        // At 72 dots per inch one painter unit is one point, so page heights can be used as they
        // are.
        writer.setResolution(72);
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
        writer.setPageSize(QPageSize(QSizeF(kPageWidth, pages.front().height), QPageSize::Point));
        QPainter painter;
        if (!painter.begin(&writer))
            return false;
        for (size_t i = 0; i < pages.size(); ++i) {
            if (i > 0) {
                writer.setPageSize(QPageSize(QSizeF(kPageWidth, pages[i].height), QPageSize::Point));
                writer.newPage();
            }
            pages[i].document->drawContents(&painter, QRectF(0, 0, kPageWidth, pages[i].height));
        }
        painted = painter.end();
    }
    // Without commit the QSaveFile throws its data away, so a failed drawing leaves a file already
    // at path as it was.
    return painted && file.commit();
}

} // namespace velune
