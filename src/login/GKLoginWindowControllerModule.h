#pragma once

#include <QString>
#include <QVariantMap>

namespace velune {

// The last-login archive the login and main windows start from: the account name of the last
// password login, the avatar of the last IM login and every account's avatar. No password is
// ever kept in it.
class GKLoginWindowControllerModule {
public:
    // From the archive when it exists and reads, else empty.
    GKLoginWindowControllerModule();

    QString name;
    QString avatar;
    QVariantMap avatarMap; // account name → avatar URL

    // Queues the archive's save (FileSaves: whole, off the calling thread; a failure is logged).
    void archive() const;
    static QString path();
};

} // namespace velune
