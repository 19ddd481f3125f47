// Remote-control commands of the file scenarios: sending files and videos as the user would,
// the transfer records behind a page's file messages, the player and the previews.

#include "E2ERemote.h"

#include "chat/pane/GKChattingViewController.h"
#include "core/GKClientState.h"
#include "core/util/UtilToolsFiles.h"
#include "db/MTDatabaseUtil.h"
#include "files/FileDesktop.h"
#include "files/FileModule.h"
#include "files/FileServicesSeams.h"
#include "files/GKPlayVideoController.h"
#include "files/VLDownFileWindowC.h"
#include "files/VLFilePreviewWindow.h"
#include "im/GKTimeManager.h"
#include "im/requests/message/MessageRequests.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "msgview/VLChatWKWebView.h"
#include "msgview/VLChatWebController.h"
#include "sessions/MTSessionModule.h"
#include "ui/Alerts.h"
#include "upload/GKImageUploader.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMediaPlayer>
#include <QPushButton>
#include <QScreen>

using namespace velune;
using namespace velune::e2e;

namespace {

// The receive window on screen (each chat page has its own); null when none is shown.
VLDownFileWindowC* receiveWindow()
{
    // The first visible window in Qt's list is taken. Closed windows may stay in that list while
    // hidden, so the visibility test is what tells them apart.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* window = qobject_cast<VLDownFileWindowC*>(w); window && window->isVisible())
            return window;
    return nullptr;
}

// Gives null when there is no page or the page is another kind of view. The pointer leads into an
// object reached through the view, so fetch it again for each use and do not keep it across an
// asynchronous call.
VLChatWebController* controller()
{
    auto* view = qobject_cast<VLChatWKWebView*>(page());
    return view ? &view->controller() : nullptr;
}

// Sends a prepared message entity as the phone client of the same account would.
void sendEntity(const QJsonObject& r, qint32 contentType, const QJsonObject& content)
{
    // Every path from here on replies to the request itself, so the commands that call sendEntity
    // do not answer on their own. There must be an open chat, since the message goes to its
    // session.
    auto* p = pane();
    if (!p || !p->session())
        return fail(r, QStringLiteral("no chat pane"));
    const MTSessionEntityPtr session = p->session();
    // The same compact JSON text is given to the entity twice, at creation and as its JSON
    // content, so both hold the same content.
    const QString text = QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact));
    auto message = MTMessageEntity::initWithServerMessageIDType(
        0, 1, quint64(contentType), quint64(GKTimeManager::instance().getcheckTimeWithServiceTime()), session->sessionID(),
        GKClientState::shareInstance().userID(), session->originID(), text, 0);
    message->setJsonMsgContent(text);
    message->setSessionType(1);
    // The callbacks may run after this function has returned, so they hold their own copy of the
    // request.
    FileServicesSeams::instance().sendMessage(
        message, session,
        [r](const MTMessageEntityPtr& sent) {
            // The sent message is recorded first and then drawn. The controller is looked up only
            // now, because the page may have changed or gone since the send began; without one the
            // message is still recorded and answered.
            FileServicesSeams::instance().recordSent(sent);
            if (auto* view = controller())
                view->p_addMessagesOnWebView({sent}, false);
            answer(r, {{"server", qint64(sent->messageServerID())}});
        },
        [r](const MTMessageEntityPtr&) { fail(r, QStringLiteral("send failed")); });
}

// Filled by the opener installed below and read by files.opened. Nothing here empties it, so
// addresses from earlier steps of a run stay in the list.
QJsonArray& opened()
{
    static QJsonArray list;
    return list;
}

const bool registered = [] {
    // What would go to the desktop is recorded.
    FileDesktop::setUseFileManagerBus(false);
    // Installed during registration and not by a command, so it is in force before the first
    // request. It takes the place of opening: the address is noted and nothing is launched by it.
    FileDesktop::setUrlOpener([](const QUrl& url) { opened().append(url.toString()); });
    addCommand("files.opened", [](const QJsonObject& r) { answer(r, {{"urls", opened()}}); });

    addCommand("files.toolbar", [](const QJsonObject& r) {
        auto* p = pane();
        // A missing pane, a missing button and a hidden button all come out as false, with no
        // failure.
        QPushButton* button = p ? p->toolbarButton(QStringLiteral("fileButton")) : nullptr;
        answer(r, {{"fileButton", button && button->isVisible()}});
    });
    // The file button's road once the open panel answered.
    addCommand("files.send", [](const QJsonObject& r) {
        auto* p = pane();
        if (!p)
            return fail(r, QStringLiteral("no chat pane"));
        // The reply follows as soon as the call returns and does not tell whether the file was
        // transferred.
        p->sendFileWithPaths({r.value("path").toString()});
        answer(r, {});
    });
    // The long-content sheet is answered with its first button.
    addCommand("files.longText", [](const QJsonObject& r) {
        auto* p = pane();
        if (!p)
            return fail(r, QStringLiteral("no chat pane"));
        QString sheet;
        // The answerer refers to the local variable sheet, so it must not outlive this handler.
        // That is why it is removed again before the reply; left in place, a later alert would
        // write to a variable that no longer exists.
        Alerts::instance().setAnswerer([&sheet](const AlertRequest& request) {
            sheet = request.text;
            return Alerts::kFirstButton;
        });
        p->inputView()->setFocus();
        p->inputView()->insertText(r.value("text").toString());
        // An alert is caught only if it is raised before this call returns. An empty "sheet" in
        // the reply means that no alert text was seen, and "input" shows what the send left in the
        // field.
        p->sendMsgToServer();
        Alerts::instance().setAnswerer(nullptr);
        answer(r, {{"sheet", sheet}, {"input", p->inputView()->toPlainText()}});
    });
    // A video message with the file in the store, as a phone sends it.
    addCommand("files.sendVideo", [](const QJsonObject& r) {
        const QString path = r.value("path").toString();
        // The uploader has no parent and must live until the upload reports back, so the callback
        // disposes of it. deleteLater() waits for the event loop, because the uploader's own code
        // may still be running when it calls back.
        auto* uploader = new GKImageUploader;
        uploader->uploadImageAtFilePath(
            path, QFileInfo(path).fileName(), QString(), false, true,
            [r, uploader](const std::optional<QString>& url, const std::optional<ImageUploadError>& error) {
                uploader->deleteLater();
                // A result without an address is a failure, even if no error came with it; a
                // general text is used then. On success sendEntity takes over and gives the reply.
                if (!url)
                    return fail(r, error ? error->description : QStringLiteral("upload failed"));
                sendEntity(r, MsgContentVideo,
                           {{"videourl", *url}, {"timelen", r.value("timelen").toString()}, {"exttyp", "16"}});
            });
    });
    // A video message for an object already in the store, at the address the test gives.
    addCommand("files.sendVideoUrl", [](const QJsonObject& r) {
        // No upload takes place; the address is put into the message as given. "timelen" has to be
        // a JSON string: toString() turns a number such as 12 into an empty text, while "12" is
        // kept.
        sendEntity(r, MsgContentVideo,
                   {{"videourl", r.value("url")}, {"timelen", r.value("timelen").toString()}, {"exttyp", "16"}});
    });
    // A file message whose content the test writes (names a peer could send).
    addCommand("files.sendCrafted", [](const QJsonObject& r) {
        // The test's values go in unchanged and unchecked, and the name fills both "content" and
        // "file_name". The remaining fields are fixed, so the message starts with progress "0".
        sendEntity(r, MsgContentFile,
                   {{"content", r.value("name")}, {"exttyp", "10"}, {"file_name", r.value("name")},
                    {"file_size", r.value("size")}, {"file_unique", r.value("fileId")}, {"file_url", r.value("url")},
                    {"file_progress", "0"}, {"file_state", ""}, {"file_speed", ""},
                    {"file_operation_state", "FileTransferCreateNode"}});
    });
    // The transfer record of a file id and what lies at its path.
    addCommand("files.record", [](const QJsonObject& r) {
        const QString fileId = r.value("fileId").toString();
        const VLFileEntityPtr record = MTDatabaseUtil::instance().getFileInfoWithFileid(fileId);
        const QString sessionId = r.value("session").toString();
        // The two folders are reported even when the file id has no record. The other fields are
        // added only with a record, so their absence tells that none was found.
        QJsonObject reply{{"downloads", UtilTools::getFilePathwithSessionId(sessionId, false, QStringLiteral("FileCache"))},
                          {"uploads", UtilTools::getFilePathwithSessionId(sessionId, true, QStringLiteral("FileCache"))}};
        if (record) {
            reply.insert("state", record->fileState());
            reply.insert("path", record->savepath());
            reply.insert("url", record->fileUrl());
            // isFile() is stricter than the test in files.exists: a folder at the saved path
            // counts as absent here but as present there.
            reply.insert("exists", QFileInfo(record->savepath()).isFile());
            reply.insert("sha256", fileSha256(record->savepath()));
        }
        answer(r, reply);
    });
    addCommand("files.sha256", [](const QJsonObject& r) { answer(r, {{"sha256", fileSha256(r.value("path").toString())}}); });
    addCommand("files.exists", [](const QJsonObject& r) {
        answer(r, {{"exists", QFileInfo::exists(r.value("path").toString())}});
    });
    // A page action as the page posts it (file or video operations).
    addCommand("files.operate", [](const QJsonObject& r) {
        VLChatWebController* view = controller();
        if (!view)
            return fail(r, QStringLiteral("no chat page"));
        // Steps run one after another on the same controller, and the reply comes after the last.
        // "video" picks the handler: of the steps {"video": true} and {}, the first goes to
        // x_operateVideo and the second to x_operateFile. The flag stays in the map handed over.
        for (const QJsonValue& step : r.value("steps").toArray()) {
            const QJsonObject data = step.toObject();
            if (data.value("video").toBool())
                view->x_operateVideo(QVariant(data.toVariantMap()));
            else
                view->x_operateFile(QVariant(data.toVariantMap()));
        }
        answer(r, {});
    });
    addCommand("files.player", [](const QJsonObject& r) {
        GKPlayVideoController* player = GKPlayVideoController::shared();
        // The media player is looked up among the window's children and may not be there. The
        // reply then has empty "media" and "playing" and -1 for position and duration. Otherwise
        // the two states are enum numbers as text, such as "1" for PlayingState.
        const QMediaPlayer* media = player->findChild<QMediaPlayer*>();
        answer(r, {{"visible", player->isVisible()},
                   {"title", player->windowTitle()},
                   {"frames", player->framesDrawn()},
                   {"source", player->source().toString()},
                   {"error", player->errorText()},
                   {"media", media ? QString::number(media->mediaStatus()) : QString()},
                   {"playing", media ? QString::number(media->playbackState()) : QString()},
                   {"position", media ? media->position() : -1},
                   {"duration", media ? media->duration() : -1}});
    });
    addCommand("files.preview", [](const QJsonObject& r) {
        VLFilePreviewWindow* preview = VLFilePreviewWindow::shared();
        // The window is shared, so read the other values together with "visible": they are
        // reported for a hidden window as well.
        answer(r, {{"visible", preview->isVisible()},
                   {"kind", preview->shownKind()},
                   {"pages", preview->pdfPageCount()},
                   {"file", preview->currentFile()}});
    });
    // The receive window of the chat page; "click" presses its button.
    addCommand("files.receive", [](const QJsonObject& r) {
        VLDownFileWindowC* window = receiveWindow();
        if (!window)
            return answer(r, {{"visible", false}});
        // The click comes before the values are read, so the reply describes the window as the
        // click left it. A disabled button ignores the click, which "enabled" makes visible.
        if (r.value("click").toBool())
            window->downBtn()->click();
        answer(r, {{"visible", window->isVisible()},
                   {"title", window->titleLab()->text()},
                   {"size", window->sizeLab()->text()},
                   {"button", window->downBtn()->text()},
                   {"enabled", window->downBtn()->isEnabled()}});
    });
    addCommand("files.grab", [](const QJsonObject& r) {
        const QString which = r.value("window").toString();
        // The casts give the three window types one common type, which the conditional needs. Any
        // name other than "player" and "receive" means the preview, and only the receive window
        // can be missing altogether.
        QWidget* window = which == QLatin1String("player")    ? static_cast<QWidget*>(GKPlayVideoController::shared())
                          : which == QLatin1String("receive") ? static_cast<QWidget*>(receiveWindow())
                                                              : static_cast<QWidget*>(VLFilePreviewWindow::shared());
        if (!window)
            return fail(r, QStringLiteral("not shown"));
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!window->isVisible() || !screen)
            return fail(r, QStringLiteral("not shown"));
        // Takes the picture through the screen by window id and does not render the widget with
        // QWidget::grab(). The window therefore has to be shown, which the test above makes sure
        // of.
        const QPixmap shot = screen->grabWindow(window->winId());
        if (shot.isNull() || !shot.save(r.value("path").toString(), "PNG"))
            return fail(r, QStringLiteral("grab failed"));
        answer(r, {});
    });
    addCommand("files.closeWindows", [](const QJsonObject& r) {
        GKPlayVideoController::shared()->close();
        VLFilePreviewWindow::shared()->close();
        // There can be one receive window per chat page, so the search is repeated after each
        // close. The loop relies on close() hiding the window: receiveWindow() then moves on to
        // the next and returns null after the last.
        while (VLDownFileWindowC* receive = receiveWindow())
            receive->close();
        answer(r, {});
    });
    return true;
}();

} // namespace
