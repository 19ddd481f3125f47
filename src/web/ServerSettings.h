#pragma once

#include <QString>

namespace velune {

// The back end's three process-wide settings for the signed-in user, written by the main
// window's settings fetch. They belong to one user: the logout clean-up calls reset() so the
// next user runs on the defaults until their own fetch answers.
class ServerSettings {
public:
    // "-1" until fetched; "1" or "3" switch on the encryption of uploaded files. Kept in
    // step with the cloud helpers' switch.
    static QString serverFileEncryptSwitch();
    static void setServerFileEncryptSwitch(const QString& value);
    // Seconds within which a group manager may recall a message; 60 until fetched.
    static qint64 managerRecallTimeLimit();
    static void setManagerRecallTimeLimit(qint64 seconds);
    // The most members of a group; 500 until fetched.
    static qint64 groupMemberLimit();
    static void setGroupMemberLimit(qint64 members);

    static void reset();
};

} // namespace velune
