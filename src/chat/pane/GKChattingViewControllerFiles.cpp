// The chat pane's file and picture road: the toolbar's pictures, screenshots, files, emotions,
// shakes, and what is dropped on the pane.

#include "chat/pane/GKChattingViewController.h"

#include "chat/ChatServices.h"
#include "chat/ChatTexts.h"
#include "core/Clock.h"
#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "chat/pane/VLGroupAtWindow.h"
#include "core/text/UtilToolsMarkers.h"
#include "core/util/StringAddition.h"
#include "core/util/UtilToolsFiles.h"
#include "core/util/UtilToolsImage.h"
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

#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QPushButton>

namespace velune {

namespace {

// The extensions a drop sends as an image message (TIFF goes as a file).
const QStringList kDroppedImageTypes = {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("jpeg"),
                                        QStringLiteral("gif"), QStringLiteral("heic"), QStringLiteral("heif")};

} // namespace

// Gate for a drop: when canSendMessage answers false, nothing goes out here, and the lambda handed
// to it sends the same path if it is called later. When it answers true, the file goes at once and
// the lambda is not needed.
void GKChattingViewController::dragFileWithfilePath(const QString& path)
{
    // A dropped file is not dropped again: once allowed, it goes.
    const auto alive = std::weak_ptr<bool>(m_alive);
    // The lambda can outlast the pane, so it holds a weak pointer to m_alive and tests it before
    // touching the pane. A strong pointer would keep the token alive and make the test
    // meaningless.
    if (!canSendMessage([this, alive, path] {
            if (!alive.expired())
                sendDroppedFile(path);
        }))
        return;
    sendDroppedFile(path);
}

// Sorts one dropped path into three roads: an ordinary file goes out through the file hook, a
// picture as an image message, and a picture too big for that through sendFileWithPath.
// "photo.PNG" has the suffix "png" once lowered and counts as a picture; "scan.tiff" goes as a
// file.
void GKChattingViewController::sendDroppedFile(const QString& path)
{
    // The file is looked at off the GUI thread; what is gone by then is not sent.
    const bool picture = kDroppedImageTypes.contains(QFileInfo(path).suffix().toLower());
    const auto alive = std::weak_ptr<bool>(m_alive);
    // One path goes in, and the callback relies on one look coming back when it takes
    // looks.first().
    UtilTools::lookAtFilesToSend(
        {path}, {qint64(kMaxFileBytes), true, picture}, [this, alive, picture](const QList<UtilTools::FileToSend>& looks) {
            const UtilTools::FileToSend& look = looks.first();
            // A file that has vanished is dropped without a notice, for pictures and ordinary
            // files alike.
            if (alive.expired() || look.refusal == UtilTools::SendRefusal::Missing)
                return;
            if (!picture) {
                // The session is read when the look is answered, not when the file was dropped.
                // tellRefusal stands first in the test below, so the user hears of a refusal even
                // when there is no session to send to.
                const QString sessionId = paneSessionID();
                if (tellRefusal(look.refusal) && !sessionId.isEmpty())
                    ChatServices::hooks().sendFileWithPath(look.path, sessionId);
            } else if (look.tooBigPicture) {
                // sendFileWithPath looks at the file again under the general size limit, so a
                // picture that is too big even as a file is refused and told there.
                later(kTooBigDelayMs, [this, path = look.path] { sendFileWithPath(path); });
            } else {
                sendOneImageMessageByPath(look.path);
            }
        });
}


// Files, pictures, emotions and shakes from the toolbar

void GKChattingViewController::imageClick()
{
    if (!canSendMessage())
        return;
    auto alive = std::weak_ptr<bool>(m_alive);
    ChatServices::hooks().chooseFiles(window(), false, kImageTypes, [this, alive](const QStringList& paths) {
        if (alive.expired() || paths.isEmpty())
            return;
        makeInputViewFirstResponder();
        // Cutting the list to its first path keeps looks.first() the whole answer, however many
        // paths the chooser returns.
        UtilTools::lookAtFilesToSend(paths.mid(0, 1), {qint64(kMaxFileBytes), false, true},
                                     [this, alive](const QList<UtilTools::FileToSend>& looks) {
                                         if (alive.expired())
                                             return;
                                         // Too big to travel as an image: it goes as a file instead.
                                         const QString path = looks.first().path;
                                         if (looks.first().tooBigPicture)
                                             later(kTooBigDelayMs, [this, path] { sendFileWithPath(path); });
                                         else
                                             m_inputView->setImageWithPath(path);
                                     });
    });
}

void GKChattingViewController::screenCaptureClick()
{
    // The capture is started first and the input takes the focus afterwards, so the user can go on
    // typing.
    MTScreenCaptureModule::shareInstance().capture();
    makeInputViewFirstResponder();
}

void GKChattingViewController::screenCaptureExtendClick()
{
    QPushButton* button = m_buttons.value(QStringLiteral("screenExtendButton"));
    auto* menu = new QMenu(this);
    // popup() returns at once while the menu stays open, so the menu lives on the heap and deletes
    // itself when it closes. A menu on the stack would vanish as this method returned.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setObjectName(QStringLiteral("screenCaptureMenu"));
    connect(menu->addAction(ChatTexts::hideWindowCapture), &QAction::triggered, this, [this] { hideWindowCapture(); });
    // Under the button, a little to its left.
    menu->popup(button->mapToGlobal(QPoint(-24, button->height() + 3)));
}

void GKChattingViewController::hideWindowCapture()
{
    // The window goes first so that it is not in the picture; the capture brings it back.
    if (QWidget* shown = MTScreenCaptureModule::shareInstance().showWindow())
        shown->close();
    // The capture is queued on the main queue instead of being called here, so that closing the
    // window is finished first. The pane may be gone when the queue gets to it, hence the alive
    // test.
    MainQueue::async([this, alive = std::weak_ptr<bool>(m_alive)] {
        if (!alive.expired())
            screenCaptureClick();
    });
}

void GKChattingViewController::fileClick()
{
    if (!canSendMessage())
        return;
    auto alive = std::weak_ptr<bool>(m_alive);
    // An empty list means that nothing was chosen, and nothing happens. The refusals are left to
    // sendFileWithPaths, which looks at each path.
    ChatServices::hooks().chooseFiles(window(), true, {}, [this, alive](const QStringList& paths) {
        if (!alive.expired() && !paths.isEmpty())
            later(kTooBigDelayMs, [this, paths] { sendFileWithPaths(paths); });
    });
}

void GKChattingViewController::sendFileWithPaths(const QStringList& paths)
{
    // The files are looked at off the GUI thread; every refusal is told first, then the rest
    // goes out in the order chosen.
    const auto alive = std::weak_ptr<bool>(m_alive);
    UtilTools::lookAtFilesToSend(paths, {qint64(kMaxFileBytes)}, [this, alive](const QList<UtilTools::FileToSend>& looks) {
        if (alive.expired())
            return;
        // tellRefusal shows the notice as well as giving the verdict, so it has to run for each
        // look. With three paths of which the second is a folder, one notice appears and the first
        // and third are sent.
        QStringList accepted;
        for (const UtilTools::FileToSend& look : looks)
            if (tellRefusal(look.refusal))
                accepted << look.path;
        // The session is tested after the loop, so the refusals are told even when nothing can be
        // sent.
        const QString sessionId = paneSessionID();
        if (sessionId.isEmpty())
            return;
        for (const QString& path : std::as_const(accepted))
            ChatServices::hooks().sendFileWithPath(path, sessionId);
    });
}

void GKChattingViewController::sendFileWithPath(const QString& path)
{
    sendFileWithPaths({path});
}

// Answers whether the file may go, and shows the reason in the chat when it may not. Callers use
// it as a condition, so calling it twice for one file would show the notice twice.
bool GKChattingViewController::tellRefusal(UtilTools::SendRefusal refusal)
{
    switch (refusal) {
    case UtilTools::SendRefusal::None:
        return true;
    // Refused in silence: there is no file left to speak of.
    case UtilTools::SendRefusal::Missing:
        return false;
    case UtilTools::SendRefusal::Folder:
        addSystemNotice(ChatTexts::noFolders);
        return false;
    case UtilTools::SendRefusal::SpecialName:
        addSystemNotice(ChatTexts::noSpecialFileNames);
        return false;
    case UtilTools::SendRefusal::TooBig:
        // Whole decimal megabytes: the division drops the remainder, so a limit of 1,500,000 bytes
        // would read as 1.
        addSystemNotice(ChatTexts::fileTooBigFormat.arg(kMaxFileBytes / 1'000'000));
        return false;
    }
    // Reached just for a value outside the cases above, which counts as refused.
    return false;
}

void GKChattingViewController::sendOneImageMessageByPath(const QString& path)
{
    const QString sessionId = paneSessionID();
    // The lambda captures the locals by reference, so trackSend has to call it before it returns.
    // The completion it passes in is handed on to the hub.
    trackSend([&](SendCompletion done) { return ChatServices::hub().sendOneImageMessageByPath(path, sessionId, std::move(done)); });
}

void GKChattingViewController::emotionClick()
{
    if (!canSendMessage())
        return;
    EmotionPopoverViewMangager::instance().showPopover(m_buttons.value(QStringLiteral("emotionButton")), this);
}

// Puts a picked emotion into the input as a picture that carries its text token. The mention list
// is hidden and the input focused first, so the emotion lands where the user is typing.
void GKChattingViewController::emotionViewControllerSelectEmotionFile(EmotionViewController*, const QString& file)
{
    if (isGroupAtWindowVisible())
        m_groupAtWindow->hide();
    makeInputViewFirstResponder();
    // Picture and token must come from the same source: the catalog when there is one, else
    // EmotionManager. Both choices below therefore test the same pointer.
    const auto catalog = UtilTools::emotionCatalog();
    const QString resource = catalog ? catalog->resourcePath(file) : EmotionManager::imageResource(file);
    const QImage image(resource);
    // Without a readable picture nothing is inserted, and the popover stays open for another
    // choice.
    if (image.isNull())
        return;
    const QString token = catalog ? catalog->getTextWithEmotion(file) : EmotionManager::instance().getTextFrom(file);
    m_inputView->insertAttachment(
        InputAttachments::emotion(file, image, token, QString(resource).remove(QStringLiteral("@2x"))));
    if (EmotionPopoverViewMangager::exists())
        EmotionPopoverViewMangager::instance().closePopover();
}

void GKChattingViewController::emotionViewControllerSelectEmotionUrlPath(EmotionViewController*, const QString& url,
                                                                         const QString& path)
{
    // A collected emotion goes out at once as a message of its own and never enters the input. The
    // hub gets the full address together with the local path.
    const QString address = EmotionPages::fullAddress(url);
    const QString sessionId = paneSessionID();
    trackSend([&](SendCompletion done) {
        return ChatServices::hub().sendCollectedEmotion(address, path, sessionId, std::move(done));
    });
    if (EmotionPopoverViewMangager::exists())
        EmotionPopoverViewMangager::instance().closePopover();
}

void GKChattingViewController::sendWindowshake()
{
    // While the lock is set, a further click earns a notice and sends nothing.
    if (m_isNoAllowShake) {
        addSystemNotice(ChatTexts::shakeTooOften);
        return;
    }
    const auto s = session();
    if (!s)
        return;
    // The lock is set after the session is found, so a click without a session does not block the
    // next one.
    m_isNoAllowShake = true;
    ChatServices::hooks().sendP2PCommand(GKClientState::shareInstance().userID(), s->originID(),
                                         GKSendP2PCmdAPI::contentFor(1, 65537, QStringLiteral("shakewindow")));
    // The sender's own window shakes too, provided it is on screen.
    if (QWidget* own = window(); own && own->isVisible())
        WindowEffects::beginShakeAnimation(own);
    addSystemNotice(ChatTexts::shakeSent);
    // Opens the lock again after kShakeLockMs; without this, one shake would block all later ones
    // in this pane.
    later(kShakeLockMs, [this] { m_isNoAllowShake = false; });
}

} // namespace velune
