#pragma once

#include <QString>

namespace velune::markup {

// Text safe inside a single- or double-quoted HTML attribute; brackets too, so that no
// later replacement on the page text can match inside it.
QString attribute(const QString& text);

// Every UTF-8 byte as "%XX", letters and digits included.
QString percentEncodeAll(const QString& text);

} // namespace velune::markup
