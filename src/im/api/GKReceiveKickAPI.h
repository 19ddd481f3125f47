#pragma once

#include "im/GKSuperAPI.h"

namespace velune {

// The server's notice that this account logged in elsewhere. Result: the kick reason when it
// concerns the logged-in user, 100 for another user.
class GKReceiveKickAPI : public GKUnrequestSuperAPI {
public:
    static constexpr int kOtherUser = 100;

    int responseServiceID() const override { return 1; }
    int responseCommandID() const override { return 263; }
    QVariant unrequestAnalysis(const QByteArray& body) override;

    // Registers the one kick push of the process, turning its reasons into user states.
    static void registerForClientState();
};

} // namespace velune
