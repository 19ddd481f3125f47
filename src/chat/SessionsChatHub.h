#pragma once

#include "chat/ChatServices.h"

namespace velune {

// The chat pane's hub over the sessions subsystem's message module: last ids, the input
// history (kept there as core's attributed text) and the text road of sending.
class SessionsChatHub : public ChatMessageHub {
public:
    quint64 getLastMessageIDForSessionID(const QString& sessionId) const override;
    std::optional<QTextDocumentFragment> getInputHistoryForSessionID(const QString& sessionId,
                                                                     quint64 index) const override;
    void addInputHistory(const QTextDocumentFragment& content, const QString& sessionId) override;
    MTMessageEntityPtr sendMessage(const OutgoingText& content, const QString& sessionId, const QVariantMap& atUserDic,
                                   const QVariantMap& replyDic, SendCompletion completion) override;
    MTMessageEntityPtr sendOneImageMessageByPath(const QString& path, const QString& sessionId,
                                                 SendCompletion completion) override;
    MTMessageEntityPtr sendCollectedEmotion(const QString& address, const QString& imagePath,
                                            const QString& sessionId, SendCompletion completion) override;
    void loadMessageForMessageID(quint64 messageId, const QString& sessionId, MessageFound found) override;
    MTMessageEntityPtr sendByMsgEntity(const MTMessageEntityPtr& message, const QString& sessionId,
                                       SendCompletion completion) override;
    void getOfflineCancelMessage(const QString& sessionId) override;
};

} // namespace velune
