#pragma once

#include "chat/input/InputAttachment.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QTextDocument;

// The message text of the chat input's content, and the files it refers to.
namespace velune::InputText {

// Visits every UTF-16 unit of the document in order; a block break is one unit U+2029.
void forEachUnit(const QTextDocument& document,
                 const std::function<void(int position, QChar unit, const InputAttachmentPtr& attachment)>& visit);

// Plain text with emotion tokens and every other attachment as an inline marker around its
// path. A picture held only as data is written into the image cache first, once.
QString getString(const QTextDocument& document);
// The paths of all attachments that are not emotions. With check each attachment counts
// (pictures held in memory too, duplicates kept); without, only distinct existing files.
QStringList filePathsCheckImgCount(const QTextDocument& document, bool check);
inline QStringList filePaths(const QTextDocument& document) { return filePathsCheckImgCount(document, false); }

// Inserts text at the cursor with a link on each web address found in it.
void insertTextAttributedString(QTextCursor& cursor, const QString& text);
// Web addresses in text: (start, length, absolute URL).
struct LinkMatch {
    int start = 0;
    int length = 0;
    QString url;
};
QList<LinkMatch> detectLinks(const QString& text);

// A copy with the n-th picture attachment replaced by the picture at path; unchanged when
// there is no n-th one.
std::unique_ptr<QTextDocument> replactTheAttactementAtIndex(const QTextDocument& document, int n, const QString& path);

// The path an attachment names in message text, without writing anything.
QString attachmentPath(const InputAttachment& attachment);

} // namespace velune::InputText
