#pragma once

#include "model/ModelServices.h"

#include <QImage>
#include <QObject>

#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace velune {

class GKImageUploader;

// The model of the profile panel: the user shown, and the upload of a new own avatar.
class GKUserDataModel : public QObject {
    Q_OBJECT
public:
    using UploadCompletion = std::function<void(const QString& url, bool failed)>;

    explicit GKUserDataModel(QObject* parent = nullptr);

    MTUserEntityPtr showUser() const { return m_showUser; }
    void setShowUser(const MTUserEntityPtr& user);
    // Does nothing and calls neither.
    void loadUserInfoSuccess(std::function<void()>, std::function<void()>) {}
    // Writes the picture as JPEG into a private temporary file and puts it into the public
    // bucket; the address and an error flag follow on the main queue.
    void uploadAvatar(const QImage& image, UploadCompletion completion);

signals:
    void showUserChanged();

private:
    MTUserEntityPtr m_showUser;
    GKImageUploader* m_imageUpload;
};

namespace avatarchange {
// The address sent to the IM server: without the inline-image markers when it carries them.
QString addressForServer(const QString& uploaded);
// Uploads the picture, tells the IM server (2/20) and, when it agreed, shows the picture as the
// own avatar; failures change nothing.
void changeOwnAvatar(GKUserDataModel& model, const QImage& image, std::function<void(const QImage&)> shown);
} // namespace avatarchange

} // namespace velune
