/*
 * Turns the input's document into message text and file paths, and puts links and replacement
 * pictures into documents. forEachUnit is the common walk: getString, filePathsCheckImgCount and
 * replactTheAttactementAtIndex hang their work on it as callbacks. resolvePath decides which path
 * an attachment stands for, and only getString lets it write picture data to the cache. Since
 * attachments are shared between copies of a document, the name stored by such a write is seen
 * through the copies too.
 */
#include "chat/input/InputText.h"

#include "core/text/UtilToolsMarkers.h"
#include "core/util/GKPathHelp.h"
#include "core/util/UtilHooks.h"
#include "core/util/UtilToolsFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace velune::InputText {

namespace {

constexpr char16_t kObjectCharacter = 0xFFFC;
const QString kScreenCapture = QStringLiteral("screenCapture_");

// A wrapper name joined to the image cache folder: only its last component counts, so a
// pasted name never leaves the folder.
QString cacheFilePath(const QString& name)
{
    return QDir(GKPathHelp::imageCachePath()).filePath(UtilTools::safeFileNameComponent(name));
}

// The path the marker of attachment carries; writes picture data when asked.
QString resolvePath(InputAttachment& a, bool writeData)
{
    // The test is for a null URL, which is how a picture held in memory is told apart from one
    // with a file.
    if (a.kind == InputAttachment::Kind::Changeable && !a.realURL.isNull())
        return a.realURL;
    if (a.kind == InputAttachment::Kind::Path)
        return a.path;
    const QString& name = a.preferredFileName;
    if (name.startsWith(u'/'))
        return name;
    // A name containing the prefix counts as already written, so making the message text again
    // yields the same file instead of another copy.
    if (!writeData || name.contains(kScreenCapture))
        return cacheFilePath(name);
    const QString safe = UtilTools::safeFileNameComponent(name);
    const QString extension = QFileInfo(safe).suffix();
    const QDir cache(GKPathHelp::imageCachePath());
    // The path is only computed; the folder may have been cleaned away since sign-in.
    cache.mkpath(QStringLiteral("."));
    // Pictures written in one millisecond (two pasted into one message) each take the next
    // free millisecond: the name is taken (a new empty file) before the picture is written.
    double ms = UtilTools::serverTimeMillisecond();
    QString fileName;
    QString target;
    for (int attempt = 0; attempt < 1000; ++attempt, ms += 1) {
        fileName = extension.isEmpty()
                       ? QString::number(ms, 'f', 0)
                       : QStringLiteral("%1%2.%3").arg(kScreenCapture, QString::number(ms, 'f', 0), extension);
        target = cache.filePath(fileName);
        QFile reserved(target);
        // Only a name that is already taken sends the loop on: with 5000 and 5001 present, the
        // third pass reserves 5002. If opening fails and nothing exists at target, the name is not
        // the obstacle, and trying later numbers would not help.
        if (reserved.open(QIODevice::WriteOnly | QIODevice::NewOnly) || !QFileInfo::exists(target))
            break;
    }
    // QSaveFile writes to a temporary file and swaps it in on commit, so the reserved empty file
    // is replaced by the finished picture in one step.
    QSaveFile file(target);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(a.contents);
        file.commit();
    }
    // Changes the shared attachment itself, which is why the parameter is a non-const reference.
    a.preferredFileName = fileName;
    return target;
}

} // namespace

void forEachUnit(const QTextDocument& document,
                 const std::function<void(int, QChar, const InputAttachmentPtr&)>& visit)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QString text = fragment.text();
            const InputAttachmentPtr attachment = InputAttachments::fromFormat(fragment.charFormat());
            for (int i = 0; i < text.size(); ++i) {
                const QChar unit = text.at(i);
                // Text may share a fragment's format, so the attachment is handed out only with
                // U+FFFC units; other units get null.
                visit(fragment.position() + i, unit, unit == QChar(kObjectCharacter) ? attachment : nullptr);
            }
        }
        // A block's length includes its separator: "ab" at position 0 has length 3, which puts the
        // break at 2. The last block has no successor, so no break is reported for it.
        if (block.next().isValid())
            visit(block.position() + block.length() - 1, QChar::ParagraphSeparator, nullptr);
    }
}

QString getString(const QTextDocument& document)
{
    QString result;
    forEachUnit(document, [&](int, QChar unit, const InputAttachmentPtr& a) {
        if (!a) {
            if (unit == QChar::LineSeparator || unit == QChar::ParagraphSeparator)
                result += u'\n';
            else if (unit != QChar(kObjectCharacter))
                result += unit;
            return;
        }
        if (a->isEmotion()) {
            result += a->emotionText;
            return;
        }
        // Passing true allows the write to the cache, so this call can create files although the
        // document is const.
        result += UtilTools::composeImageMarker(resolvePath(*a, true));
    });
    return result;
}

QStringList filePathsCheckImgCount(const QTextDocument& document, bool check)
{
    QStringList paths;
    QSet<QString> seen;
    forEachUnit(document, [&](int, QChar, const InputAttachmentPtr& a) {
        if (!a || a->isEmotion())
            return;
        // True when the path would be made by joining the name to the cache folder, that is, when
        // the attachment names no file of its own.
        const bool joined = !(a->kind == InputAttachment::Kind::Changeable && !a->realURL.isNull())
                            && a->kind != InputAttachment::Kind::Path && !a->preferredFileName.startsWith(u'/');
        const QString path = resolvePath(*a, false);
        // Such a picture may not be on disk before getString has run, so with check its data is
        // enough to count it. Attachments that fail this test are listed only if their file
        // exists.
        if (check && joined && !a->contents.isEmpty()) {
            paths << path;
            return;
        }
        if (path.isEmpty() || !QFileInfo::exists(path))
            return;
        if (check) {
            paths << path;
        } else if (!seen.contains(path)) {
            seen.insert(path);
            paths << path;
        }
    });
    return paths;
}

QString attachmentPath(const InputAttachment& attachment)
{
    InputAttachment copy = attachment;
    return resolvePath(copy, false);
}

QList<LinkMatch> detectLinks(const QString& text)
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?:https?://|www\.)[^\s<>"'\x{3000}-\x{303F}\x{FF00}-\x{FFEF}\x{FFFC}]+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    QList<LinkMatch> matches;
    for (auto it = pattern.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        QString found = m.captured();
        // Trailing punctuation belongs to the sentence.
        while (!found.isEmpty() && QStringLiteral(".,;:!?)]}").contains(found.back()))
            found.chop(1);
        if (found.isEmpty())
            continue;
        QString url = found;
        if (url.startsWith(QStringLiteral("www."), Qt::CaseInsensitive))
            url.prepend(QStringLiteral("http://"));
        matches.append({int(m.capturedStart()), int(found.size()), QUrl(url).toString(QUrl::FullyEncoded)});
    }
    return matches;
}

void insertTextAttributedString(QTextCursor& cursor, const QString& text)
{
    // An explicit plain format keeps text after a link from taking over the link's anchor.
    const QTextCharFormat plain;
    int at = 0;
    for (const LinkMatch& link : detectLinks(text)) {
        if (link.start > at)
            cursor.insertText(text.mid(at, link.start - at), plain);
        QTextCharFormat anchor;
        anchor.setAnchor(true);
        anchor.setAnchorHref(link.url);
        cursor.insertText(text.mid(link.start, link.length), anchor);
        at = link.start + link.length;
    }
    if (at < text.size())
        cursor.insertText(text.mid(at), plain);
}

std::unique_ptr<QTextDocument> replactTheAttactementAtIndex(const QTextDocument& document, int n, const QString& path)
{
    std::unique_ptr<QTextDocument> copy(document.clone());
    int count = 0;
    int found = -1;
    forEachUnit(*copy, [&](int position, QChar, const InputAttachmentPtr& a) {
        if (found >= 0 || !a || a->kind != InputAttachment::Kind::Changeable)
            return;
        // Counting starts at zero and takes in pictures only; emotions and files do not move the
        // index.
        if (count++ == n)
            found = position;
    });
    // The edit waits until the walk is over, because changing the copy inside the callback would
    // disturb the blocks and fragments being iterated.
    if (found >= 0) {
        QTextCursor cursor(copy.get());
        cursor.setPosition(found);
        cursor.setPosition(found + 1, QTextCursor::KeepAnchor);
        InputAttachments::insert(cursor, InputAttachments::imageWithPath(path));
    }
    return copy;
}

} // namespace velune::InputText
