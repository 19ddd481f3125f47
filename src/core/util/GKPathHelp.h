#pragma once

#include <QString>

namespace velune {

// The fixed folders under the application folder. The per-user caches are named by the IM id
// the client state holds and give a null string while that id is empty or not a plain number.
class GKPathHelp {
public:
    static QString applicationSupportDirectory();
    // A file: the archive of the last login.
    static QString loginArchivedDataPath();
    static QString downLoadPath();

    // Each creates its folder when nothing is there yet.
    static QString imageCachePath();
    static QString avatarCachePath();
    static QString collectionCachePath();
    // 0 image cache, 1 avatars, 2 favourites; a null string for any other type.
    static QString cachePathByType(unsigned type);
    // Logs an error when the folder cannot be made; the path is returned all the same.
    static QString voiceCachePath();
};

} // namespace velune
