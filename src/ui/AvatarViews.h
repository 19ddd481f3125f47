#pragma once

#include "model/ModelServices.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QUrl>

#include <functional>

namespace velune {

// Posted whenever a downloaded picture has landed in the cache.
inline const QString kImageLandedNotice = QStringLiteral("GKNotificationNotifyReloadList");

// Fetches a picture for an address into the image cache; completes on the main thread with
// the file path, the image (null when none) and an error text (empty on success).
class ImageDownloader {
public:
    using Completion = std::function<void(const QString& path, const QImage& image, const QString& error)>;
    virtual ~ImageDownloader() = default;
    virtual void loadFileWithURL(const QString& url, bool cache, bool checkIsGif, bool notifyReloadList,
                                 const QString& sessionId, unsigned type, Completion done) = 0;
};

// Where the remote image views take their pictures from: the image cache, the downloader and
// the application's images by name. Tests install their own.
class RemoteImageSources {
public:
    virtual ~RemoteImageSources() = default;
    // Blocks on the disk: for workers only.
    virtual QImage fromCache(const QString& key, bool checkIsGif, bool cache, const QString& sessionId, unsigned type);
    // The same read off the main thread, for what a paint or a view asks: the file is read and
    // decoded on a worker and done runs on the main thread, in call order. This object must
    // outlive it.
    virtual void fromCacheAsync(const QString& key, bool checkIsGif, bool cache, const QString& sessionId, unsigned type,
                                std::function<void(const QImage&)> done);
    // What memory holds under the key, without a look at the disk; null when nothing.
    virtual QImage fromMemory(const QString& key);
    virtual ImageDownloader* downloader() { return nullptr; }
    virtual QImage named(const QString& name);

    static RemoteImageSources& instance();
    static void setInstance(RemoteImageSources* sources); // nullptr restores the default
};

// An image view that shows a picture from an address, a placeholder while it is missing. A
// picture not in memory is read from the cache off the main thread (the placeholder shows
// until it answers) and asked of the network when the cache lacks it.
class RemoteImageView : public QLabel {
public:
    explicit RemoteImageView(QWidget* parent = nullptr);

    static constexpr int kAvatarThumb = 50;
    static constexpr unsigned kAvatarCache = 1;

    void setImageWithURL(const QString& url, const QString& placeholder, bool checkIsGif, bool cache,
                         bool notifyReloadList = false, const QString& sessionId = {}, unsigned type = 0);
    // 0 to 5 pick one of the six default-avatar colours; anything else keeps the image.
    void setBackgroundColorWithType(int type);

    // The user's initial goes into textField (shown here, filled and placed by the caller) on a
    // colour when there is no photo; otherwise the avatar's thumbnail.
    void profileImageWithUser(const MTUserEntity& user, const QString& placeholder, QWidget* textField);

    // What is on show: the address's picture, or the application image of that name.
    QString shownName() const { return m_shownName; }
    QImage shownImage() const { return m_shown; }

protected:
    void showImage(const QImage& image, const QString& name);
    void showNamed(const QString& name);
    void loadAvatarThumb(const QString& url, const QString& placeholder);

private:
    QImage m_shown;
    QString m_shownName;
    QString m_pendingUrl;
};

// A button whose image comes from an address (never checked for GIF).
class RemoteImageButton : public QPushButton {
public:
    explicit RemoteImageButton(QWidget* parent = nullptr);
    void setImageWithURL(const QString& url, const QString& placeholder, bool cache, bool notifyReloadList,
                         const QString& sessionId, unsigned type);
    void setBackgroundColorWithType(int type);
    void setTitle(const QString& title, const QColor& colour);
    // The initial in white on a colour without a photo, else the avatar's thumbnail.
    void profileImageWithUser(const MTUserEntity& user, const QString& placeholder);
    QString shownName() const { return m_shownName; }

private:
    void showImage(const QImage& image, const QString& name);
    QImage m_shown;
    QString m_shownName;
    QString m_pendingUrl;
};

class AvatorImageView : public RemoteImageView {
public:
    using RemoteImageView::RemoteImageView;
    void setSession(const MTSessionEntity& session);
    virtual void loadUserAvator(const MTSessionEntity& session);
    void loadGroupAvator(const MTSessionEntity& session);
    virtual void setUser(const MTUserEntity& user);
    void setGroup(const MTGroupEntity& group);

protected:
    virtual void clearProfileContent() {}
};

// An avatar view that shows the initial of a name on a colour when there is no photo.
class VLDefaultAvatorImageView : public AvatorImageView {
public:
    explicit VLDefaultAvatorImageView(QWidget* parent = nullptr);

    void profileImageWithURLString(const QString& url, const QString& userName, const QString& userPinyin,
                                   const QString& placeholder = QStringLiteral("commonIconHead44"));
    void ClearProfileContent();
    QLabel* defaultNameLabel() const { return m_nameLabel; }

    void loadUserAvator(const MTSessionEntity& session) override;
    void setUser(const MTUserEntity& user) override;

protected:
    void clearProfileContent() override { ClearProfileContent(); }

private:
    QLabel* m_nameLabel;
};

// Reports finished and failed loads to the views that watch an address.
class PexoImageLoader : public QObject {
    Q_OBJECT
public:
    static PexoImageLoader& instance();
    static void setInstance(PexoImageLoader* loader); // nullptr restores the default

    // The image at hand for the address (the image cache by default); null starts no load here.
    virtual QImage imageForURL(const QUrl& url);
    void reportLoaded(const QUrl& url, const QImage& image) { emit loaded(url, image); }
    void reportFailed(const QUrl& url, const QString& error) { emit failed(url, error); }

signals:
    void loaded(const QUrl& url, const QImage& image);
    void failed(const QUrl& url, const QString& error);
};

class PexoImageView;
class PexoImageViewDelegate {
public:
    virtual ~PexoImageViewDelegate() = default;
    virtual void imageViewLoadedImage(PexoImageView*) {}
    virtual void imageViewFailedToLoadImage(PexoImageView*, const QString& /*error*/) {}
};

// An image view for list cells and the chat window, numbered by its owner.
class PexoImageView : public RemoteImageView {
public:
    explicit PexoImageView(QWidget* parent = nullptr);
    ~PexoImageView() override;

    void loadImageWithURL(const QUrl& url, const QString& placeholder);
    void setImageURL(const QUrl& url);
    QUrl imageURL() const { return m_imageURL; }
    void setPlaceholderImage(const QString& name) { m_placeholder = name; }
    void setDelegate(PexoImageViewDelegate* delegate) { m_delegate = delegate; }

    quint64 imageIndex = 0;
    QString fromUserId;

private:
    QUrl m_imageURL;
    QString m_placeholder;
    PexoImageViewDelegate* m_delegate = nullptr;
    QMetaObject::Connection m_loaded, m_failed;
};

} // namespace velune
