// The chat page's pictures and files: preview, save-as, copy and the retries of pictures the
// page could not show.
#include "msgview/VLChatWebController.h"

#include "msgview/PageArgs.h"

#include "chat/input/GKChattingInputView.h"
#include "chat/preview/SavePanel.h"
#include "chat/preview/VLPreviewImageWindowController.h"
#include "core/Clock.h"
#include "core/Logging.h"
#include "core/UtilTools.h"
#include "core/image/MTImageCache.h"
#include "core/util/FileCopy.h"
#include "model/MTMessageEntity.h"
#include "msgview/MsgViewTexts.h"
#include "ui/VLWindowControllersManager.h"
#include "upload/MTVideoCache.h"

#include <QApplication>
#include <QClipboard>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>

#include <algorithm>

namespace velune {

namespace {

// Turns the chat page's calls about pictures and files into previews, saves, clipboard copies and
// renewed downloads. The page's data is parsed, the message behind it is looked up by id, and the
// message's image addresses lead from a shown thumbnail back to the full picture. Disk checks run
// on the FileCopy::Queue::Looks queue and hand their result through a shared object to a second
// callback. Callbacks that touch the controller later on hold a weak copy of m_alive and stop when
// it has expired. A file that is not on disk usually ends in a download request instead of an
// error.
constexpr int kThumbSide = 300;

QVariant parsed(const QVariant& data) { return msgview::parsedPageData(data); }
QString stringOf(const QVariant& value) { return msgview::pageText(value); }
bool flagOf(const QVariant& value) { return msgview::pageFlag(value); }

bool isHttp(const QString& text)
{
    return text.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
           text.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
}

QString withoutFileScheme(QString text)
{
    return text.remove(QStringLiteral("file://"));
}

QString decoded(const QString& text) { return QUrl::fromPercentEncoding(text.toUtf8()); }

// A page path: "file://" gone and percent escapes undone.
QString localPathOf(const QString& src) { return decoded(withoutFileScheme(src)); }

// The id is looked up in info() first and then in the raw JSON content. The message is
// dereferenced without a test, so the caller must rule out null, as thumbnailUrlsOfMessage does.
QString srcIdOf(const MTMessageEntityPtr& message)
{
    // Going through QVariant also accepts a number: 42 becomes "42", where QJsonValue::toString()
    // would give an empty text.
    QString password = message->info().value(QStringLiteral("src_id")).toVariant().toString();
    if (password.isEmpty())
        password = QJsonDocument::fromJson(message->jsonMsgContent().toUtf8())
                       .object()
                       .value(QStringLiteral("src_id"))
                       .toVariant()
                       .toString();
    return password;
}

// Gives the cache's path for the thumbnail of this address, not for the picture itself. The side
// is the one thumbnailUrlsOfMessage asks for, so a path compared here and a thumbnail reloaded
// there are of the same size.
QString thumbPath(const QString& url)
{
    return MTImageCache::shareInstance().getFilePathWithKey(
        UtilTools::imageUrlStrForThumb(url, QString(), kThumbSide, kThumbSide));
}

// The page uses two keys for the same id. msgServerId wins when both are filled, and the result is
// empty when neither is, which callers take as "no message named".
QString messageIdOf(const QVariantMap& map)
{
    const QString id = stringOf(map.value(QStringLiteral("msgServerId")));
    return id.isEmpty() ? stringOf(map.value(QStringLiteral("messageServerId"))) : id;
}

} // namespace

QStringList VLChatWebController::imageUrlsOfMessage(const MTMessageEntityPtr& message)
{
    if (!message)
        return {};
    const QJsonValue content =
        QJsonDocument::fromJson(message->jsonMsgContent().toUtf8()).object().value(QStringLiteral("content"));
    // The test is for a string, not for a filled one: an empty "content" is used as it is, and
    // messageContent() steps in when the key is absent or holds something else.
    return MTMessageEntity::getAllImageFromContent(content.isString() ? content.toString()
                                                                      : message->messageContent());
}

// Works backwards from the thumbnail the page shows: it computes the thumbnail path of each
// address and, on a match, returns the cache path of the full picture. That path is not checked on
// disk here. Without a match srcH5 comes back unchanged, so a link or the path of a full picture
// passes through.
QString VLChatWebController::getOriginImagePath(const QStringList& imageUrls, const QString& srcH5)
{
    for (const QString& url : imageUrls) {
        if (url.isEmpty())
            continue;
        const QString thumb = thumbPath(url);
        if (!thumb.isEmpty() && thumb == srcH5)
            return MTImageCache::shareInstance().getFilePathWithKey(url);
    }
    return srcH5;
}

QString VLChatWebController::getOriginImageUrl(const QStringList& imageUrls, const QString& srcH5)
{
    // An empty source must stop here: its empty file name would equal that of an address ending in
    // a slash and return a picture nobody asked for.
    if (srcH5.isEmpty())
        return QString(QLatin1String(""));
    const QString name = QFileInfo(srcH5).fileName();
    for (const QString& url : imageUrls) {
        if (url.isEmpty())
            continue;
        if (thumbPath(url) == srcH5 || MTImageCache::shareInstance().getFilePathWithKey(url) == srcH5 ||
            QFileInfo(url).fileName() == name)
            return url;
    }
    return QString(QLatin1String(""));
}

QList<VLChatWebController::PreviewCandidate> VLChatWebController::previewCandidates(const QList<MTMessageEntityPtr>& messages)
{
    QList<PreviewCandidate> candidates;
    for (const MTMessageEntityPtr& message : messages) {
        if (!message)
            continue;
        const quint64 type = message->msgContentType();
        // Messages of other content types add nothing to the preview, even if their content holds
        // an address.
        if (type != 0 && type != 1 && type != 200 && type != 24)
            continue;
        for (const QString& url : imageUrlsOfMessage(message)) {
            const QString path = decoded(url);
            // The flag records where the path comes from. For a web address the cache chooses the
            // path, so it is false; otherwise the message itself names the path, so it is true and
            // previewListOf will demand isClientFile. Dropping the flag would let a message put
            // foreign files into the preview.
            if (path.startsWith(QLatin1String("http")))
                candidates.append(
                    {MTImageCache::shareInstance().getFilePathWithKey(UtilTools::imageUrlStr(path, QString())), false});
            else
                candidates.append({path, true});
        }
    }
    return candidates;
}

// The second half of building a preview: it drops unfit paths and finds where to start. It needs
// no controller object, which lets the worker callbacks run it without capturing one.
std::pair<QStringList, int> VLChatWebController::previewListOf(const QList<PreviewCandidate>& candidates,
                                                               const QString& srcH5)
{
    QStringList list;
    for (const PreviewCandidate& candidate : candidates)
        // A peer may name any file of this machine.
        if (!candidate.path.isEmpty() && (!candidate.local || isClientFile(candidate.path)))
            list << candidate.path;
    // The search runs from the end, so a picture sent twice opens at its latest place: in [a, b,
    // a] the source a gives 2. An unknown or empty source gives -1, which becomes 0, the first
    // picture. An empty list also comes with 0.
    const int index = int(list.lastIndexOf(srcH5));
    return {list, index < 0 ? 0 : index};
}

std::pair<QStringList, int> VLChatWebController::previewList(const QList<MTMessageEntityPtr>& messages,
                                                             const QString& srcH5)
{
    // Runs both halves in the caller's thread, file checks included; showPreviewWVCByArr leaves
    // the second half to the worker queue.
    return previewListOf(previewCandidates(messages), srcH5);
}

void VLChatWebController::x_previewImagesForURL(const QVariant& data, bool isFile)
{
    const QVariantMap map = parsed(data).toMap();
    QString src = stringOf(map.value(QStringLiteral("src")));
    // The client's bundled emotion pictures have no preview, so a click on one ends here.
    if (src.contains(msgview::texts::kBundleEmotion))
        return;
    const QString id = messageIdOf(map);
    if (!id.isEmpty()) {
        // The picture's message may have to come from the store: the preview follows it.
        findMsgFromShowMessagesOrDBById(id, [this, src, isFile](const MTMessageEntityPtr& message) {
            const QStringList urls = imageUrlsOfMessage(message);
            // A picture needs addresses to go on, and an unknown message has none, so nothing
            // opens then. A file goes on regardless, with the path the page gave.
            if (urls.isEmpty() && !isFile)
                return;
            previewImageAt(getOriginImagePath(urls, localPathOf(src)), message, isFile);
        });
        return;
    }
    // With no id there is no message to map the thumbnail or to download from: the page's source
    // is used as it stands, and redownImage would ignore the null message.
    previewImageAt(src, nullptr, isFile);
}

void VLChatWebController::previewImageAt(QString src, const MTMessageEntityPtr& message, bool isFile)
{
    if (src.contains(msgview::texts::kDefaultImage)) {
        redownImage(message);
        return;
    }
    QString target;
    QString cached; // the picture cache's file of a web address
    if (!src.isEmpty()) {
        target = localPathOf(src);
        // Only pictures lose the custom address part and get a cache path. A file's target stays
        // the decoded path or link, which later goes to handlePreviewUrl.
        if (!isFile) {
            target = UtilTools::deleteVLCustomUrl(target);
            if (isHttp(target))
                cached = MTImageCache::shareInstance().getFilePathWithKey(target);
        }
    }
    QList<PreviewCandidate> candidates;
    if (!isFile) {
        QList<MTMessageEntityPtr> byTime = showMessages;
        // Sorts a copy, so showMessages keeps its own order while the preview pages through the
        // chat by time. The stable sort leaves messages of equal time in list order. Null entries
        // count as time 0 and are skipped by previewCandidates.
        std::stable_sort(byTime.begin(), byTime.end(), [](const MTMessageEntityPtr& a, const MTMessageEntityPtr& b) {
            return (a ? a->messageTime() : 0) < (b ? b->messageTime() : 0);
        });
        candidates = previewCandidates(byTime);
    }
    // Every look at the disk, the chat's other pictures' with it, happens off the GUI thread.
    struct Looked {
        QString target;
        bool onDisk = false;
        bool own = false;
        std::pair<QStringList, int> list;
    };
    // Shared by both callbacks, as it has to outlive this method: the first fills it on the queue
    // and the second reads it afterwards.
    auto looked = std::make_shared<Looked>();
    FileCopy::runAsync(
        FileCopy::Queue::Looks,
        [looked, target, cached, candidates, isFile] {
            looked->target = !cached.isEmpty() && QFileInfo::exists(cached) ? cached : target;
            const bool link = isHttp(looked->target);
            // isFile() is false for a folder as well as for a missing path, so both lead to the
            // download branch.
            looked->onDisk = !link && !looked->target.isEmpty() && QFileInfo(looked->target).isFile();
            looked->own = looked->onDisk && isClientFile(looked->target);
            // The list costs a file check for each local candidate, so it is built only if a
            // picture window will really open.
            if (!isFile && (link || looked->own))
                looked->list = previewListOf(candidates, looked->target);
        },
        [this, alive = std::weak_ptr<bool>(m_alive), looked, message, isFile] {
            if (alive.expired())
                return;
            const bool link = isHttp(looked->target);
            if (link || looked->onDisk) {
                if (!link && !looked->own) {
                    Log::info(QStringLiteral("refused preview outside the client folder"));
                    return;
                }
                if (isFile)
                    MsgViewServices::host().handlePreviewUrl(looked->target);
                else
                    showPreviewWindow(looked->list.first, looked->list.second);
                return;
            }
            // Reached when the target is neither a link nor a file on disk: a file is handed to
            // the download manager, a picture has its thumbnails loaded again.
            if (isFile)
                MsgViewServices::host().addMessageInfoToDownManager(message);
            else
                redownImage(message);
        });
}

void VLChatWebController::showPreviewWVCByArr(const QList<MTMessageEntityPtr>& messages, const QString& srcH5)
{
    // The candidates are computed in the lambda's capture, that is, in the calling thread. The
    // message objects are therefore read there, and the worker gets plain paths. Messages keep the
    // order given, and an empty srcH5 opens the first picture.
    auto list = std::make_shared<std::pair<QStringList, int>>();
    FileCopy::runAsync(
        FileCopy::Queue::Looks, [list, candidates = previewCandidates(messages), srcH5] { *list = previewListOf(candidates, srcH5); },
        [this, alive = std::weak_ptr<bool>(m_alive), list] {
            if (!alive.expired())
                showPreviewWindow(list->first, list->second);
        });
}

void VLChatWebController::showPreviewWindow(const QStringList& list, int index)
{
    const QString& key = VLPreviewImageWindowController::kWindowKey;
    VLWindowControllersManager& windows = VLWindowControllersManager::instance();
    // One preview at a time: another chat's (or this one's) goes first.
    if (const QPointer<QWidget> open = windows.windowForKey(key))
        open->close();
    if (!previewWVC) {
        auto* window = new VLPreviewImageWindowController;
        // A closed preview is never shown again: the window is its own owner.
        window->setAttribute(Qt::WA_DeleteOnClose);
        previewWVC = window;
        // Compares with the window that sent the signal, so a late close of an earlier window
        // cannot clear the pointer to a newer one.
        connect(window, &VLPreviewImageWindowController::windowWillClose, this, [this, window] {
            if (previewWVC == window)
                previewWVC = nullptr;
        });
    }
    previewWVC->setPreviewImageUrls(list, index);
    previewWVC->show();
    previewWVC->raise();
    previewWVC->activateWindow();
    // Registering under the key is what lets the next call find this window through windowForKey
    // and close it, even when another chat's controller makes that call.
    windows.addWindow(previewWVC, key);
}

QStringList VLChatWebController::thumbnailUrlsOfMessage(const MTMessageEntityPtr& message)
{
    if (!message)
        return {};
    QStringList urls = message->imageURL();
    const QString frame = message->videoFrameEncryptURL();
    if (!frame.isEmpty())
        urls << frame;
    // The src_id search may parse the message's JSON, so it is skipped when there is no address to
    // use it on.
    const QString password = urls.isEmpty() ? QString() : srcIdOf(message);
    QStringList thumbs;
    for (const QString& url : urls)
        thumbs << UtilTools::imageUrlStrForThumb(url, password, kThumbSide, kThumbSide);
    return thumbs;
}

// Passes 0 to tell a plain reload from the retries 1 and 2 that follow a failure reported by the
// page.
void VLChatWebController::redownImage(const MTMessageEntityPtr& message) { refreshImage(message, 0); }

void VLChatWebController::refreshImage(const MTMessageEntityPtr& message, int again)
{
    if (!message)
        return;
    std::weak_ptr<bool> alive = m_alive;
    // Each thumbnail is reloaded on its own and updates the page when it arrives: two pictures and
    // a video frame make three requests and up to three updates. The number in again is handed on
    // for pictures, while the video update does not take it.
    for (const QString& url : thumbnailUrlsOfMessage(message))
        MsgViewServices::host().reloadImage(url, message, [this, alive, message, again] {
            if (alive.expired())
                return;
            if (message->msgContentType() == MsgContentVideo)
                p_updateEncryptVideoByMsg(message);
            else
                p_updateEncryptImageByMsg(message, again);
        });
}

void VLChatWebController::x_webViewTestErrorInfo(const QString& text)
{
    if (!text.contains(msgview::texts::kImageFailed))
        return;
    // The report is a comma-separated text whose second field is the message id: "x,123,y" gives
    // "123". A report with fewer than two fields names no message and is dropped.
    const QStringList fields = text.split(QLatin1Char(','));
    if (fields.size() < 2)
        return;
    findMsgFromShowMessagesOrDBById(fields.at(1), [=, this](const MTMessageEntityPtr& message) mutable {
        // A message of another session is ignored, since its picture is not on this page; with
        // webType 3 the session is not compared.
        if (!message || (webType != 3 && message->sessionID() != currentSessionId()))
            return;
        // Maps the page's marker to the retry number: the first-failure marker gives 1, the
        // repeated one 2. A report with neither leaves 0 and starts no retry, which is what ends
        // the chain of reloads.
        int again = 0;
        if (text.contains(msgview::texts::kImageFailedFirst))
            again = 1;
        else if (text.contains(msgview::texts::kImageFailedAgain))
            again = 2;
        if (!again)
            return;
        std::weak_ptr<bool> alive = m_alive;
        // The reload waits kImageRetryMs instead of starting at once. The controller may be gone
        // when the timer fires, hence the test.
        Clock::instance().singleShot(kImageRetryMs, [this, alive, message, again] {
            if (!alive.expired())
                refreshImage(message, again);
        });
    });
}

QString VLChatWebController::suggestedSaveName(const QString& name, bool isFile)
{
    if (name.isEmpty() || isFile)
        return name;
    const QFileInfo info(name);
    // Only the last suffix is split off: "photo.v2.png" hashes "photo.v2" and gives 32 hex digits
    // plus ".png". A name without a suffix is hashed whole and gets none. Equal names give equal
    // hashes.
    const QString stem = info.suffix().isEmpty() ? name : info.completeBaseName();
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash(stem.toUtf8(), QCryptographicHash::Md5).toHex());
    return info.suffix().isEmpty() ? hash : hash + QLatin1Char('.') + info.suffix();
}

void VLChatWebController::x_saveAnotherWithFileSrc(const QVariant& data)
{
    const QVariantMap map = parsed(data).toMap();
    const QString id = stringOf(map.value(QStringLiteral("messageServerId")));
    findMsgFromShowMessagesOrDBById(id, [=, this](const MTMessageEntityPtr& message) mutable {
        const bool image = stringOf(map.value(QStringLiteral("sourceType"))) == QLatin1String("image");
        QString source = withoutFileScheme(stringOf(map.value(QStringLiteral("fileSrc"))));
        // The page's source is percent-decoded first because getOriginImagePath compares it with
        // plain cache paths. With an unknown message there are no addresses, and the page's own
        // source is kept.
        if (image)
            source = UtilTools::deleteVLCustomUrl(getOriginImagePath(imageUrlsOfMessage(message), decoded(source)));
        if (source.isEmpty())
            return;
        const bool link = isHttp(source);
        const QString name = suggestedSaveName(link ? QUrl(source).fileName() : QFileInfo(source).fileName(),
                                               flagOf(map.value(QStringLiteral("isFile"))));
        std::weak_ptr<bool> alive = m_alive;
        // Every look at the disk happens off the GUI thread; the panel opens with the answer.
        const auto checked = [this, alive, message, image, name](const QString& file, bool ownOnly) {
            lookAtFile(file, [this, alive, file, message, image, name, ownOnly](FileLook look) {
                if (alive.expired())
                    return;
                // ownOnly marks a path that the page or the message named. If it exists outside
                // the client folder, the request ends here, with neither a panel nor a download.
                if (ownOnly && look.isFile && !look.isClientFile) {
                    Log::info(QStringLiteral("refused save-as outside the client folder"));
                    return;
                }
                // An empty path tells saveAnotherFrom to download instead of opening the panel. It
                // stands for a missing file, or for a cache result outside the client folder.
                saveAnotherFrom(look.isFile && look.isClientFile ? file : QString(), message, image, name);
            });
        };
        if (!link) {
            checked(source, true);
        } else if (image) {
            // The cache names its files by a hash of the URL, not by the URL's own name.
            checked(MTImageCache::shareInstance().getFilePathWithKey(source), false);
        } else if (message && message->msgContentType() == MsgContentVideo) {
            // A collected message is looked up in the video cache by its source link and its own
            // session. Other messages use the session id joined with the server id, so "s1" and 42
            // give "s142", together with the current session.
            const bool favourite = dynamic_cast<const VLCollectMessage*>(message.get());
            MTVideoCache::shareInstance().findVideoFile(
                favourite ? source : message->sessionID() + QString::number(message->messageServerID()),
                favourite ? message->sessionID() : currentSessionId(),
                [checked](const QString& file) { checked(file, false); });
        } else {
            saveAnotherFrom(QString(), message, image, name);
        }
    });
}

void VLChatWebController::lookAtFile(const QString& path, std::function<void(FileLook)> done)
{
    auto look = std::make_shared<FileLook>();
    FileCopy::runAsync(
        FileCopy::Queue::Looks,
        [path, look] {
            look->isFile = !path.isEmpty() && QFileInfo(path).isFile();
            // isClientFile implies isFile, so x_beginCopy can test it alone. Nothing here tests
            // whether a controller is still alive; callbacks that use one must do so themselves.
            look->isClientFile = look->isFile && isClientFile(path);
        },
        [look, done = std::move(done)] {
            if (done)
                done(*look);
        });
}

void VLChatWebController::saveAnotherFrom(const QString& file, const MTMessageEntityPtr& message, bool image,
                                          const QString& name)
{
    if (file.isEmpty()) {
        if (image)
            redownImage(message);
        else
            MsgViewServices::host().addMessageInfoToDownManager(message);
        return;
    }
    QWidget* view = m_sink->tipView();
    std::weak_ptr<bool> alive = m_alive;
    SavePanel::run(view ? view->window() : nullptr, name, [this, alive, file](const QString& target) {
        SavePanel::copyReplacingAsync(file, target, [this, alive](const QString& error) {
            if (error.isEmpty())
                return;
            // The copy goes on even if the chat is closed meanwhile, so the error is logged in
            // either case. The tip needs m_sink and is shown only while the controller lives.
            Log::info(QStringLiteral("save-as failed: %1").arg(error));
            if (!alive.expired())
                MsgViewServices::host().showTip(m_sink->tipView(), msgview::texts::kSaveFailed);
        });
    });
}

void VLChatWebController::x_beginCopy(const QVariant& data)
{
    const QVariantList items = parsed(data).toList();
    // Each picture's message may come from the store; the copy is made once all are known,
    // with the items in their order.
    struct Copy {
        QVariantList out;
        qsizetype waiting = 0;
    };
    auto copy = std::make_shared<Copy>();
    // Takes the place of a picture that may not be copied. Text items carry their text under
    // "path", which is where pasteboardDataForItems reads it.
    const QVariantMap missing{{QStringLiteral("type"), QStringLiteral("text")},
                              {QStringLiteral("path"), msgview::texts::kImageText}};
    QList<std::pair<qsizetype, QString>> pictures;
    for (const QVariant& value : items) {
        const QVariantMap item = parsed(value).toMap();
        // The size before the append is the index this item is about to get. For text, image,
        // image the pictures are noted at 1 and 2, so a late answer still lands in its own place.
        if (stringOf(item.value(QStringLiteral("type"))) == QLatin1String("image"))
            pictures.append({copy->out.size(), stringOf(item.value(QStringLiteral("messageServerId")))});
        copy->out << item;
    }
    // The extra one is this method's own share, given back by the last call below. Without it a
    // copy holding no picture would never reach 0 and never be pasted. Text and two pictures start
    // at 3: the last call makes 2, the two file checks make 0.
    copy->waiting = pictures.size() + 1;
    const auto oneKnown = [this, copy, alive = std::weak_ptr<bool>(m_alive)] {
        if (--copy->waiting == 0 && !alive.expired())
            pasteToBoardByItems(copy->out);
    };
    for (const auto& picture : pictures) {
        const qsizetype at = picture.first;
        findMsgFromShowMessagesOrDBById(picture.second, [copy, at, missing, oneKnown](const MTMessageEntityPtr& message) {
            QString path = localPathOf(stringOf(copy->out.at(at).toMap().value(QStringLiteral("path"))));
            if (message)
                path = getOriginImagePath(imageUrlsOfMessage(message), path);
            // Only the client's own files reach the pasteboard.
            lookAtFile(path, [copy, at, missing, oneKnown, path, named = bool(message)](FileLook look) {
                QVariantMap item = copy->out.at(at).toMap();
                // A picture that is missing or lies outside the client folder becomes the text
                // item, keeping its place among the others. The custom address part is removed
                // only when the message was found, since otherwise the path came straight from the
                // page.
                if (look.isClientFile)
                    item.insert(QStringLiteral("path"), named ? UtilTools::deleteVLCustomUrl(path) : path);
                else
                    item = missing;
                copy->out[at] = item;
                oneKnown();
            });
        });
    }
    oneKnown();
}

// The caller owns the returned object. Items of types other than text and image are left out.
QMimeData* VLChatWebController::pasteboardDataForItems(const QVariantList& items)
{
    QJsonArray list;
    QString text;
    QList<QUrl> urls;
    for (const QVariant& value : items) {
        const QVariantMap item = value.toMap();
        const QString type = stringOf(item.value(QStringLiteral("type")));
        const QString path = stringOf(item.value(QStringLiteral("path")));
        if (type == QLatin1String("text")) {
            list.append(QJsonObject{{QStringLiteral("text"), path}});
            text += path;
        } else if (type == QLatin1String("image")) {
            // Pictures of a development build's bundle have no counterpart here.
            if (path.contains(QLatin1String("Build/Products")))
                continue;
            const QUrl url = QUrl::fromLocalFile(withoutFileScheme(path));
            list.append(QJsonObject{{QStringLiteral("file"), url.toString()}});
            urls << url;
        }
    }
    // Null tells pasteToBoardByItems to leave the clipboard as it was, rather than replace it with
    // nothing.
    if (list.isEmpty())
        return nullptr;
    auto* mime = new QMimeData;
    // The client's own format keeps texts and pictures in order, while other programs get them
    // apart. "hi", a picture and "!" give a list of three entries, the plain text "hi!" and one
    // file address.
    mime->setData(QString::fromLatin1(kVelunePasteboardType), QJsonDocument(list).toJson(QJsonDocument::Compact));
    if (!text.isEmpty())
        mime->setText(text);
    if (!urls.isEmpty())
        mime->setUrls(urls);
    return mime;
}

void VLChatWebController::pasteToBoardByItems(const QVariantList& items)
{
    // The clipboard takes ownership of the object, so it must not be deleted here.
    if (QMimeData* mime = pasteboardDataForItems(items))
        QApplication::clipboard()->setMimeData(mime);
}

} // namespace velune
