/*
 * Holds the user shown in the profile panel and carries a new avatar from picture to server. The
 * picture is saved to a temporary JPEG and uploaded, the resulting address goes to the IM server,
 * and only its agreement lets the caller show the picture.
 */
#include "contacts/GKUserDataModel.h"

#include "core/GKClientState.h"
#include "im/requests/BuddyRequests.h"
#include "upload/GKImageUploader.h"

#include <QDateTime>
#include <QDir>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

namespace velune {

GKUserDataModel::GKUserDataModel(QObject* parent) : QObject(parent), m_imageUpload(new GKImageUploader(this)) {}

// Emits on each call, even when the user is the same as before.
void GKUserDataModel::setShowUser(const MTUserEntityPtr& user)
{
    m_showUser = user;
    emit showUserChanged();
}

void GKUserDataModel::uploadAvatar(const QImage& image, UploadCompletion completion)
{
    auto dir = std::make_shared<QTemporaryDir>();
    const QString name = QStringLiteral("avatar_%1.jpg").arg(QDateTime::currentMSecsSinceEpoch());
    const QString path = dir->isValid() ? dir->filePath(name) : QString();
    // The checks run in order, so nothing is saved without a valid folder. A failure here calls
    // the completion before uploadAvatar returns.
    if (path.isEmpty() || image.isNull() || !image.save(path, "JPEG", 90)) {
        if (completion)
            completion(QString(), true);
        return;
    }
    // The temporary folder lives until the upload answered.
    m_imageUpload->uploadImageAtFilePath(path, name, QString(), false, false,
                                         [dir, completion](const std::optional<QString>& url,
                                                           const std::optional<ImageUploadError>& error) {
                                             // A missing address counts as failed even when no
                                             // error came with it.
                                             if (completion)
                                                 completion(url.value_or(QString()), error.has_value() || !url);
                                         });
}

namespace avatarchange {

// With a.jpg between the two markers the result is a.jpg. Only the opening marker is tested, so an
// address without it passes unchanged.
QString addressForServer(const QString& uploaded)
{
    static const QString start = QStringLiteral("&$#@~^@[{:");
    static const QString end = QStringLiteral(":}]&$~@#@");
    if (!uploaded.contains(start))
        return uploaded;
    QString address = uploaded;
    address.remove(start);
    address.remove(end);
    return address;
}

void changeOwnAvatar(GKUserDataModel& model, const QImage& image, std::function<void(const QImage&)> shown)
{
    model.uploadAvatar(image, [image, shown](const QString& url, bool failed) {
        if (failed || url.isEmpty())
            return;
        // Read once the upload has answered, so it is the user id of that moment.
        const QString own = GKClientState::shareInstance().userID();
        std::make_shared<GKModifyUserAvatarAPI>()->requestWithObject(
            QVariantList{own, addressForServer(url)},
            [image, shown](const QVariant& result, const std::optional<ImError>& error) {
                if (!error && result.toBool() && shown)
                    shown(image);
            });
    });
}

} // namespace avatarchange

} // namespace velune
