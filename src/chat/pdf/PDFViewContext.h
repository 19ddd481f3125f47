#pragma once

#include <QList>
#include <QSizeF>
#include <QString>

class QTextDocument;

namespace velune {

// An over-long chat input written as a PDF file: the text cut into pages by its own layout at
// 570 by 760 points, each page drawn 600 points wide in a 14-point serif face with its
// pictures shown at half size.
class PDFViewContext {
public:
    static constexpr double kLayoutWidth = 570;
    static constexpr double kLayoutHeight = 760;
    static constexpr double kPageWidth = 600;

    struct PageRange {
        int start = 0;
        int length = 0;
    };

    // True when the PDF document was written to path.
    static bool setPdfContentWithString(const QTextDocument& content, const QString& path);

    // The page ranges of the text in its own fonts; an empty text has none. A line taller
    // than a page makes a page of its own, so the cutting always ends.
    static QList<PageRange> pageRanges(const QTextDocument& content);
    // The page sizes (points) that setPdfContentWithString writes.
    static QList<QSizeF> pageSizes(const QTextDocument& content);
    // "Charter" 14 points, or the system font at 14 points when it is missing.
    static QString fontFamily();
};

} // namespace velune
