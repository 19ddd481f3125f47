/*
 * Loads pictures into labels and buttons and decides whether an avatar shows a photo, a
 * placeholder or an initial on a colour. fetchRemoteImage is the common route: memory,
 * placeholder, disk cache off the main thread, network, then one more cache look. A view still
 * without its picture joins MissingPictures, which tries again when an image lands. Views remember
 * the wanted address in m_pendingUrl so that late answers for an older one are dropped. The avatar
 * classes feed this route with thumbnail addresses, while PexoImageView at the end listens to a
 * loader's signals instead.
 */
#include "ui/AvatarViews.h"

#include "ui/ImageResources.h"

#include "core/GKSundriesCenter.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/cloud/CloudTools.h"
#include "core/image/MTImageCache.h"
#include "core/util/StringAddition.h"
#include "core/util/UtilToolsText.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "ui/PeerText.h"

#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QUrl>

namespace velune {

namespace {
// Replaces the built-in sources while set. It is not owned here: nothing in this code deletes it.
RemoteImageSources* g_sources = nullptr;

// Matches by ending, so "woman.jpg" counts too.
bool isStockPhoto(const QString& url)
{
    return url.endsWith(QStringLiteral("man.jpg"));
}
} // namespace

QImage RemoteImageSources::fromCache(const QString& key, bool checkIsGif, bool cache, const QString& sessionId, unsigned type)
{
    return MTImageCache::shareInstance().imageFromCacheWithKey(key, checkIsGif, cache, sessionId, type);
}

void RemoteImageSources::fromCacheAsync(const QString& key, bool checkIsGif, bool cache, const QString& sessionId,
                                        unsigned type, std::function<void(const QImage&)> done)
{
    // One serial worker and the main queue keep the answers in call order.
    GKSundriesCenter::instance().pushTaskToParallelQueue([=, this, done = std::move(done)] {
        // Runs on the worker, so fromCache must not touch widgets. The task holds a plain this: a
        // replacement given to setInstance has to outlive the reads it started.
        QImage image = fromCache(key, checkIsGif, cache, sessionId, type);
        // done is called for a miss as well, with a null image, and runs on the main queue where
        // views may be changed.
        MainQueue::async([image = std::move(image), done] { done(image); });
    });
}

QImage RemoteImageSources::fromMemory(const QString& key)
{
    return MTImageCache::shareInstance().imageFromMemory(key);
}

QImage RemoteImageSources::named(const QString& name)
{
    return applicationImageNamed(name);
}

RemoteImageSources& RemoteImageSources::instance()
{
    static RemoteImageSources defaults;
    // Decided on every call, so a swap counts from the next call on; a reference kept from before
    // still points at the old sources.
    return g_sources ? *g_sources : defaults;
}

void RemoteImageSources::setInstance(RemoteImageSources* sources)
{
    g_sources = sources;
}

RemoteImageView::RemoteImageView(QWidget* parent)
    : QLabel(parent)
{
    // The pixmap is stretched to the label's size, whatever its proportions.
    setScaledContents(true);
}

void RemoteImageView::showImage(const QImage& image, const QString& name)
{
    m_shown = image;
    m_shownName = name;
    // A null image clears the label, but its name is still recorded.
    setPixmap(image.isNull() ? QPixmap() : QPixmap::fromImage(image));
}

void RemoteImageView::showNamed(const QString& name)
{
    // No address is wanted any more: a late answer for the last one must not replace this.
    m_pendingUrl.clear();
    showImage(RemoteImageSources::instance().named(name), name);
}

namespace {

// Looks in the cache again, off the main thread, and answers whether the view is done with its
// picture (shown, or no longer wanted).
using LookAgain = std::function<void(std::function<void(bool done)>)>;

// Views whose picture was still missing when their own download ended (it failed, or the file
// came another way): when a download lands anywhere (the client's notice) each looks in the
// cache once more, those on show once for a burst, a hidden one when it is shown. Lists
// therefore never build their rows again for an avatar.
class MissingPictures : public QObject {
public:
    static MissingPictures& instance()
    {
        // Kept for the process: views may outlive any owner but the application.
        static auto* pictures = new MissingPictures;
        return *pictures;
    }

    void add(QWidget* view, LookAgain retry)
    {
        // Listening starts with the first view that misses its picture and never stops, which
        // suits an object that is never destroyed.
        if (!m_observing) {
            m_observing = true;
            NotificationCenter::defaultCenter().addObserver(this, kImageLandedNotice, [this](const Notification&) { noticed(); });
        }
        // The view is the key, so adding it again replaces its entry: the retry for its latest
        // address wins, under a new serial. Installing the same event filter twice does not double
        // it in Qt.
        m_entries.insert(view, Entry{QPointer<QWidget>(view), std::move(retry), ++m_serial});
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Only an entry marked stale reacts, and the exchange clears the mark, so one Show brings
        // one retry. It is queued, so the Show event is dealt with first.
        if (event->type() == QEvent::Show)
            if (const auto it = m_entries.find(watched); it != m_entries.end() && std::exchange(it->stale, false))
                MainQueue::async([self = QPointer<MissingPictures>(this), watched] {
                    if (self)
                        self->retry(watched);
                });
        return QObject::eventFilter(watched, event);
    }

private:
    // One waiting view. looking and again together allow a single cache read per view at a time,
    // with at most one follow-up however many files land meanwhile.
    struct Entry {
        // The hash key is a bare address that is only compared, never followed; this guarded
        // pointer tells whether the view still lives.
        QPointer<QWidget> view;
        LookAgain retry;
        quint64 serial; // tells a late answer for a view since replaced at the same address
        bool stale = false;
        bool looking = false;
        bool again = false; // a download landed while the cache was being looked at
    };

    void noticed()
    {
        if (m_queued)
            return;
        m_queued = true;
        MainQueue::async([this] {
            // Reset before the loop, so a notice arriving from now on queues another round.
            m_queued = false;
            // keys returns a copy. retry may erase entries, which would upset a loop running over
            // the hash itself.
            for (const QObject* view : m_entries.keys())
                retry(view);
        });
    }

    // Makes one attempt for a view, or notes why not: a dead view loses its entry, a hidden one is
    // marked for its next Show, and one with a read under way asks for a repeat.
    void retry(const QObject* key)
    {
        const auto it = m_entries.find(key);
        if (it == m_entries.end())
            return;
        if (!it->view) {
            m_entries.erase(it);
            return;
        }
        // isVisible is also false when a parent is hidden, as in a background tab.
        if (!it->view->isVisible()) {
            it->stale = true;
            return;
        }
        if (it->looking) {
            // The read under way may have come before this file: one more follows it.
            it->again = true;
            return;
        }
        it->looking = true;
        // Kept by value, since the entry may be replaced or erased before the answer comes.
        const quint64 serial = it->serial;
        // A copy: the answer may come at once and drop the entry that holds it.
        const LookAgain look = it->retry;
        look([this, key, serial](bool done) { answered(key, serial, done); });
    }

    // Closes one attempt. If the view was added as 7 and again as 8 before the answer, the answer
    // for 7 is ignored and leaves the flags of 8 untouched.
    void answered(const QObject* key, quint64 serial, bool done)
    {
        const auto it = m_entries.find(key);
        if (it == m_entries.end() || it->serial != serial)
            return;
        it->looking = false;
        // done means finished with, which covers a picture shown and an address no longer wanted;
        // both end the entry.
        if (done || !it->view) {
            if (it->view)
                it->view->removeEventFilter(this);
            m_entries.erase(it);
            return;
        }
        // Stays last: retry may erase the entry and make the iterator invalid.
        if (std::exchange(it->again, false))
            retry(key);
    }

    QHash<const QObject*, Entry> m_entries;
    quint64 m_serial = 0;
    bool m_observing = false;
    bool m_queued = false;
};

} // namespace

// May call show twice, first with the placeholder and later with the picture, so show has to cope
// with being replaced. The second argument of show names what is on display: the placeholder's
// name or the address.
void fetchRemoteImage(QWidget* owner, const QString& url, const QString& placeholder, bool checkIsGif, bool cache,
                      bool notifyReloadList, const QString& sessionId, unsigned type,
                      const std::function<bool()>& stillWanted, const std::function<void(const QImage&, const QString&)>& show)
{
    RemoteImageSources& sources = RemoteImageSources::instance();
    if (url.isEmpty()) {
        show(sources.named(placeholder), placeholder);
        return;
    }
    // A picture in memory is shown directly, without a flash of the placeholder.
    if (const QImage held = sources.fromMemory(url); !held.isNull()) {
        show(held, url);
        return;
    }
    // The view must not wait for the disk: the placeholder shows until the cache answers.
    show(sources.named(placeholder), placeholder);
    QPointer<QWidget> guard(owner);
    // The guard is tested first because stillWanted reaches into the view, which may be gone by
    // then. Every later step asks this before it calls show.
    const auto wanted = [guard, stillWanted] { return guard && stillWanted(); };
    // One more cache look, used right after a failed download and kept by MissingPictures for
    // later. It captures by value and so can outlive this call.
    const LookAgain lookAgain = [=](const std::function<void(bool)>& done) {
        if (!wanted()) {
            // True although nothing was shown: a view that wants another address must not go on
            // waiting for this one.
            done(true);
            return;
        }
        RemoteImageSources::instance().fromCacheAsync(url, checkIsGif, false, sessionId, type, [=](const QImage& again) {
            // Asked again, since the view may have changed its address while the disk was read.
            if (!wanted()) {
                done(true);
                return;
            }
            if (!again.isNull())
                show(again, url);
            done(!again.isNull());
        });
    };
    // Copies all it needs; the reference parameters of this function are gone when the answer
    // comes.
    sources.fromCacheAsync(url, checkIsGif, cache, sessionId, type, [=](const QImage& cached) {
        // An owner reused for another address meanwhile keeps that one.
        if (!wanted())
            return;
        if (!cached.isNull()) {
            show(cached, url);
            return;
        }
        // An application image's name (what service accounts and groups without a picture
        // carry) is no address: the placeholder shows it, and the network cannot fetch it.
        ImageDownloader* downloader = RemoteImageSources::instance().downloader();
        if (!downloader || QUrl(url).scheme().isEmpty())
            return;
        downloader->loadFileWithURL(url, cache, checkIsGif, notifyReloadList, sessionId, type,
                                    [=](const QString&, const QImage& image, const QString&) {
                                        if (!wanted())
                                            return;
                                        // A null image here means the download brought no picture
                                        // to show, and the cache gets a last look.
                                        if (!image.isNull()) {
                                            show(image, url);
                                            return;
                                        }
                                        // The file may have landed all the same (the downloader
                                        // answers with its path only).
                                        lookAgain([=](bool done) {
                                            // The registered view takes the same lookAgain along,
                                            // so later tries keep this address and this wanted
                                            // test.
                                            if (!done && guard)
                                                MissingPictures::instance().add(guard, lookAgain);
                                        });
                                    });
    });
}

void RemoteImageView::setImageWithURL(const QString& url, const QString& placeholder, bool checkIsGif, bool cache,
                                      bool notifyReloadList, const QString& sessionId, unsigned type)
{
    // Set before the fetch, whose test compares against it. When a row goes from address A to B,
    // the late answer for A finds B here and is dropped.
    m_pendingUrl = url;
    fetchRemoteImage(this, url, placeholder, checkIsGif, cache, notifyReloadList, sessionId, type,
                     [this, url] { return m_pendingUrl == url; },
                     [this](const QImage& image, const QString& name) { showImage(image, name); });
}

static QString avatarThumb(const QString& url)
{
    return url.isEmpty() ? QString()
                         : UtilTools::imageUrlStrForThumb(url, QString(), RemoteImageView::kAvatarThumb, RemoteImageView::kAvatarThumb);
}

// True for an empty or stock avatar when there is a name: "man.jpg" with "Ann" gives an initial,
// "man.jpg" without a name does not.
static bool showsInitial(const MTUserEntity& user)
{
    return (user.avatar().isEmpty() || user.avatar().endsWith(QStringLiteral("man.jpg"))) && !user.realName().isEmpty();
}

void RemoteImageView::profileImageWithUser(const MTUserEntity& user, const QString& placeholder, QWidget* textField)
{
    if (showsInitial(user)) {
        // The field is optional. It is only shown or hidden here; its text is the caller's to set.
        if (textField)
            textField->show();
        setBackgroundColorWithType(UtilTools::getprofileTypeWithName(user.realName(), user.simpPy()));
        return;
    }
    if (textField)
        textField->hide();
    loadAvatarThumb(user.avatar(), placeholder);
}

RemoteImageButton::RemoteImageButton(QWidget* parent)
    : QPushButton(parent)
{
    setFlat(true);
}

void RemoteImageButton::showImage(const QImage& image, const QString& name)
{
    m_shown = image;
    m_shownName = name;
    // The button carries the picture as its icon, so text set with setTitle exists beside it and
    // has to be cleared separately.
    setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
}

void RemoteImageButton::setImageWithURL(const QString& url, const QString& placeholder, bool cache, bool notifyReloadList,
                                        const QString& sessionId, unsigned type)
{
    m_pendingUrl = url;
    // Buttons always pass false for checkIsGif; labels leave that to the caller.
    fetchRemoteImage(this, url, placeholder, false, cache, notifyReloadList, sessionId, type,
                     [this, url] { return m_pendingUrl == url; },
                     [this](const QImage& image, const QString& name) { showImage(image, name); });
}

void RemoteImageButton::setBackgroundColorWithType(int type)
{
    // Six backgrounds exist, 0 to 5: type 3 shows "CommonDefaultAvatorColor3", while -1 or 6
    // leaves the button as it is.
    if (type < 0 || type > 5)
        return;
    const QString name = QStringLiteral("CommonDefaultAvatorColor%1").arg(type);
    showImage(RemoteImageSources::instance().named(name), name);
}

void RemoteImageButton::setTitle(const QString& title, const QColor& colour)
{
    // Qt reads an ampersand in button text as a shortcut mark, hence the detour for text that
    // comes from people's names.
    setText(peertext::mnemonicSafe(title));
    QPalette palette = this->palette();
    palette.setColor(QPalette::ButtonText, colour);
    setPalette(palette);
}

void RemoteImageButton::profileImageWithUser(const MTUserEntity& user, const QString& placeholder)
{
    if (showsInitial(user)) {
        setTitle(StringAddition::profileName(user.realName()), Qt::white);
        setBackgroundColorWithType(UtilTools::getprofileTypeWithName(user.realName(), user.simpPy()));
        return;
    }
    // Removes the initial of an earlier user, which would otherwise stay next to the photo.
    setText(QString());
    setImageWithURL(avatarThumb(user.avatar()), placeholder, true, true, QString(), RemoteImageView::kAvatarCache);
}

void RemoteImageView::setBackgroundColorWithType(int type)
{
    // Out-of-range types return before showNamed, so the current picture and the wanted address
    // both stay.
    if (type < 0 || type > 5)
        return;
    showNamed(QStringLiteral("CommonDefaultAvatorColor%1").arg(type));
}

// The common way in for the avatar views here: it turns the address into its thumbnail, so memory,
// disk and network are all asked under the same key. An empty address comes out as the
// placeholder.
void RemoteImageView::loadAvatarThumb(const QString& url, const QString& placeholder)
{
    setImageWithURL(avatarThumb(url), placeholder, true, true, true, QString(), kAvatarCache);
}

// Session types other than 1 and 2 load nothing; the view keeps what clearProfileContent left.
void AvatorImageView::setSession(const MTSessionEntity& session)
{
    clearProfileContent();
    if (session.sessionType() == 1)
        loadUserAvator(session);
    else if (session.sessionType() == 2)
        loadGroupAvator(session);
}

void AvatorImageView::loadUserAvator(const MTSessionEntity& session)
{
    clearProfileContent();
    // Service accounts carry the name of an application image as their avatar.
    loadAvatarThumb(session.avatar(), session.avatar());
}

void AvatorImageView::loadGroupAvator(const MTSessionEntity& session)
{
    clearProfileContent();
    loadAvatarThumb(session.avatar(), QStringLiteral("group44"));
}

void AvatorImageView::setUser(const MTUserEntity& user)
{
    clearProfileContent();
    // This placeholder applies only to a non-empty avatar: a user of cType 1 without one shows
    // "commonIconHead44", not "Chat_FileHelper_icon".
    const QString placeholder = user.cType() == 1 ? QStringLiteral("Chat_FileHelper_icon") : QStringLiteral("commonIconHead44");
    if (user.avatar().isEmpty())
        showNamed(QStringLiteral("commonIconHead44"));
    else
        loadAvatarThumb(user.avatar(), placeholder);
}

void AvatorImageView::setGroup(const MTGroupEntity& group)
{
    clearProfileContent();
    if (group.avatarUrl().isEmpty())
        showNamed(QStringLiteral("group44"));
    else
        loadAvatarThumb(group.avatarUrl(), QStringLiteral("group44"));
}

VLDefaultAvatorImageView::VLDefaultAvatorImageView(QWidget* parent)
    : AvatorImageView(parent)
    , m_nameLabel(new QLabel(this))
{
    m_nameLabel->setObjectName(QStringLiteral("defaultNameLabel"));
    QFont font = m_nameLabel->font();
    font.setPixelSize(14);
    m_nameLabel->setFont(font);
    m_nameLabel->setAlignment(Qt::AlignCenter);
    // The transparent background lets the coloured picture of the parent label show around the
    // initial.
    m_nameLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_nameLabel->hide();
}

// Drops initial and picture together, so a reused view does not show the last person's. The
// capital C makes this a different method from clearProfileContent.
void VLDefaultAvatorImageView::ClearProfileContent()
{
    m_nameLabel->hide();
    m_nameLabel->clear();
    showImage(QImage(), QString());
}

// Shows either the photo route or the initial, never both, and hides the label in the first case
// so that no old initial lies over the photo.
void VLDefaultAvatorImageView::profileImageWithURLString(const QString& url, const QString& userName,
                                                         const QString& userPinyin, const QString& placeholder)
{
    const bool noPhoto = url.isEmpty() || isStockPhoto(url);
    // Comes down to a real photo or no name. "man.jpg" with "Ann" fails it and gets the initial;
    // "man.jpg" without a name loads that picture; no address and no name gives the placeholder.
    if (!noPhoto || (isStockPhoto(url) && userName.isEmpty()) || (url.isEmpty() && userName.isEmpty())) {
        m_nameLabel->hide();
        m_nameLabel->clear();
        loadAvatarThumb(url, placeholder);
        return;
    }
    peertext::setLabel(m_nameLabel, StringAddition::profileName(userName));
    m_nameLabel->show();
    setBackgroundColorWithType(UtilTools::getprofileTypeWithName(userName, userPinyin));
    // The label must take its new text's size before it can be centred. In a 60 by 60 view a label
    // of 20 by 24 lands at (20, 18). A later resize or font change does not move it.
    m_nameLabel->adjustSize();
    int y = (height() - m_nameLabel->height()) / 2;
    // In a 30 pixel view a label 17 high would sit at 6 and goes to 7. A font set in points
    // reports a pixel size of -1 and is not shifted.
    if (height() == 30 && m_nameLabel->font().pixelSize() == 14)
        y += 1;
    m_nameLabel->move((width() - m_nameLabel->width()) / 2, y);
}

void VLDefaultAvatorImageView::loadUserAvator(const MTSessionEntity& session)
{
    ClearProfileContent();
    const QString id = session.sessionID();
    bool ok = false;
    const qint64 peer = session.originID().toLongLong(&ok);
    // An ordinary user needs an origin id that parses as a number of at least 1000, and a session
    // id other than these two. "abc" or 999 falls through to the base class, which uses the
    // session's own avatar.
    if (session.sessionType() == 1 && id != QStringLiteral("13373155") && id != QStringLiteral("11209281") && ok && peer >= 1000) {
        if (const MTUserEntityPtr user = ModelServices::users().getLocalAllUserByOriginID(session.originID())) {
            profileImageWithURLString(user->avatar(), user->realName(), user->simpPy(), QStringLiteral("commonIconHead44"));
            return;
        }
        // An ordinary user not known locally: empty address and name lead straight to the
        // placeholder, without cache or network.
        profileImageWithURLString(QString(), QString(), QString(), QStringLiteral("commonIconHead44"));
        return;
    }
    AvatorImageView::loadUserAvator(session);
}

void VLDefaultAvatorImageView::setUser(const MTUserEntity& user)
{
    ClearProfileContent();
    // The base class shows a picture in every case, so these users never get an initial.
    if (user.cType() == 1) {
        AvatorImageView::setUser(user);
        return;
    }
    profileImageWithURLString(user.avatar(), user.realName(), user.simpPy(), QStringLiteral("commonIconHead44"));
}

} // namespace velune

namespace velune {

namespace {
// A loader set from outside, not owned here; null selects the built-in one.
PexoImageLoader* g_loader = nullptr;
}

PexoImageLoader& PexoImageLoader::instance()
{
    static PexoImageLoader defaults;
    return g_loader ? *g_loader : defaults;
}

void PexoImageLoader::setInstance(PexoImageLoader* loader)
{
    // Views already connected stay with the former loader until their next setImageURL.
    g_loader = loader;
}

// Reads the cache in the caller's thread and starts no download; a null image means the picture is
// not at hand.
QImage PexoImageLoader::imageForURL(const QUrl& url)
{
    return MTImageCache::shareInstance().imageFromCacheWithKey(url.toString());
}

PexoImageView::PexoImageView(QWidget* parent)
    : RemoteImageView(parent)
{
}

PexoImageView::~PexoImageView()
{
    // Cut here, while the members the handlers use still exist; Qt's own disconnection comes
    // later, in the QObject destructor.
    QObject::disconnect(m_loaded);
    QObject::disconnect(m_failed);
}

void PexoImageView::loadImageWithURL(const QUrl& url, const QString& placeholder)
{
    if (url.toString().isEmpty()) {
        showNamed(placeholder);
        return;
    }
    // Stored first, because setImageURL takes the placeholder from this member.
    m_placeholder = placeholder;
    setImageURL(url);
}

// Order matters: the old connections go, the new address is stored, and the new connections stand
// before the loader is asked, so a signal sent during that call is not missed.
void PexoImageView::setImageURL(const QUrl& url)
{
    QObject::disconnect(m_loaded);
    QObject::disconnect(m_failed);
    m_imageURL = url;
    if (url.isEmpty()) {
        showNamed(m_placeholder);
        return;
    }
    PexoImageLoader& loader = PexoImageLoader::instance();
    m_loaded = QObject::connect(&loader, &PexoImageLoader::loaded, this, [this](const QUrl& done, const QImage& image) {
        // The loader is shared and reports every address to every connected view, so each one
        // picks out its own.
        if (done != m_imageURL)
            return;
        showImage(image, done.toString());
        update();
        if (m_delegate)
            m_delegate->imageViewLoadedImage(this);
    });
    m_failed = QObject::connect(&loader, &PexoImageLoader::failed, this, [this](const QUrl& done, const QString& error) {
        // A failure leaves the placeholder on show and only informs the delegate.
        if (done == m_imageURL && m_delegate)
            m_delegate->imageViewFailedToLoadImage(this, error);
    });
    const QImage atHand = loader.imageForURL(url);
    if (atHand.isNull()) {
        showNamed(m_placeholder);
        return;
    }
    showImage(atHand, url.toString());
    // With the picture at hand the delegate hears of it before this call returns, so it has to be
    // set beforehand.
    if (m_delegate)
        m_delegate->imageViewLoadedImage(this);
}

} // namespace velune
