#pragma once

#include "model/ModelServices.h"

#include <limits>
#include <memory>

namespace velune {

// The paging state the message view keeps for its session: the session, the anchor (the next
// older page ends below it) and whether a page load is running. Its accessors match the chat
// pane's model, which takes its place once the pane hands its own over.
class VLChatWebModule {
public:
    explicit VLChatWebModule(const MTSessionEntityPtr& session) : m_session(session) {}
    static std::shared_ptr<VLChatWebModule> initWithSession(const MTSessionEntityPtr& session)
    {
        return std::make_shared<VLChatWebModule>(session);
    }

    const MTSessionEntityPtr& session() const { return m_session; }
    quint64 firstMessageID() const { return m_firstMessageID; }
    void setFirstMessageID(quint64 id) { m_firstMessageID = id; }
    bool loadingHistoryMessage() const { return m_loadingHistoryMessage; }
    void setLoadingHistoryMessage(bool loading) { m_loadingHistoryMessage = loading; }

private:
    MTSessionEntityPtr m_session;
    quint64 m_firstMessageID = std::numeric_limits<quint64>::max();
    bool m_loadingHistoryMessage = false;
};

using VLChatWebModulePtr = std::shared_ptr<VLChatWebModule>;

} // namespace velune
