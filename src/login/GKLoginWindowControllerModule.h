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

    // Writes the archive atomically; false (and an error log line) when it could not.
    bool archive() const;
    static QString path();
};

} // namespace velune
