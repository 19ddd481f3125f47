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

    // Paths only, never a look at the disk: they are asked for while the chat page draws.
    static QString imageCachePath();
    static QString avatarCachePath();
    static QString collectionCachePath();
    // 0 image cache, 1 avatars, 2 favourites; a null string for any other type.
    static QString cachePathByType(unsigned type);
    // Makes the user's three cache folders where nothing is there yet. Blocks on the disk: off
    // the GUI thread (done on the looks' queue when the IM id is set).
    static void makeUserCacheFolders(const QString& userID);
    // Logs an error when the folder cannot be made; the path is returned all the same.
    static QString voiceCachePath();
};

} // namespace velune
