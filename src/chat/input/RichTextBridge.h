#pragma once

#include "core/text/RichText.h"

#include <QTextDocumentFragment>

namespace velune::InputText {

// The input's content as the shared attributed text of core and back: text runs, emotions,
// pictures with their files or held in memory, and files by path (kept as pictures of their
// path, which is what the message text makes of them).
RichText toRichText(const QTextDocumentFragment& content);
QTextDocumentFragment fromRichText(const RichText& text);

} // namespace velune::InputText
