/*
 * Turns a picture named by the chat page into one of the user's collected emoticons. addFromPage
 * decodes the page's arguments and looks up the message, addPicture checks the picture and settles
 * on a URL for it, imageUrlStr cuts that URL down to its path on the media host, and
 * emoticonAddWithUrl sends the path to the back end. The fetch, the upload and the add call go
 * through Services and answer in callbacks, so the values needed later travel with the lambdas as
 * copies.
 */
#include "msgview/CustomEmoticonAdd.h"

#include "chat/emotion/GKCustomEmotionsModule.h"
#include "core/DeploymentSettings.h"
#include "core/Logging.h"
#include "core/cloud/CloudTools.h"
#include "core/image/MTImageCache.h"
#include "model/MTMessageEntity.h"
#include "msgview/ChatWebHost.h"
#include "msgview/MsgViewTexts.h"
#include "msgview/PageArgs.h"
#include "msgview/VLChatWebController.h"
#include "upload/GKImageUploader.h"
#include "web/GKHttpModule.h"
#include "web/UserData.h"

#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QWidget>
#include <QUrl>

namespace velune {

namespace texts = msgview::texts;

namespace {

// Qt aborts a transfer that stays silent this long, and the abort arrives as an error through
// finished. A stalled host therefore counts as one that does not have the picture.
constexpr int kFetchTimeoutMs = 30'000;

std::optional<CustomEmoticonAdd::Services>& installed()
{
    static std::optional<CustomEmoticonAdd::Services> services;
    return services;
}

// Hands out a copy, so a running step keeps the set it began with even if setServices replaces it
// meanwhile. The next step asks again and sees the new set.
CustomEmoticonAdd::Services services()
{
    return installed() ? *installed() : CustomEmoticonAdd::defaultServices();
}

QString generalMediaHost()
{
    return DeploymentSettings::instance().string(QStringLiteral("cloud.general.mediaHost"));
}

void fetchPlain(const QString& url, std::function<void(std::optional<QByteArray>)> done)
{
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(kFetchTimeoutMs);
    QNetworkReply* reply = GKHttpModule::shareInstance().network().get(request);
    // The reply is also the context object, so the lambda is dropped together with it. An error, a
    // status of 300 or more and an empty body all count as "not there".
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, done = std::move(done)] {
        // Deletion waits for the event loop, because this runs inside the reply's own signal and
        // the body is still to be read below.
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status >= 300) {
            done(std::nullopt);
            return;
        }
        const QByteArray body = reply->readAll();
        done(body.isEmpty() ? std::nullopt : std::optional<QByteArray>(body));
    });
}

void uploadPlain(const QString& path, const QString& key, std::function<void(std::optional<QString>)> done)
{
    // One uploader per picture; it goes when its upload completed.
    auto* uploader = new GKImageUploader();
    uploader->uploadImageAtFilePath(
        path, QString(), key, false, false,
        [uploader, done = std::move(done)](const std::optional<QString>& url, const std::optional<ImageUploadError>& error) {
            // deleteLater rather than delete, since the uploader may still be on the call stack
            // while it reports.
            uploader->deleteLater();
            if (error || !url || url->isEmpty())
                done(std::nullopt);
            else
                done(*url);
        });
}

// Gives -1 for what is not a regular file. An empty file gives 0, so the caller has to test for
// below zero, not for zero.
qint64 sizeOf(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() ? info.size() : -1;
}

} // namespace

CustomEmoticonAdd::Services CustomEmoticonAdd::defaultServices()
{
    Services s;
    s.fetchPlain = fetchPlain;
    s.uploadPlain = uploadPlain;
    s.addOnServer = [](const QString& path, std::function<void(const QString&)> success,
                       std::function<void(const std::optional<QString>&)> failure) {
        GKCustomEmotionsModule::addEmotionOnServer(path, std::move(success), std::move(failure));
    };
    // The id and the host are read at each call, so a sign-in or a settings change after the set
    // was built still counts.
    s.userCenterId = [] { return UserData::instance().cUserId; };
    s.httpBase = [] { return QStringLiteral("http://") + generalMediaHost(); };
    s.httpsBase = [] { return QStringLiteral("https://") + generalMediaHost(); };
    return s;
}

void CustomEmoticonAdd::setServices(std::optional<Services> s) { installed() = std::move(s); }

void CustomEmoticonAdd::addFromPage(VLChatWebController& view, const QVariant& data)
{
    // The message lookup may answer after the view has closed. The QPointer turns null then, where
    // a raw pointer would dangle.
    QPointer<QWidget> tipView = view.tipView();
    Tip tip = [tipView](const QString& text) { MsgViewServices::host().showTip(tipView.data(), text); };

    const QVariantMap map = msgview::parsedPageData(data).toMap();
    QString source = msgview::pageText(map.value(QStringLiteral("fileSrc")));
    source.remove(QStringLiteral("file://"));
    const QString localPath = QUrl::fromPercentEncoding(source.toUtf8());
    if (localPath.isEmpty() || !QFileInfo(localPath).isFile()) {
        tip(texts::kEmoticonImageMissing);
        return;
    }
    const QString id = msgview::pageText(map.value(QStringLiteral("messageServerId")));
    // The lambda is mutable so that it can move its copy of the tip on. A null message is not
    // taken for a recalled one and goes on to the URL lookup.
    view.findMsgFromShowMessagesOrDBById(id, [=](const MTMessageEntityPtr& message) mutable {
        if (message && message->msgContentType() == MsgContentRecalled) {
            tip(texts::kEmoticonRecalled);
            return;
        }
        // Picks the URL that belongs to the local file; an empty result is refused at the start of
        // addPicture.
        const QString url = VLChatWebController::getOriginImageUrl(VLChatWebController::imageUrlsOfMessage(message), localPath);
        addPicture(url, localPath, std::move(tip));
    });
}

void CustomEmoticonAdd::addPicture(const QString& imageUrl, const QString& localPath, Tip tip)
{
    if (imageUrl.isEmpty()) {
        tip(texts::kEmoticonCannotCollect);
        return;
    }
    const QUrl parsed(imageUrl);
    const QString mediaPath = parsed.path();
    QString key = mediaPath;
    if (key.startsWith(QLatin1Char('/')))
        key.remove(0, 1);
    if (key.isEmpty()) {
        tip(texts::kEmoticonCannotCollect);
        return;
    }
    if (GKCustomEmotionsModule::shareInstance().isExistEmotionByUrl(mediaPath)) {
        tip(texts::kEmoticonExists);
        return;
    }
    // The cached picture first; the page's own file only when it is one the client wrote.
    QString file = MTImageCache::shareInstance().getFilePathWithKey(imageUrl);
    // localPath came from the page, and the chosen file may be uploaded below, so a path that
    // isClientFile does not accept is replaced by an empty one and refused.
    if (file.isEmpty() || !QFileInfo(file).isFile())
        file = VLChatWebController::isClientFile(localPath) ? localPath : QString();
    const qint64 size = file.isEmpty() ? -1 : sizeOf(file);
    if (size < 0) {
        Log::info(QStringLiteral("emoticon picture not in the client's folder"));
        tip(texts::kEmoticonCannotCollect);
        return;
    }
    if (size > kMaxBytes) {
        tip(texts::kEmoticonTooBig);
        return;
    }
    const Services s = services();
    // Both places are filled in one pass, so a "%2" inside the host text would not be mistaken for
    // the key's place.
    const QString plainUrl = QStringLiteral("%1/%2").arg(s.httpBase(), key);
    const bool encrypted = UtilTools::isQiNiuEncryptURL(parsed);
    // Three outcomes: bytes found means the plain URL is used; not found and not encrypted means
    // the picture's own URL is tried; not found and encrypted means the local file is uploaded
    // first.
    s.fetchPlain(plainUrl, [s, plainUrl, imageUrl, encrypted, file, key, tip](std::optional<QByteArray> bytes) {
        if (bytes) {
            // Measured again because the host's copy need not be the local file checked above.
            // Exactly 2,000,000 bytes pass, 2,000,001 do not.
            if (bytes->size() > kMaxBytes)
                tip(texts::kEmoticonTooBig);
            else
                imageUrlStr(plainUrl, tip);
            return;
        }
        if (!encrypted) {
            imageUrlStr(imageUrl, tip);
            return;
        }
        // A picture of the encrypted host goes to the plain host under the same key, as it is shown here.
        s.uploadPlain(file, key, [tip](std::optional<QString> url) {
            if (url)
                imageUrlStr(*url, tip);
            else
                tip(texts::kEmoticonCannotCollect);
        });
    });
}

void CustomEmoticonAdd::imageUrlStr(const QString& url, Tip tip)
{
    const Services s = services();
    for (const QString& base : {s.httpBase(), s.httpsBase()}) {
        if (!base.isEmpty() && url.startsWith(base) && url.size() > base.size() && url.at(base.size()) == u'/') {
            emoticonAddWithUrl(url.mid(base.size()), std::move(tip));
            return;
        }
    }
    tip(texts::kEmoticonCannotCollect);
}

void CustomEmoticonAdd::emoticonAddWithUrl(const QString& mediaPath, Tip tip)
{
    const Services s = services();
    // Without a path or a user id nothing is sent, and no tip is shown.
    if (mediaPath.isEmpty() || s.userCenterId().isEmpty())
        return;
    s.addOnServer(
        mediaPath,
        [mediaPath, tip](const QString& id) {
            // The local collection takes the picture just when the back end returned an id for it.
            if (!id.isEmpty() && !mediaPath.isEmpty())
                GKCustomEmotionsModule::shareInstance().addEmotionWithModel(GKEmotionCollecModel{id, mediaPath, 1});
            tip(texts::kEmoticonAdded);
        },
        [tip](const std::optional<QString>& message) { tip(message ? *message : texts::kRequestFailed); });
}

} // namespace velune
