/*
 * Turns rich text into HTML for a label, run by run, escaping the text on the way. highlightedHtml
 * first builds the rich text from the key's hits, then has the emotion codes changed in it, and
 * hands it to the same converter.
 */
#include "ui/RichTextHtml.h"

#include "core/text/UtilToolsMarkers.h"

#include <QUrl>

namespace velune {

QString richTextHtml(const RichText& text, int emotionSize)
{
    QString html;
    for (const TextRun& run : text.runs()) {
        if (run.kind == TextRun::Kind::Emotion && !run.emotionPath.isEmpty()) {
            html += QStringLiteral("<img src=\"%1\" width=\"%2\" height=\"%2\">")
                        .arg(QUrl::fromLocalFile(run.emotionPath).toString().toHtmlEscaped())
                        .arg(emotionSize);
            continue;
        }
        // An emotion without a picture path gets past the branch above and is judged here like the
        // other runs.
        if (run.isAttachment())
            continue;
        const QString escaped = run.text.toHtmlEscaped();
        // An invalid colour leaves the run without a span, so it takes the label's own colour.
        if (run.foreground.isValid())
            html += QStringLiteral("<span style=\"color:%1\">%2</span>").arg(run.foreground.name(), escaped);
        else
            html += escaped;
    }
    return html;
}

QString highlightedHtml(const QString& text, const QString& key, std::optional<int> msgContentType, int emotionSize)
{
    RichText rich = UtilTools::matchHighlightByContent(text, key, msgContentType);
    UtilTools::changeEmotionTextToImageAttriStrByContent(text, &rich, emotionSize);
    return richTextHtml(rich, emotionSize);
}

} // namespace velune
