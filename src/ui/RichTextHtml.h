#pragma once

#include "core/text/RichText.h"

namespace velune {

// HTML for a rich-text label: the text escaped in its colours, emotions as images of
// emotionSize points, other attachments left out.
QString richTextHtml(const RichText& text, int emotionSize);

// The text with every literal, case-insensitive hit of the key marked (and the type label of
// file, location, form and notice messages), emotion codes as images.
QString highlightedHtml(const QString& text, const QString& key, std::optional<int> msgContentType, int emotionSize);

} // namespace velune
