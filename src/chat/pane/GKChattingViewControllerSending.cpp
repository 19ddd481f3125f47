// The chat pane's sending: the input's keys, the checks before a message may go, the send itself.

#include "chat/pane/GKChattingViewController.h"

#include "chat/ChatServices.h"
#include "chat/ChatTexts.h"
#include "chat/input/InputText.h"
#include "chat/pdf/PDFViewContext.h"
#include "core/Clock.h"
#include "core/GKClientState.h"
#include "chat/pane/VLGroupAtWindow.h"
#include "core/NotificationCenter.h"
#include "core/crypto/DeviceTools.h"
#include "core/text/UtilToolsMarkers.h"
#include "core/util/StringAddition.h"
#include "db/MTDatabaseUtil.h"
#include "im/requests/P2PRequests.h"
#include "login/VLTempUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "screenshot/MTScreenCaptureModule.h"
#include "ui/Alerts.h"
#include "ui/AvatarViews.h"
#include "ui/SmallViews.h"
#include "ui/VLTextPopoverManager.h"
#include "upload/MTVideoCache.h"
#include "shell/VLRunningActivities.h"
#include "web/GKHttpModule.h"
#include "web/UserData.h"

#include <QDir>
#include <QScopedValueRollback>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

namespace velune {

namespace {

// Session type 2 is a group. A null session counts as no group, so a caller may pass session()
// without checking it first.
bool isGroupSession(const MTSessionEntityPtr& session) { return session && session->sessionType() == 2; }

} // namespace

// Keys

bool GKChattingViewController::textViewDoCommandBySelector(const InputCommandEvent& command)
{
    // The setting is read on each command, so a change applies from the next key. While the at
    // window shows, Return is consumed with setting 1, but with other values it still comes out as
    // Send; sendMsgToServer then stops it, and the key counts as handled.
    const int sendKey = ChatServices::hooks().msgSendKey();
    switch (decideInputCommand(command, sendKey, isGroupAtWindowVisible())) {
    case InputCommandAction::NotHandled:
        return false;
    case InputCommandAction::Consumed:
        return true;
    case InputCommandAction::Send:
        sendMsgToServer();
        return true;
    case InputCommandAction::LineBreak:
        m_inputView->insertLineBreak();
        return true;
    case InputCommandAction::HistoryOlder:
        if (m_module)
            if (auto entry = m_module->getLastInputHistoryMessages())
                m_inputView->setContent(*entry);
        // Returning false even after an entry was loaded leaves the caret move to the text view.
        return false;
    case InputCommandAction::HistoryNewer:
        if (m_module)
            if (auto entry = m_module->getNextInputHistoryMessages())
                m_inputView->setContent(*entry);
        return false;
    }
    return false;
}

// Permission to write

bool GKChattingViewController::checkGroupIsBlock()
{
    const auto s = session();
    if (!isGroupSession(s))
        return false;
    const auto group = ModelServices::groups().getOriginEntityWithOriginID(s->originID());
    // A group the lookup does not find counts as not blocked. Only a found and blocked one shows
    // the notice and stops the send.
    if (!group || !group->isGroupBlock())
        return false;
    VLTextPopoverManager::instance().showHudWithText(ChatTexts::groupBlocked, this);
    return true;
}

// True means the caller goes on at once. False means either a refusal or a question still under
// way, in which case whenAllowedLater runs after a yes. So a caller must stop on false and hand in
// the same action as the callback, or the message would be lost or go out twice.
bool GKChattingViewController::canSendMessage(std::function<void()> whenAllowedLater)
{
    const auto s = session();
    if (!s || checkGroupIsBlock())
        return false;
    if (const auto peer = ModelServices::users().getOriginEntityWithOriginID(s->originID()); peer && peer->cType() == 1)
        return true;
    if (m_head->participantsAllowed())
        return true;
    // isGoodFriend stores this value after a confirmed contact, so later sends pass here without
    // another request.
    if (m_userRelationship == ChatTexts::relationSendMessage)
        return true;
    // Groups must end here: sendMessageBlock answers no for every session type but 1, so a group
    // reaching it would get the contact alert instead of the group one.
    if (s->sessionType() == 2) {
        Alerts::instance().showAlert(ChatTexts::tipTitle, ChatTexts::notInGroup, ChatTexts::ok);
        return false;
    }
    // The answer can come after the pane is gone. The weak pointer is tested before the stored
    // action runs, because that action may use the pane.
    sendMessageBlock([alive = std::weak_ptr<bool>(m_alive), again = std::move(whenAllowedLater)](bool contact) {
        if (alive.expired())
            return;
        // A yes repeats only the action that asked, past the check: a failed question answers
        // yes without being remembered, so that action must not ask again.
        if (contact) {
            if (again)
                again();
        } else
            Alerts::instance().showAlert(ChatTexts::tipTitle, ChatTexts::notContact, ChatTexts::ok);
    });
    return false;
}

// Answers at once or later. Session types other than 1 get no, a remembered relation is answered
// from m_userRelationship, and only an empty one leads to a request. With relationTempUser
// remembered, for example, the answer is no before this method returns.
void GKChattingViewController::sendMessageBlock(std::function<void(bool)> answer)
{
    const auto s = session();
    if (!s || s->sessionType() != 1) {
        answer(false);
        return;
    }
    if (!m_userRelationship.isEmpty()) {
        answer(m_userRelationship == ChatTexts::relationSendMessage);
        return;
    }
    getTempUserIdImid(s->sessionID(), std::move(answer));
}

void GKChattingViewController::getTempUserIdImid(const QString& imId, std::function<void(bool)> answer)
{
    // The contact question needs a user id, while the session gives only the im id, so the user
    // record is fetched first and its userId passed on to isGoodFriend.
    VLTempUserModule::shareInstance().getUserInfoWithImid(
        {imId}, [this, alive = std::weak_ptr<bool>(m_alive), answer](QList<MTUserEntityPtr> users, bool) {
            if (alive.expired())
                return;
            // No record (a robot, an unknown id): no answer at all.
            for (const auto& user : users)
                if (user)
                    isGoodFriend(user->userId(), answer);
        });
}

void GKChattingViewController::isGoodFriend(const QString& userId, std::function<void(bool)> answer)
{
    const QString url = QStringLiteral("%1velune/allow/%2")
                            .arg(GKHttpModule::baseUrl(WebHostKind::Business), QStringLiteral("buddy/isContact.do"));
    const QVariantMap params{{QStringLiteral("c_uid"), UserData::instance().cUserId}, {QStringLiteral("c_fuid"), userId}};
    auto alive = std::weak_ptr<bool>(m_alive);
    GKHttpModule::httpsPostWithUrl(
        url, params,
        [this, alive, answer](const QJsonObject& reply) {
            if (alive.expired())
                return;
            bool contact = false;
            // The result must be the string "true"; with anything else contact stays false.
            if (reply.value(QStringLiteral("result")).toString() == QStringLiteral("true")) {
                // The flag is looked for at the top level first, then inside data. A JSON true or
                // the number 1 gives yes; 0 or a missing flag gives no, since an undefined value
                // converts to 0.
                const QJsonValue value = reply.contains(QStringLiteral("isContact"))
                                             ? reply.value(QStringLiteral("isContact"))
                                             : reply.value(QStringLiteral("data")).toObject().value(QStringLiteral("isContact"));
                contact = value.isBool() ? value.toBool() : value.toVariant().toInt() != 0;
            }
            // Both outcomes are stored before the answer runs, so code called from the answer
            // already sees the new relation.
            m_userRelationship = contact ? ChatTexts::relationSendMessage : ChatTexts::relationTempUser;
            answer(contact);
        },
        [alive, answer](const WebError&) {
            if (alive.expired())
                return;
            // A failed question lets this message go but is not remembered: the next send asks again.
            answer(true);
        });
}

// Sending

void GKChattingViewController::sendMsgToServer()
{
    const auto alive = std::weak_ptr<bool>(m_alive);
    // The at window is tested now and again when a late answer arrives, since it may have opened
    // in between. The late path sends what the input holds at that moment, not what it held when
    // the key was pressed.
    if (isGroupAtWindowVisible() || !canSendMessage([this, alive] {
            if (!alive.expired() && !isGroupAtWindowVisible())
                p_sendInput();
        }))
        return;
    p_sendInput();
}

// All checks come before the first change, so a refused send leaves input, reply and history as
// they were. After the hand-over the order matters too: everything taken from the input and the
// reply is read before they are cleared.
void GKChattingViewController::p_sendInput()
{
    QTextDocument* input = m_inputView->document();
    // Attachments are U+FFFC, which is no blank.
    if (StringAddition::allSpaceAllNewLine(input->toRawText()))
        return;
    const auto content = GKChattingViewModule::getAttributedStringFromInputContent(*input, true);
    const QStringList attachments = InputText::filePathsCheckImgCount(*content, true);
    const int length = InputAttachments::length(*input);
    // Length is measured on the input itself, attachments on the converted content. 1500 units
    // with 9 attachments still pass; 1501 units or 10 attachments bring up the PDF sheet.
    if (exceedsSendLimits(length, int(attachments.size()))) {
        showLongContentSheet();
        return;
    }
    const QString text = InputText::getString(*input);
    const QString opening = QString::fromLatin1(UtilTools::kImageMarkerOpening);
    const QString closing = QString::fromLatin1(UtilTools::kImageMarkerClosing);
    // With both markers present, what remains after removing them is taken as a path. One whose
    // type is application/pdf is refused, while image/png or a path without a known type goes on.
    if (text.contains(opening) && text.contains(closing)) {
        const QString path = QString(text).remove(opening).remove(closing);
        const QString mime = UtilTools::MIMEType(path);
        if (!mime.isEmpty() && !mime.startsWith(QStringLiteral("image/"))) {
            Alerts::instance().showAlert(ChatTexts::sendFailedTitle, ChatTexts::unsupportedFile, ChatTexts::ok);
            return;
        }
    }
    const QString sessionId = paneSessionID();
    // The fragment copies the input, so it has to be made before clear() below.
    ChatServices::hub().addInputHistory(QTextDocumentFragment(input), sessionId);
    m_module->setInputHistoryMessageIndex(0);
    const QVariantMap replyDic = m_replyMsg ? replyMsgContentJsonByImids() : QVariantMap();
    OutgoingText outgoing;
    outgoing.text = InputText::getString(*content);
    outgoing.filePaths = InputText::filePaths(*content);
    outgoing.length = length;
    const QVariantMap atUsers = m_atUserDic.value_or(QVariantMap());
    // The lambda borrows the locals by reference. That holds because trackSend calls it once
    // before returning and does not keep it; a deferred call would find them gone.
    trackSend([&](SendCompletion done) {
        return ChatServices::hub().sendMessage(outgoing, sessionId, atUsers, replyDic, std::move(done));
    });
    {
        // The flag is true only during clear(), and the rollback restores its former value when
        // the block ends.
        QScopedValueRollback guard(m_changingInput, true);
        m_inputView->clear();
    }
    if (m_atUserDic)
        m_atUserDic->clear();
    m_selectedRangeTemp = TextRange();
    m_atSearchStr.clear();
    if (m_replyMsg)
        clickCloseReplyView();
}

// Brings the hub's returned message and its completion into one order, whichever comes first. If
// the hub answers inside send(), pending is still null, so the result is parked in finishedEarly;
// the message is then registered and shown, and finished at the end. Both slots are shared because
// the completion may outlive this call.
void GKChattingViewController::trackSend(const std::function<MTMessageEntityPtr(SendCompletion)>& send)
{
    auto alive = std::weak_ptr<bool>(m_alive);
    auto pending = std::make_shared<MTMessageEntityPtr>();
    auto finishedEarly = std::make_shared<std::optional<std::pair<MTMessageEntityPtr, std::optional<ImError>>>>();
    const MTMessageEntityPtr message =
        send([this, alive, pending, finishedEarly](const MTMessageEntityPtr& sent, const std::optional<ImError>& error) {
            if (alive.expired())
                return;
            if (!*pending) { // answered before the hand-over returned
                *finishedEarly = std::make_pair(sent, error);
                return;
            }
            // A completion without a message falls back to the one the hub returned.
            sendFinished(sent ? sent : *pending, error);
        });
    *pending = message;
    if (message) {
        addTaskingMsg(message);
        m_webView->p_addMessagesOnWebView({message}, false);
    }
    // This must follow addTaskingMsg and the adding to the view. Finished earlier, the message
    // would be removed from the tasks before it was added, and its state update would find no
    // entry to change.
    if (*finishedEarly)
        sendFinished((*finishedEarly)->first ? (*finishedEarly)->first : message, (*finishedEarly)->second);
}

void GKChattingViewController::sendFinished(const MTMessageEntityPtr& message, const std::optional<ImError>& error)
{
    // Null when neither the hub's return value nor the completion carried a message.
    if (!message)
        return;
    removeTaskingMsg(message);
    if (error)
        m_sendFailMsgs.insert(message->messageID(), message);
    else if (const auto s = session())
        s->setLastMsgID(qint64(message->messageServerID()));
    // The state is read from the entity, so it must already hold the outcome when this method is
    // called.
    m_webView->x_updateMessageForMessageID(message->messageID(), message->sendState(), message->messageServerID());
    // Posted after success and failure alike, with the session id as the object.
    NotificationCenter::defaultCenter().post(ChatTexts::GKRecentContactsViewReloadNotification, nullptr,
                                             {{ChatTexts::objectKey, message->sessionID()}});
}

void GKChattingViewController::showLongContentSheet()
{
    auto alive = std::weak_ptr<bool>(m_alive);
    Alerts::instance().showSheet(QString(), ChatTexts::tooLongAsPdf, {ChatTexts::ok, ChatTexts::cancel}, window(),
                                 [this, alive](int response) {
                                     if (alive.expired() || response != Alerts::kFirstButton || !m_module)
                                         return;
                                     // A folder of our own, so no other user of the machine can
                                     // place or read the file under its fixed name.
                                     QTemporaryDir dir(QDir(QDir::tempPath()).filePath(QStringLiteral("velune-pdf-XXXXXX")));
                                     if (!dir.isValid())
                                         return;
                                     // The folder must outlive this function, because the file may
                                     // be copied later. From here on, each failing path has to
                                     // remove it by hand.
                                     dir.setAutoRemove(false);
                                     const QString path = QDir(dir.path()).filePath(ChatTexts::longMessagePdfName);
                                     if (!PDFViewContext::setPdfContentWithString(*m_inputView->document(), path)) {
                                         QDir(dir.path()).removeRecursively();
                                         return;
                                     }
                                     // A confirmed long text is never lost: the input stays until
                                     // the file message has been taken, and comes back to an empty
                                     // input if the copy fails. The folder goes once the file has
                                     // been copied away; otherwise the PDF is the message's copy.
                                     const QString folder = dir.path();
                                     // Taken before the input is cleared and shared with the
                                     // callback, which may need it long after this function has
                                     // returned.
                                     const auto text =
                                         std::make_shared<QTextDocumentFragment>(m_inputView->document());
                                     const auto sourceDone = [this, alive, folder, text](bool copied) {
                                         if (copied) {
                                             QDir(folder).removeRecursively();
                                             return;
                                         }
                                         // The pane is tested first because m_inputView belongs to
                                         // it. An input that already holds new text is left alone,
                                         // so the old text is not mixed into it.
                                         if (!alive.expired() && m_inputView->document()->isEmpty())
                                             QTextCursor(m_inputView->document()).insertFragment(*text);
                                     };
                                     if (ChatServices::hooks().sendOwnFileWithPath(path, paneSessionID(), sourceDone))
                                         m_inputView->clear();
                                     else
                                         QDir(folder).removeRecursively();
                                 });
}

} // namespace velune
