/*
 * Keeps one chat's paging anchor and its walk through sent input, and rebuilds documents for
 * sending, restoring and pasting. The walk shares an index and a saved draft:
 * getLastInputHistoryMessages moves to older entries, getNextInputHistoryMessages moves back and
 * ends at the draft. The static converters hold no state. Two of them write a new document from
 * left to right through one cursor, so text and attachments keep their order, while the paste
 * conversion changes formats in place.
 */
#include "chat/input/GKChattingViewModule.h"

#include "chat/ChatServices.h"
#include "chat/input/InputAttachment.h"
#include "chat/input/InputText.h"
#include "core/text/UtilToolsMarkers.h"
#include "model/MTSessionEntity.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace velune {

GKChattingViewModule::GKChattingViewModule(const MTSessionEntityPtr& session) : m_session(session)
{
    // Without a session the anchor keeps its initial 0, and the history calls below ask with an
    // empty session ID.
    if (session)
        m_firstMessageID = ChatServices::hub().getLastMessageIDForSessionID(session->sessionID());
}

std::shared_ptr<GKChattingViewModule> GKChattingViewModule::initWithSession(const MTSessionEntityPtr& session)
{
    return std::make_shared<GKChattingViewModule>(session);
}

std::optional<QTextDocumentFragment> GKChattingViewModule::getLastInputHistoryMessages()
{
    // Index 0 means the walk has not begun, so the input still holds the user's draft. It is saved
    // only then, because later steps would overwrite it with a history entry.
    if (m_inputHistoryMessageIndex == 0)
        m_currentContent = m_dataSource ? std::optional(m_dataSource->getCurrentAttribute()) : std::nullopt;
    const QString sessionId = m_session ? m_session->sessionID() : QString();
    auto entry = ChatServices::hub().getInputHistoryForSessionID(sessionId, m_inputHistoryMessageIndex);
    // The index moves only when an entry was found, so repeated calls at the oldest entry leave it
    // in place.
    if (entry)
        ++m_inputHistoryMessageIndex;
    return entry;
}

std::optional<QTextDocumentFragment> GKChattingViewModule::getNextInputHistoryMessages()
{
    // Unsigned on purpose: from 0 the index wraps to the largest value, which has no entry.
    --m_inputHistoryMessageIndex;
    const QString sessionId = m_session ? m_session->sessionID() : QString();
    auto entry = ChatServices::hub().getInputHistoryForSessionID(sessionId, m_inputHistoryMessageIndex);
    if (!entry) {
        // Undoes the step, which also brings a wrapped index back to 0, and hands back the saved
        // draft. That is none if no draft was saved.
        ++m_inputHistoryMessageIndex;
        return m_currentContent;
    }
    return entry;
}

std::unique_ptr<QTextDocument> GKChattingViewModule::getAttributedStringFromInputContent(const QTextDocument& content,
                                                                                         bool)
{
    auto result = std::make_unique<QTextDocument>();
    QTextCursor cursor(result.get());
    QString run;
    // Writes the collected text before an attachment goes in. For "ab", a picture and "cd", the
    // cursor receives "ab", the picture, then "cd"; without the flush the picture would land ahead
    // of "ab".
    auto flush = [&] {
        if (!run.isEmpty())
            InputText::insertTextAttributedString(cursor, run);
        run.clear();
    };
    InputText::forEachUnit(content, [&](int, QChar unit, const InputAttachmentPtr& a) {
        if (!a) {
            run += unit;
            return;
        }
        flush();
        InputAttachments::insert(cursor, a);
    });
    // Text after the last attachment has no later unit to trigger its flush.
    flush();
    return result;
}

std::unique_ptr<QTextDocument> GKChattingViewModule::getTextAndEmotionAttributeFromText(const QString& text)
{
    auto result = std::make_unique<QTextDocument>();
    QTextCursor cursor(result.get());
    const auto catalog = UtilTools::emotionCatalog();
    qsizetype at = 0;
    while (at < text.size()) {
        const qsizetype open = text.indexOf(u'[', at);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u']', open);
        // No complete bracket pair is left, so the rest, including a lone "[", goes in as plain
        // text and the scan ends.
        if (open < 0 || close < 0) {
            InputText::insertTextAttributedString(cursor, text.mid(at));
            break;
        }
        if (open > at)
            InputText::insertTextAttributedString(cursor, text.mid(at, open - at));
        // Both brackets belong to the token: in "hi[a]!" open is 2 and close is 4, which gives the
        // three characters "[a]", and the scan resumes at 5.
        const QString token = text.mid(open, close - open + 1);
        const QString fileName = catalog ? catalog->getFileFrom(token) : QString();
        if (!fileName.isEmpty()) {
            const QString path = catalog->resourcePath(fileName);
            InputAttachments::insert(cursor, InputAttachments::emotion(fileName, QImage(path), token, path));
        } else {
            // An unknown token, or any token when there is no catalog, stays as typed, brackets
            // included.
            InputText::insertTextAttributedString(cursor, token);
        }
        at = close + 1;
    }
    return result;
}

void GKChattingViewModule::convertForPasteWithTraitsUsingAttributes(QTextDocument& pasted,
                                                                    const QTextCharFormat& typing,
                                                                    const QTextBlockFormat& typingBlock)
{
    const QFont base = typing.font();
    struct Change {
        int position;
        int length;
        QTextCharFormat format;
    };
    // Changes are gathered first and applied after the walk, since setting formats can split or
    // merge the fragments being iterated.
    QList<Change> changes;
    QList<int> blocks;
    for (QTextBlock block = pasted.begin(); block.isValid(); block = block.next()) {
        blocks << block.position();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat f = fragment.charFormat();
            // Replacing the format of these characters would drop the image or attachment it
            // carries.
            if (f.isImageFormat() || InputAttachments::fromFormat(f))
                continue;
            // Starts empty rather than from the pasted format, so only what is copied below
            // survives.
            QTextCharFormat adjusted;
            if (f.isAnchor()) {
                adjusted.setAnchor(true);
                adjusted.setAnchorHref(f.anchorHref());
            }
            QFont font = base;
            font.setItalic(f.fontItalic());
            // Semi-bold and heavier become bold, lighter weights become normal, even when the
            // typing font itself is bold.
            font.setBold(f.fontWeight() >= QFont::DemiBold);
            adjusted.setFont(font);
            // Colours are copied only if the typing format sets them; otherwise the text keeps no
            // explicit brush.
            if (typing.hasProperty(QTextFormat::ForegroundBrush))
                adjusted.setForeground(typing.foreground());
            if (typing.hasProperty(QTextFormat::BackgroundBrush))
                adjusted.setBackground(typing.background());
            changes.append({fragment.position(), fragment.length(), adjusted});
        }
    }
    for (const int position : blocks) {
        QTextCursor c(&pasted);
        c.setPosition(position);
        c.setBlockFormat(typingBlock);
    }
    // The stored positions still hold here, because format changes neither add nor remove
    // characters.
    for (const Change& change : changes) {
        QTextCursor c(&pasted);
        c.setPosition(change.position);
        c.setPosition(change.position + change.length, QTextCursor::KeepAnchor);
        c.setCharFormat(change.format);
    }
}

} // namespace velune
