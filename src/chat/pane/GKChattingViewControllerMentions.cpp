// The chat pane's mentions, replies and the page's actions on the input.

#include "chat/pane/GKChattingViewController.h"

#include "chat/ChatTexts.h"
#include "chat/input/RichTextBridge.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/text/UtilToolsMarkers.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "ui/Alerts.h"
#include "ui/VLTextPopoverManager.h"
#include "ui/PeerText.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeyEvent>
#include <QLabel>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

namespace velune {

namespace mj = modeljson;

namespace {

// The keys of a recorded mention. setUpAtUserDicByUser and startReply write them and mentionName
// reads them, so they must stay the same on both sides.
const QString kNick = QStringLiteral("nick");
const QString kName = QStringLiteral("name");

// Gives what follows the last underscore: "user_42" becomes "42". Without an underscore
// lastIndexOf gives -1, so the text is taken from 0 and the ID comes back whole.
QString lastIdPart(const QString& id) { return id.mid(id.lastIndexOf(u'_') + 1); }

// The text a recorded mention shows after its "@".
QString mentionName(const QVariant& entry)
{
    const QVariantMap map = entry.toMap();
    const QString nick = map.value(kNick).toString();
    return nick.isEmpty() ? map.value(kName).toString() : nick;
}

} // namespace

// Null for chats that are no group, and for a group that is not known.
MTGroupEntityPtr GKChattingViewController::groupEntity() const
{
    const auto s = session();
    return s && s->sessionType() == 2 ? ModelServices::groups().getOriginEntityWithOriginID(s->originID()) : nullptr;
}

// The format for text typed or inserted by code. Without the reset, text put beside an emotion
// would take on the picture's format.
QTextCharFormat GKChattingViewController::typingAttributes() const
{
    QTextCharFormat format = m_inputView->currentCharFormat();
    // Next to a picture the current format is the picture's; text takes the plain one.
    if (format.objectType() != QTextFormat::NoObject || format.isImageFormat() || format.isAnchor())
        format = QTextCharFormat();
    return format;
}

void GKChattingViewController::insertInputTextAtCaret(const QString& text)
{
    // Marks the change as the program's own, so textDidChange ignores it and the inserted text
    // cannot open the mention list. The former value returns at the end of the scope, which keeps
    // nested use correct.
    QScopedValueRollback guard(m_changingInput, true);
    QTextCursor cursor = m_inputView->textCursor();
    cursor.insertText(text, typingAttributes());
    m_inputView->setTextCursor(cursor);
}

void GKChattingViewController::closeGroupAtWindow()
{
    if (m_groupAt && m_groupAt->isVisible())
        m_groupAt->close();
}

// Mentions

void GKChattingViewController::setUpAtUserDicByUser(const MTUserEntityPtr& user)
{
    const auto s = session();
    if (!user || !s || s->sessionType() != 2)
        return;
    // Keyed by user ID, so mentioning someone twice keeps one entry with the latest names. The
    // deletion code recognises a mention in the input by these entries.
    atUserDic().insert(user->ID(), QVariantMap{{kNick, user->showNickNameBySession(s.get())}, {kName, user->realName()}});
}

// Replaces a range of the input with "@name " and records the mention. For "hi @an" the remembered
// place is 4, just behind the "@", and the search is "an"; callers pass start 3 and length 3, so
// "@an" gives way to the full name.
void GKChattingViewController::beginAtLogicByUser(const MTUserEntityPtr& user, TextRange range, bool beResponser)
{
    if (!user)
        return;
    setUpAtUserDicByUser(user);
    const auto s = session();
    // The space belongs to the mention: the deletion code looks for the name with it first, and
    // textDidChange puts it back when it gets lost.
    const QString text = QStringLiteral("@%1 ").arg(user->showNickNameBySession(s.get()));
    {
        QScopedValueRollback guard(m_changingInput, true);
        // characterCount includes the closing paragraph mark, so one less is the last place for
        // the caret: five typed characters count as six and give 5. Both ends of the range are
        // held within it, as the text may have shrunk since the range was noted.
        const qint64 end = m_inputView->document()->characterCount() - 1;
        const qint64 from = qBound<qint64>(0, range.location, end);
        const qint64 to = qBound<qint64>(from, from + range.length, end);
        QTextCursor cursor(m_inputView->document());
        // Setting the second position with KeepAnchor selects the range, and insertText replaces a
        // selection.
        cursor.setPosition(int(from));
        cursor.setPosition(int(to), QTextCursor::KeepAnchor);
        cursor.insertText(text, typingAttributes());
        if (beResponser)
            m_inputView->setFocus();
        m_inputView->setTextCursor(cursor);
    }
    // The mention is finished. The remembered place and search text are dropped, so that further
    // typing is not taken as a search.
    m_selectedRangeTemp = TextRange();
    m_atSearchStr = QString();
    closeGroupAtWindow();
}

// Follows the user's typing in a group: it repairs a mention's lost space, then opens, narrows or
// closes the mention list by what stands before the caret.
void GKChattingViewController::textDidChange()
{
    const auto s = session();
    if (m_changingInput || !s || s->sessionType() != 2)
        return;
    QTextDocument* doc = m_inputView->document();
    // Set by textViewShouldChangeTextInRanges when a selection was about to be deleted. In "@Anna
    // hello", deleting " hello" leaves "@Anna" before the caret, and the space is put back.
    if (m_isSelectDel) {
        const QString before = doc->toRawText().left(m_inputView->textCursor().position());
        for (const QVariant& entry : atUserDic()) {
            const QString mention = QStringLiteral("@") + mentionName(entry);
            if (before.endsWith(mention) && !before.endsWith(mention + u' ')) {
                // The deletion took the mention's space; it comes back.
                insertInputTextAtCaret(QStringLiteral(" "));
                break;
            }
        }
        // Cleared whether or not a space was missing, so the next ordinary change is not taken for
        // a deletion.
        m_isSelectDel = false;
    }
    // The raw text has one character for each document position, pictures included, so the caret
    // and selection numbers index it directly. It is read again here because a space may just have
    // been inserted.
    const QString raw = doc->toRawText();
    const QTextCursor cursor = m_inputView->textCursor();
    const int caret = cursor.position();
    // A caret at 0 has no character before it, and the look at caret - 1 below would fall outside
    // the text.
    if (raw.contains(u'@') && caret != 0) {
        if (raw.at(caret - 1) == u'@') {
            // A new mention starts. The place kept is the caret's, one behind the "@", which is
            // why the later users of it subtract 1.
            m_selectedRangeTemp = {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
            m_atSearchStr = QStringLiteral("");
            showGroupAtPoperBySearchStr(m_atSearchStr);
        } else if (!m_selectedRangeTemp.isNotFound()) {
            // The search is what stands between the last "@" before the caret and the caret
            // itself: "hi @an" gives "an". It is taken up just while a mention is open, so an "@"
            // in older text starts no search.
            const QString before = raw.left(caret);
            m_atSearchStr = before.mid(before.lastIndexOf(u'@') + 1);
            showGroupAtPoperBySearchStr(m_atSearchStr);
        }
        return;
    }
    // Reached when the text holds no "@" or the caret stands at its very start.
    closeGroupAtWindow();
}

// Asked before an edit; false stops it. It makes a mention go as one piece: the first deletion
// selects it, the second passes through the selection branch and drops its entry as well.
bool GKChattingViewController::textViewShouldChangeTextInRanges(const QList<QPair<int, int>>&,
                                                                 const QStringList& replacements)
{
    const auto s = session();
    // Just deletions in a group with recorded mentions matter here; an empty last replacement is
    // what marks a deletion.
    if (!s || s->sessionType() != 2 || replacements.isEmpty() || !replacements.last().isEmpty() || !m_atUserDic)
        return true;
    const QString raw = m_inputView->document()->toRawText();
    QTextCursor cursor = m_inputView->textCursor();
    if (cursor.hasSelection()) {
        // Tells textDidChange, which runs after the edit, to look for a mention that lost its
        // space.
        m_isSelectDel = true;
        const QString selected = raw.mid(cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart());
        // erase() gives back the next entry, so the loop steps on by itself only when nothing was
        // erased.
        for (auto it = m_atUserDic->begin(); it != m_atUserDic->end();) {
            const QString mention = QStringLiteral("@") + mentionName(it.value());
            // Only a mention that stands once in the input leaves with its text.
            if (raw.count(mention) == 1 && (selected == mention + u' ' || selected == mention))
                it = m_atUserDic->erase(it);
            else
                ++it;
        }
        return true;
    }
    const QString before = raw.left(cursor.position());
    for (const QVariant& entry : *m_atUserDic) {
        const QString mention = QStringLiteral("@") + mentionName(entry);
        // The form with the space is tried first, so that name and space are selected together. In
        // "hi @Anna " the caret is at 9 and the mention takes six characters, so the selection
        // runs from 9 back to 3.
        for (const QString& whole : {mention + u' ', mention}) {
            if (!before.endsWith(whole))
                continue;
            // The first deletion selects the mention, the next removes it.
            cursor.setPosition(cursor.position() - int(whole.size()), QTextCursor::KeepAnchor);
            m_inputView->setTextCursor(cursor);
            // The deletion that led here is called off, as its work was to make the selection.
            return false;
        }
    }
    return true;
}

// Closes the mention list when the input loses the focus, since the list belongs to what is being
// typed.
void GKChattingViewController::textDidEndEditing()
{
    const auto s = session();
    if (!s || s->sessionType() != 2 || !m_groupAt)
        return;
    // A click into the list itself keeps it.
    if (QApplication::activeWindow() == m_groupAt)
        return;
    closeGroupAtWindow();
}

// Opens or narrows the mention list for a search text. The window is built on first need and then
// reused; whether it shows is decided when the search reports its count.
void GKChattingViewController::showGroupAtPoperBySearchStr(const QString& search)
{
    if (!m_groupAt) {
        m_groupAt = new VLGroupAtWindow(this);
        m_groupAtIsInit = true;
        m_groupAt->setGroupEntity(groupEntity());
        // The range starts one before the remembered place and is one longer than the search, so
        // the typed "@" is replaced too. Without an open mention a choice does nothing.
        m_groupAt->setSelectBlock([this](const MTUserEntityPtr& user) {
            if (!m_selectedRangeTemp.isNotFound())
                beginAtLogicByUser(user, {m_selectedRangeTemp.location - 1, m_atSearchStr.size() + 1}, false);
        });
        setGroupAtWindow(m_groupAt);
    }
    // The list follows the window when it moves.
    if (window() != this)
        window()->installEventFilter(this);
    m_groupAt->move(getCursorLocationInScreen());
    // The search may answer after the list window is gone; the QPointer is null by then and the
    // answer is dropped.
    QPointer<VLGroupAtWindow> picker = m_groupAt;
    m_groupAt->searchTextDidChanged(search, [this, picker, search](int count) {
        if (!picker)
            return;
        if (search.isEmpty())
            handleLoadAtAllAuthority();
        if (count > 0) {
            // Placed anew, since the search may have changed the window's size or the caret may
            // have moved in the meantime.
            picker->move(getCursorLocationInScreen());
            picker->show();
            // The first row is selected a little after the window shows. The window is the timer's
            // context, so the call is dropped if the window is destroyed first, and
            // beginSelectOneRow checks again that there are rows.
            QTimer::singleShot(200, picker, [this] { beginSelectOneRow(); });
        } else if (picker->isVisible())
            picker->close();
    });
}

void GKChattingViewController::handleLoadAtAllAuthority()
{
    // Runs when the list is about to appear, not on each empty search while it is already visible.
    // The first load after the window was built goes through in either case.
    if (!m_groupAt || (m_groupAt->isVisible() && !m_groupAtIsInit))
        return;
    m_groupAtIsInit = false;
    m_groupAt->loadAtAllAuthority();
}

void GKChattingViewController::beginSelectOneRow()
{
    if (m_groupAt && m_groupAt->rowCount() > 0)
        m_groupAt->selectRow(0);
}

QPoint GKChattingViewController::getCursorLocationInScreen() const
{
    // Under the caret, kept inside the window on its screen: left of its right edge, above the
    // caret when there is no room below.
    const QRect caret = m_inputView->cursorRect();
    QPoint point = m_inputView->viewport()->mapToGlobal(caret.bottomLeft());
    // Before the list exists a size of 170 by 180 stands in for its own.
    const QSize size = m_groupAt ? m_groupAt->size() : QSize(170, 180);
    const QScreen* screen = this->screen();
    if (!screen)
        return point;
    QRect area = screen->availableGeometry();
    const QRect frame = window()->frameGeometry().intersected(area);
    // The window's visible part becomes the limit if the list fits into it; otherwise the whole
    // free screen stays the limit.
    if (frame.width() >= size.width() && frame.height() >= size.height())
        area = frame;
    // With the right edge at 1000 and a list 170 wide, a caret at 900 would need 1070, so the list
    // starts at 830. The left edge is checked after this and wins when both cannot hold.
    if (point.x() + size.width() > area.right())
        point.setX(area.right() - size.width());
    if (point.x() < area.left())
        point.setX(area.left());
    // The list moves so that its lower edge meets the top of the caret: a caret top at 700 and a
    // height of 180 give 520. The line being typed stays in view.
    if (point.y() + size.height() > area.bottom())
        point.setY(m_inputView->viewport()->mapToGlobal(caret.topLeft()).y() - size.height());
    if (point.y() < area.top())
        point.setY(area.top());
    return point;
}

// Steers the open list from the input, which keeps the focus. True means that the key was used up;
// without a visible list each key is left to the input.
bool GKChattingViewController::keyUp(const QKeyEvent* event)
{
    if (!m_groupAt || !m_groupAt->isVisible())
        return false;
    const int row = m_groupAt->selectedRow();
    switch (event->key()) {
    case Qt::Key_Return: {
        const auto& users = m_groupAt->allShowUsers();
        // A filter may have left fewer rows than the selected one, so the row is checked against
        // the users shown. Return counts as used even if nobody could be chosen.
        if (row >= 0 && row < users.size() && !m_selectedRangeTemp.isNotFound())
            beginAtLogicByUser(users.at(row), {m_selectedRangeTemp.location - 1, m_atSearchStr.size() + 1}, false);
        return true;
    }
    case Qt::Key_Up:
        if (row > 0)
            m_groupAt->selectRow(row - 1);
        return true;
    case Qt::Key_Down:
        if (row + 1 < m_groupAt->rowCount())
            m_groupAt->selectRow(row + 1);
        return true;
    case Qt::Key_Escape:
        m_groupAt->close();
        return true;
    default:
        return false;
    }
}

// Serves two watched objects: the input, whose keys steer the list, and the surrounding window,
// whose moves the list follows. Moves are passed on, while keys meant for the list end here.
bool GKChattingViewController::eventFilter(QObject* watched, QEvent* event)
{
    // The list acts on the key's release, so Escape closes it then; the press of Escape is held
    // back further down while the list is visible.
    if (watched == m_inputView && event->type() == QEvent::KeyRelease && keyUp(static_cast<QKeyEvent*>(event)))
        return true;
    if (watched == window() && watched != this && event->type() == QEvent::Move && m_groupAt && m_groupAt->isVisible())
        m_groupAt->move(getCursorLocationInScreen());
    // Escape would otherwise reach the window while the list shows.
    if (watched == m_inputView && event->type() == QEvent::KeyPress && m_groupAt && m_groupAt->isVisible()
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        return true;
    return QWidget::eventFilter(watched, event);
}

// Replies

QString GKChattingViewController::insertReplyMessage(const MTMessageEntity& message)
{
    // Content that is no JSON object gives an empty object here, so the cases below read empty
    // texts instead of failing.
    const QJsonValue parsed = MTMessageEntity::contentDicByMsg(&message);
    const QJsonObject content = parsed.toObject();
    // Gives the one-line text that stands for a message in a reply. Voice, video and place have
    // fixed labels, a file shows its name, and types not listed fall back to their text with
    // picture addresses replaced.
    switch (message.msgContentType()) {
    case 2:
        return QStringLiteral("[语音]");
    case 16:
        return QStringLiteral("[视频]");
    case 17:
        return QStringLiteral("[位置]");
    case 18:
        return mj::text(content, QStringLiteral("title"));
    case 20:
        return mj::text(content, QStringLiteral("content"));
    case 21: {
        // A name sent as the word "null" counts as missing, and the summary is then empty.
        const QString name = mj::text(content, QStringLiteral("file_name"));
        return name.isEmpty() || name == QStringLiteral("null") ? QString() : QStringLiteral("[文件]%1").arg(name);
    }
    default:
        // Plain text that is no JSON quotes itself.
        return UtilTools::p_replaceImageUrlToText(parsed.isObject() ? mj::text(content, QStringLiteral("content"))
                                                                     : message.messageContent());
    }
}

QString GKChattingViewController::shortenReplySummary(QString summary)
{
    // Line breaks and tabs become spaces, as the summary is shown on one line. Up to 50 characters
    // it then stays whole.
    summary.replace(u'\n', u' ').replace(u'\t', u' ').replace(u'\r', u' ');
    if (summary.size() <= 50)
        return summary;
    // A "[" among the characters 45 to 49 likely opens a label that the cut would split, so the
    // text ends before it. With one at 47, 47 characters and the ellipsis remain; with none, 50
    // and the ellipsis.
    int cut = 50;
    for (int i = 45; i <= 49; ++i)
        if (summary.at(i) == u'[') {
            cut = i;
            break;
        }
    return QStringLiteral("%1…").arg(summary.left(cut));
}

void GKChattingViewController::p_withStoredMessage(quint64 messageId, const QString& sessionId,
                                                   std::function<void(const MTMessageEntityPtr&)> then)
{
    // The answer is dropped once the pane is gone or shows another chat.
    ChatServices::hub().loadMessageForMessageID(
        messageId, sessionId,
        [this, alive = std::weak_ptr<bool>(m_alive), shown = paneSessionID(), then = std::move(then)](
            const MTMessageEntityPtr& message) {
            // The message can be null here; the methods passed in as then test for it themselves.
            if (!alive.expired() && paneSessionID() == shown)
                then(message);
        });
}

void GKChattingViewController::vlChatReplyOneMessage(quint64 messageId)
{
    // The true marks a reply started from the page, which lets startReply add a mention of the
    // sender.
    p_withStoredMessage(messageId, paneSessionID(), [this](const MTMessageEntityPtr& message) { startReply(message, true); });
}

// Puts the pane into reply mode: it keeps the message, shows the reply bar and, where it fits,
// mentions the sender. The mode lasts until clickCloseReplyView drops the message.
void GKChattingViewController::startReply(const MTMessageEntityPtr& message, bool fromPage)
{
    if (!message)
        return;
    m_replyMsg = message;
    m_replyBgView->show();
    // The mention below is inserted at the caret, so the caret goes behind what is already typed.
    m_inputView->moveCursor(QTextCursor::End);
    const auto s = session();
    const MTUserEntityPtr sender = ModelServices::users().getLocalAllUserByOriginID(message->senderID());
    // An unknown sender leaves both names empty; the label then shows the sender's ID instead.
    m_replyUserName = sender ? sender->showNickNameBySession(s.get()) : QString();
    m_replyUserRealName = sender ? sender->realName() : QString();
    const bool own = lastIdPart(message->senderID()) == GKClientState::shareInstance().userID();
    // A mention is added in groups alone, for a known sender, and not when users reply to
    // themselves.
    if (fromPage && s && s->sessionType() == 2 && sender && !own) {
        insertInputTextAtCaret(QStringLiteral("@%1 ").arg(m_replyUserName));
        // Recorded like a picked mention, so that deleting it later works the same way.
        atUserDic().insert(sender->ID(), QVariantMap{{kNick, m_replyUserName}, {kName, sender->realName()}});
    }
    peertext::setLabel(m_replyNameLabel, sender ? sender->showNickNameByMessage(message.get()) : message->senderID());
    peertext::setLabel(m_replySummaryLabel, shortenReplySummary(insertReplyMessage(*message)));
    m_inputView->setFocus();
}

// The reply's part of an outgoing message. An empty map means that no reply is open. The summary
// is read from the label, so the peer gets the text the user saw, and the ID goes without its
// prefix.
QVariantMap GKChattingViewController::replyMsgContentJsonByImids() const
{
    if (!m_replyMsg)
        return {};
    return {
        {QStringLiteral("exttyp"), QStringLiteral("24")},
        {QStringLiteral("reply_name"), m_replyUserRealName},
        {QStringLiteral("reply_imid"), lastIdPart(m_replyMsg->senderID())},
        {QStringLiteral("reply_msgid"), QVariant::fromValue<qulonglong>(m_replyMsg->messageServerID())},
        {QStringLiteral("reply_summary"), m_replySummaryLabel->text()},
    };
}

void GKChattingViewController::clickCloseReplyView()
{
    m_replyBgView->hide();
    // Dropping the message is what ends the reply, since replyMsgContentJsonByImids then gives
    // nothing. A mention already put into the input stays there.
    m_replyMsg.reset();
    m_replyUserName.clear();
    m_replyUserRealName.clear();
}

// Re-edit

void GKChattingViewController::vlChatReEditMsgByServerID(quint64 messageId)
{
    p_withStoredMessage(messageId, paneSessionID(), [this](const MTMessageEntityPtr& message) { p_reEditMessage(message); });
}

// Brings an earlier message back into the input with its mentions, reply, pictures and emotions.
// Everything is worked out as plain text first and turned into rich text at the end.
void GKChattingViewController::p_reEditMessage(const MTMessageEntityPtr& message)
{
    if (!message)
        return;
    const QJsonObject content = mj::parseObject(message->jsonMsgContent());
    if (content.isEmpty())
        return;
    // The content comes in three forms: an object, a string that holds an object, or plain text.
    // The first two are read the same way, and the third is taken as it stands.
    const QJsonValue real = content.value(QStringLiteral("real_content"));
    QJsonObject dic;
    bool isDic = real.isObject();
    if (isDic)
        dic = real.toObject();
    else if (real.isString()) {
        const QJsonDocument doc = QJsonDocument::fromJson(real.toString().toUtf8());
        isDic = doc.isObject();
        dic = doc.object();
    }
    QString text;
    if (isDic) {
        text = mj::text(dic, QStringLiteral("content"));
        // Each mentioned user is recorded again, so the mention behaves like a fresh one, and the
        // text is adapted for that user. An ID without a known user is passed over and its text
        // stays.
        for (const QJsonValue& id : dic.value(QStringLiteral("at_imid")).toArray()) {
            const QString imId = mj::text(id);
            const MTUserEntityPtr user = ModelServices::users().getLocalAllUserByOriginID(imId);
            if (!user)
                continue;
            setUpAtUserDicByUser(user);
            text = message->changeMsgContentName(text, imId, user);
        }
        // The reply is fetched apart from the text and may open after the text is in place. It is
        // started before the test for empty text, so it returns even when no text does.
        if (dic.contains(QStringLiteral("reply_msgid")))
            p_withStoredMessage(quint64(mj::integer(dic, QStringLiteral("reply_msgid"))), message->sessionID(),
                                [this](const MTMessageEntityPtr& replied) { beginReplyToMessage(replied); });
    } else
        text = real.isString() ? real.toString() : mj::text(real);
    if (text.isEmpty())
        return;
    // Pictures are turned first, which creates the rich text; the emotion step then works on that
    // same object.
    RichText rich = UtilTools::changeImageUrlToImageAttriStrByContent(text, false);
    UtilTools::changeEmotionTextToImageAttriStrByContent(text, &rich, 20);
    const QTextDocumentFragment fragment = InputText::fromRichText(rich);
    // Holds until the end of the method, so an "@" in the returned text does not open the mention
    // list.
    QScopedValueRollback guard(m_changingInput, true);
    QTextCursor cursor = m_inputView->textCursor();
    // Noted before the insertion, which replaces a selection and moves the cursor behind the new
    // text. Ten positions inserted at 4 are then the stretch from 4 to 14.
    const int start = cursor.selectionStart();
    cursor.insertFragment(fragment);
    QTextCursor whole(m_inputView->document());
    whole.setPosition(start);
    whole.setPosition(cursor.position(), QTextCursor::KeepAnchor);
    QTextCharFormat font;
    font.setFont(m_inputView->document()->defaultFont());
    // Merging sets the font and leaves the other properties alone, so pictures in the stretch stay
    // pictures.
    whole.mergeCharFormat(font);
    m_inputView->setFocus();
    m_inputView->setTextCursor(cursor);
}

// Mentions from the page

void GKChattingViewController::vlChatAtUserWithUid(const QString& userId)
{
    const QTextCursor cursor = m_inputView->textCursor();
    // The mention replaces the current selection, or goes in at the caret when nothing is
    // selected.
    m_selectedRangeTemp = {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    const MTUserEntityPtr user = ModelServices::users().getLocalAllUserByOriginID(userId);
    if (!user) {
        VLTextPopoverManager::instance().showHudWithText(ChatTexts::noSuchUser, this);
        return;
    }
    beginAtLogicByUser(user, m_selectedRangeTemp, true);
}

void GKChattingViewController::vlClickAtNameOfUser(const QString& json)
{
    const QString imId = mj::text(mj::parseObject(json), QStringLiteral("imid"));
    MTUserEntityPtr user;
    // The ID "0" stands for everyone in the group; the entry for it is made on the spot, as it is
    // no stored user.
    if (imId == QStringLiteral("0"))
        user = VLGroupAtWindow::makeAtAllUser(groupEntity());
    else if (!imId.isEmpty())
        user = ModelServices::users().getLocalAllUserByOriginID(imId);
    if (!user) {
        VLTextPopoverManager::instance().showHudWithText(ChatTexts::noSuchUser, this);
        return;
    }
    const QTextCursor cursor = m_inputView->textCursor();
    m_selectedRangeTemp = {cursor.selectionStart(), cursor.selectionEnd() - cursor.selectionStart()};
    // The true gives the input the focus, which the click on the page had taken away.
    beginAtLogicByUser(user, m_selectedRangeTemp, true);
}

// Resend

void GKChattingViewController::vlClickToResendMsg(const QString& json)
{
    const QJsonObject object = mj::parseObject(json);
    if (!object.contains(QStringLiteral("messageServerId")))
        return;
    // The page's field is called messageServerId, but its value is looked up among the failed
    // messages, which are kept by messageID.
    const quint64 localId = quint64(mj::integer(object, QStringLiteral("messageServerId")));
    const MTMessageEntityPtr message = m_sendFailMsgs.value(localId);
    // Nothing is asked for a message that is no longer listed as failed, such as one already sent
    // again.
    if (!message)
        return;
    auto alive = std::weak_ptr<bool>(m_alive);
    Alerts::instance().showSheet(ChatTexts::tipTitle, ChatTexts::resendQuestion, {ChatTexts::ok, ChatTexts::cancel},
                                 window(), [this, alive, message](int response) {
                                     if (alive.expired() || response != Alerts::kFirstButton)
                                         return;
                                     // The failed entry leaves the page before the resend adds the
                                     // message anew; otherwise it would stand there twice.
                                     m_webView->evaluateJavaScript(
                                         QStringLiteral("removeResendMsgById('%1')").arg(message->messageID()));
                                     beginResendMsgByMsg(message);
                                 });
}

// Hands a failed message to the hub again and moves it from the failed list to the running ones. A
// message without session or content is not sent.
void GKChattingViewController::beginResendMsgByMsg(const MTMessageEntityPtr& message)
{
    if (!message || message->sessionID().isEmpty() || message->jsonMsgContent().isEmpty())
        return;
    auto alive = std::weak_ptr<bool>(m_alive);
    // The hub may report the result before sendByMsgEntity returns. Finishing right then would
    // come before addTaskingMsg below, and the message would stay listed as running. The result is
    // therefore kept and used at the end. Both values are shared, as the callback can outlive this
    // method.
    auto handedOver = std::make_shared<bool>(false);
    auto finishedEarly = std::make_shared<std::optional<std::pair<MTMessageEntityPtr, std::optional<ImError>>>>();
    const MTMessageEntityPtr sent = ChatServices::hub().sendByMsgEntity(
        message, message->sessionID(),
        [this, alive, message, handedOver, finishedEarly](const MTMessageEntityPtr& reported,
                                                          const std::optional<ImError>& error) {
            if (alive.expired())
                return;
            if (!*handedOver) { // answered before the hand-over returned
                *finishedEarly = std::make_pair(reported, error);
                return;
            }
            resendFinished(message, reported, error);
        });
    *handedOver = true;
    // Listed as running before it leaves the failed list, and both before a result is handled.
    addTaskingMsg(message);
    m_sendFailMsgs.remove(message->messageID());
    if (sent)
        m_webView->p_addMessagesOnWebView({sent}, false);
    // The result that came too early is handled now, when the lists and the page are ready for it.
    if (*finishedEarly)
        resendFinished(message, (*finishedEarly)->first, (*finishedEarly)->second);
}

void GKChattingViewController::resendFinished(const MTMessageEntityPtr& passed, const MTMessageEntityPtr& reported,
                                              const std::optional<ImError>& error)
{
    // The passed message is the one addTaskingMsg listed, so that one is removed, even if the hub
    // reports another object. The reported one goes on to sendFinished, or the passed one when
    // none was reported.
    removeTaskingMsg(passed);
    sendFinished(reported ? reported : passed, error);
}

} // namespace velune
