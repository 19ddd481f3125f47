#pragma once

#include "model/ModelServices.h"

#include <limits>
#include <memory>

namespace velune {

// The chat pane's model as the message view reads it: the session, the paging anchor (the
// next older page ends below it) and whether a page load is running.
class GKChattingViewModule {
public:
    // The anchor's value for "start from the newest message".
    static constexpr quint64 kNewestEnd = std::numeric_limits<quint64>::max();

    static std::shared_ptr<GKChattingViewModule> initWithSession(const MTSessionEntityPtr& session)
    {
        auto module = std::make_shared<GKChattingViewModule>();
        module->session = session;
        return module;
    }

    MTSessionEntityPtr session;
    quint64 firstMessageID = kNewestEnd;
    bool loadingHistoryMessage = false;
};

using GKChattingViewModulePtr = std::shared_ptr<GKChattingViewModule>;

} // namespace velune
