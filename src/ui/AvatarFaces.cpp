/*
 * Works out which picture and initial a drawn row shows, and paints them. face calls image, which
 * answers at once with a held picture or a placeholder and starts a cache read when needed;
 * readFromCache takes the result and turns to the downloader on a miss; a picture from either ends
 * in arrived, which tells the owner. The thumbnail address is the key of all the bookkeeping:
 * found, looked up, in flight, asked. A notice that an image landed elsewhere reopens the missing
 * addresses, and the next paint looks them up again.
 */
#include "ui/AvatarFaces.h"

#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/cloud/CloudTools.h"
#include "core/util/StringAddition.h"
#include "core/util/UtilToolsText.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "ui/AvatarViews.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

namespace velune {

namespace {

// A suffix test: an address ending in "woman.jpg" matches as well.
bool isStockPhoto(const QString& url) { return url.endsWith(QStringLiteral("man.jpg")); }

// An empty address stays empty, which image answers with the placeholder and no look-up.
QString thumbOf(const QString& url)
{
    return url.isEmpty() ? QString()
                         : UtilTools::imageUrlStrForThumb(url, QString(), RemoteImageView::kAvatarThumb,
                                                          RemoteImageView::kAvatarThumb);
}

} // namespace

AvatarFaces::AvatarFaces(QWidget* view, std::function<void(const QString& key)> arrived)
    : QObject(view), m_view(view), m_arrived(std::move(arrived))
{
    view->installEventFilter(this);
    // The observer holds a plain this, so the destructor has to remove it.
    NotificationCenter::defaultCenter().addObserver(this, kImageLandedNotice, [this](const Notification&) { noticed(); });
}

AvatarFaces::~AvatarFaces() { NotificationCenter::defaultCenter().removeObserver(this); }

void AvatarFaces::noticed()
{
    if (!m_view)
        return;
    if (!m_view->isVisible()) {
        m_staleWhileHidden = true;
        return;
    }
    // Ten notices in one turn queue a single recheck.
    if (m_recheckQueued)
        return;
    m_recheckQueued = true;
    MainQueue::async([self = QPointer<AvatarFaces>(this)] {
        if (!self)
            return;
        // Cleared before the recheck, so a notice that follows can queue the next one.
        self->m_recheckQueued = false;
        // The view draws again only if an avatar on show lacks its picture with no download of
        // its own on the way; the tiles drawn then look in the cache.
        if (self->recheckMissing() && self->m_view)
            self->m_view->update();
    });
}

bool AvatarFaces::eventFilter(QObject* watched, QEvent* event)
{
    // The exchange stands last so that the flag is cleared on a Show event alone. Qt marks a
    // widget visible before sending that event, so noticed gets past its hidden test.
    if (watched == m_view && event->type() == QEvent::Show && std::exchange(m_staleWhileHidden, false))
        noticed();
    return QObject::eventFilter(watched, event);
}

// Chooses between photo, placeholder and initial. A user of cType 1 never gets an initial,
// whatever the name.
AvatarFaces::Face AvatarFaces::face(const MTUserEntity& user)
{
    RemoteImageSources& sources = RemoteImageSources::instance();
    const QString url = user.avatar();
    if (user.cType() == 1) {
        if (url.isEmpty())
            return {sources.named(QStringLiteral("commonIconHead44")), QString(), QString()};
        const QString key = thumbOf(url);
        return {image(key, QStringLiteral("Chat_FileHelper_icon")), QString(), key};
    }
    const QString name = user.realName();
    const bool noPhoto = url.isEmpty() || isStockPhoto(url);
    // A real photo is loaded under its thumbnail key. "man.jpg" with the name "Ann" goes on to the
    // initial, while without a name the stock picture itself is loaded. Neither address nor name
    // gives an empty key and the placeholder.
    if (!noPhoto || name.isEmpty()) {
        const QString key = thumbOf(url);
        return {image(key, QStringLiteral("commonIconHead44")), QString(), key};
    }
    // No photo: the initial of the name on its colour.
    const int colour = UtilTools::getprofileTypeWithName(name, user.simpPy());
    // A colour outside 0 to 5 leaves the image null, and paint then draws the initial without a
    // disc behind it.
    const QImage behind = colour >= 0 && colour <= 5 ? sources.named(QStringLiteral("CommonDefaultAvatorColor%1").arg(colour))
                                                     : QImage();
    return {behind, StringAddition::profileName(name), QString()};
}

AvatarFaces::Face AvatarFaces::face(const MTGroupEntity& group)
{
    const QString key = thumbOf(group.avatarUrl());
    return {image(key, QStringLiteral("group44")), QString(), key};
}

QImage AvatarFaces::image(const QString& key, const QString& placeholder)
{
    if (const auto it = m_found.constFind(key); it != m_found.cend())
        return *it;
    RemoteImageSources& sources = RemoteImageSources::instance();
    // An address already looked up gets the placeholder without another look, in memory or on
    // disk, until recheckMissing or a failed download takes it out of m_looked.
    if (key.isEmpty() || m_looked.contains(key))
        return sources.named(placeholder);
    if (const QImage held = sources.fromMemory(key); !held.isNull()) {
        m_found.insert(key, held);
        return held;
    }
    // Both marks are set before the call, so even an immediate answer finds the address in flight.
    m_looked.insert(key);
    m_inFlight.insert(key);
    ++m_lookups;
    // A paint must not wait for the disk: the placeholder shows until the cache answers.
    sources.fromCacheAsync(key, true, true, QString(), RemoteImageView::kAvatarCache,
                           [self = QPointer<AvatarFaces>(this), key](const QImage& cached) {
                               if (self)
                                   self->readFromCache(key, cached);
                           });
    return sources.named(placeholder);
}

void AvatarFaces::readFromCache(const QString& key, const QImage& cached)
{
    if (!cached.isNull()) {
        arrived(key, cached);
        return;
    }
    // An application image's name (what service accounts carry) is no address to fetch.
    ImageDownloader* downloader = RemoteImageSources::instance().downloader();
    // Giving up clears the in-flight mark but leaves the address in m_looked: repaints do not read
    // the disk again, yet recheckMissing can now pick it up.
    if (!downloader || m_asked.contains(key) || QUrl(key).scheme().isEmpty()) {
        m_inFlight.remove(key);
        return;
    }
    // Nothing takes an address out of m_asked, which is what limits the network to one request per
    // address.
    m_asked.insert(key);
    downloader->loadFileWithURL(key, true, true, true, QString(), RemoteImageView::kAvatarCache,
                                [self = QPointer<AvatarFaces>(this), key](const QString&, const QImage& got, const QString&) {
                                    if (self)
                                        self->arrived(key, got);
                                });
}

void AvatarFaces::arrived(const QString& key, const QImage& got)
{
    m_inFlight.remove(key);
    if (!got.isNull())
        m_found.insert(key, got);
    else
        m_looked.remove(key); // the file may be in the cache all the same
    // The owner is told of failures too. Its repaint then looks in the cache once more, while
    // m_asked prevents a second download.
    if (m_arrived)
        m_arrived(key);
}

bool AvatarFaces::recheckMissing()
{
    const qsizetype before = m_looked.size();
    // Keeps addresses that are found or in flight and drops the rest. With a found, b in flight
    // and c missing, only c goes, the size falls from 3 to 2 and the answer is true.
    for (auto it = m_looked.begin(); it != m_looked.end();)
        it = m_found.contains(*it) || m_inFlight.contains(*it) ? std::next(it) : m_looked.erase(it);
    return m_looked.size() != before;
}

void AvatarFaces::repaintRows(QAbstractItemView* view, const QSet<int>& rows)
{
    if (!view || !view->isVisible() || !view->model())
        return;
    const QAbstractItemModel* model = view->model();
    const QRect shown = view->viewport()->rect();
    for (const int row : rows) {
        // Row numbers may be older than the model; those past its end are skipped.
        if (row < 0 || row >= model->rowCount())
            continue;
        for (int column = 0; column < model->columnCount(); ++column)
            if (const QRect rect = view->visualRect(model->index(row, column)); rect.intersects(shown))
                view->viewport()->update(rect);
    }
}

void AvatarFaces::paint(QPainter* painter, const QRect& circle, const Face& face, const QFont& base)
{
    QPainterPath clip;
    clip.addEllipse(QRectF(circle));
    painter->setClipPath(clip);
    if (!face.image.isNull())
        painter->drawImage(circle, face.image);
    // This switches off any clip the caller had set as well. The font and pen set below also stay
    // on the painter.
    painter->setClipping(false);
    if (!face.initial.isEmpty()) {
        QFont initial = base;
        initial.setPixelSize(14);
        painter->setFont(initial);
        painter->setPen(Qt::white);
        painter->drawText(circle, Qt::AlignCenter, face.initial);
    }
}

} // namespace velune
