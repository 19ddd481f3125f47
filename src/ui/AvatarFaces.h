#pragma once

#include "model/ModelServices.h"

#include <QHash>
#include <QImage>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace velune {

// Avatars for lists that a delegate draws, so that no widget is made per row: what a user's
// avatar shows, by the same rules as VLDefaultAvatorImageView. An address is looked up in the
// cache when a row first draws it and asked of the network at most once; its arrival is
// reported by address, so the owner repaints only the rows that show it. Main thread.
class AvatarFaces {
public:
    struct Face {
        QImage image;     // the photo, the colour behind an initial, or a placeholder
        QString initial;  // drawn over the colour; empty for a photo
        QString key;      // the address the photo comes from; empty when none is awaited
    };

    explicit AvatarFaces(std::function<void(const QString& key)> arrived);
    ~AvatarFaces();
    AvatarFaces(const AvatarFaces&) = delete;
    AvatarFaces& operator=(const AvatarFaces&) = delete;

    Face face(const MTUserEntity& user);
    // An avatar arrived somewhere in the client: the addresses still missing and not on their
    // way are looked up in the cache again when next drawn. True when there are such.
    bool recheckMissing();
    // Cache look-ups made so far.
    int lookups() const { return m_lookups; }

private:
    QImage image(const QString& key, const QString& placeholder);
    void arrived(const QString& key, const QImage& image);

    std::function<void(const QString&)> m_arrived;
    QHash<QString, QImage> m_found;
    QSet<QString> m_looked;   // looked up in the cache since the last recheck
    QSet<QString> m_inFlight; // asked of the network, no answer yet
    QSet<QString> m_asked;    // asked of the network once
    int m_lookups = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune
