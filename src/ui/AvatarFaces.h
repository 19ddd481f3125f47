#pragma once

#include "model/ModelServices.h"

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractItemView;
class QFont;
class QPainter;
class QRect;

namespace velune {

// Avatars for lists that a delegate draws, so that no widget is made per row: what a user's
// avatar shows, by the same rules as VLDefaultAvatorImageView. An address is looked up in the
// cache, off the main thread, when a row first draws it (the placeholder shows meanwhile), and
// asked of the network at most once when the cache lacks it; either arrival is
// reported by address, so the owner repaints only the rows that show it. The client's notice
// that an avatar arrived elsewhere costs one look at the missing avatars on show, once for a
// burst, and nothing while the view is hidden (it catches up when shown). Main thread; lives
// as long as the view.
class AvatarFaces : public QObject {
public:
    struct Face {
        QImage image;     // the photo, the colour behind an initial, or a placeholder
        QString initial;  // drawn over the colour; empty for a photo
        QString key;      // the address the photo comes from; empty when none is awaited
    };

    AvatarFaces(QWidget* view, std::function<void(const QString& key)> arrived);
    ~AvatarFaces() override;

    Face face(const MTUserEntity& user);
    Face face(const MTGroupEntity& group);
    // Draws a face in the circle: the photo clipped round, the initial over it.
    static void paint(QPainter* painter, const QRect& circle, const Face& face, const QFont& base);
    // Repaints these rows of a shown view whose avatar arrived, and nothing else: a picture is
    // no data of the model, and a list view lays every row out again on a data change. The
    // view paints once for all the rows asked in a turn.
    static void repaintRows(QAbstractItemView* view, const QSet<int>& rows);
    // An avatar arrived somewhere in the client: the addresses still missing and not on their
    // way are looked up in the cache again when next drawn. True when there are such.
    bool recheckMissing();
    // Cache look-ups asked so far.
    int lookups() const { return m_lookups; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QImage image(const QString& key, const QString& placeholder);
    void readFromCache(const QString& key, const QImage& cached);
    void arrived(const QString& key, const QImage& image);
    void noticed();

    QPointer<QWidget> m_view;
    std::function<void(const QString&)> m_arrived;
    bool m_recheckQueued = false;
    bool m_staleWhileHidden = false;
    QHash<QString, QImage> m_found;
    QSet<QString> m_looked;   // looked up in the cache since the last recheck
    QSet<QString> m_inFlight; // read from the cache or asked of the network, no answer yet
    QSet<QString> m_asked;    // asked of the network once
    int m_lookups = 0;
};

} // namespace velune
