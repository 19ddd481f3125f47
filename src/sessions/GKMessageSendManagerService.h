#pragma once

#include "sessions/SessionServices.h"

namespace velune {

class GKMessageSendManager;

// The message hub's and the session module's sender, served by a send manager (the shared
// one unless told otherwise). install() puts it in place of the default sender, which sends
// nothing.
class GKMessageSendManagerService : public MessageSendService {
public:
    explicit GKMessageSendManagerService(GKMessageSendManager* manager = nullptr);

    // Installs one process-wide service over the shared manager.
    static void install();

    MTMessageEntityPtr sendMessage(const RichText& content, const MTSessionEntityPtr& session,
                                   const QVariantMap& atUserDic, const QVariantMap& replyDic, Success success,
                                   Failure failure) override;
    MTMessageEntityPtr sendOneImageMessageByPath(const QString& path, const MTSessionEntityPtr& session,
                                                 Success success, Failure failure) override;
    MTMessageEntityPtr sendByMsgEntity(const MTMessageEntityPtr& message, const MTSessionEntityPtr& session,
                                       Success success, Failure failure) override;
    void p_sendNoticeExtendMessageWithSessionID(const QString& sessionId, bool isTop,
                                                std::function<void(const QVariantMap& record)> success,
                                                std::function<void()> failure) override;
    void p_sendGroupShieldWithSessionID(const QString& sessionId, bool isShield,
                                        std::function<void(bool ok)> completion) override;

private:
    GKMessageSendManager& manager() const;
    GKMessageSendManager* m_manager;
};

} // namespace velune
