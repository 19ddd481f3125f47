/*
 * Puts the message send manager behind the sender interface that SessionServices hands out. Calls
 * are forwarded to one manager, with rich text and reply maps converted on the way in. On the way
 * back the manager's detailed errors are narrowed to what the interface's callbacks take.
 * install() has to run before SessionServices can offer this sender. The object keeps no state of
 * its own beyond the manager pointer.
 */
#include "sessions/GKMessageSendManagerService.h"

#include "sessions/GKMessageSendManager.h"

#include <QJsonObject>

namespace velune {

namespace {

// The error's source is dropped: an upload failure with HTTP status 404 arrives as an ImError with
// code 404, so the receiver cannot tell it from an IM code. The wrapper itself is never empty,
// which is why the emptiness test sits inside it.
MessageSendFailure toImFailure(MessageSendService::Failure failure)
{
    return [failure](const MTMessageEntityPtr& message, const MessageSendError& error) {
        if (failure)
            failure(message, ImError{error.description, error.code, error.userInfo});
    };
}

} // namespace

GKMessageSendManagerService::GKMessageSendManagerService(GKMessageSendManager* manager)
    : m_manager(manager)
{
}

// The static object is built on the first call and lives until the program ends, so the registered
// pointer stays valid. Calling again registers the same object.
void GKMessageSendManagerService::install()
{
    static GKMessageSendManagerService service;
    SessionServices::setSender(&service);
}

// Resolved on each call and not in the constructor, so a service built without a manager does not
// create the shared one until it is first used.
GKMessageSendManager& GKMessageSendManagerService::manager() const
{
    return m_manager ? *m_manager : GKMessageSendManager::instance();
}

MTMessageEntityPtr GKMessageSendManagerService::sendMessage(const RichText& content, const MTSessionEntityPtr& session,
                                                            const QVariantMap& atUserDic, const QVariantMap& replyDic,
                                                            Success success, Failure failure)
{
    // An empty map means no reply and must become nullopt; an empty JSON object would reach the
    // manager as a reply that is present.
    std::optional<QJsonObject> reply;
    if (!replyDic.isEmpty())
        reply = QJsonObject::fromVariantMap(replyDic);
    return manager().sendMessage(MessageInput::fromRichText(content), session, atUserDic, reply, std::move(success),
                                 toImFailure(std::move(failure)));
}

MTMessageEntityPtr GKMessageSendManagerService::sendOneImageMessageByPath(const QString& path,
                                                                          const MTSessionEntityPtr& session,
                                                                          Success success, Failure failure)
{
    return manager().sendOneImageMessageByPath(path, session, std::move(success), toImFailure(std::move(failure)));
}

MTMessageEntityPtr GKMessageSendManagerService::sendByMsgEntity(const MTMessageEntityPtr& message,
                                                                const MTSessionEntityPtr& session, Success success,
                                                                Failure failure)
{
    return manager().sendByMsgEntity(message, session, std::move(success), toImFailure(std::move(failure)));
}

void GKMessageSendManagerService::p_sendNoticeExtendMessageWithSessionID(
    const QString& sessionId, bool isTop, std::function<void(const QVariantMap&)> success,
    std::function<void()> failure)
{
    // The error details are dropped. While the user is offline the manager discards the command,
    // so neither callback runs and a caller must not wait for one.
    manager().p_sendNoticeExtendMessageWithSessionID(sessionId, isTop, std::move(success),
                                                     [failure](const ImError&) {
                                                         if (failure)
                                                             failure();
                                                     });
}

void GKMessageSendManagerService::p_sendGroupShieldWithSessionID(const QString& sessionId, bool isShield,
                                                                 std::function<void(bool)> completion)
{
    // A refusal by the server and a failed request both arrive as false. Unlike pinning, this
    // request is also sent while the user is not online.
    manager().p_sendGroupShieldWithSessionID(sessionId, isShield,
                                             [completion](bool ok, const std::optional<ImError>&) {
                                                 if (completion)
                                                     completion(ok);
                                             });
}

} // namespace velune
