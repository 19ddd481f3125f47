#include "chat/SessionsChatHub.h"

#include "chat/input/RichTextBridge.h"
#include "sessions/MTMessageModule.h"

namespace velune {

quint64 SessionsChatHub::getLastMessageIDForSessionID(const QString& sessionId) const
{
    return quint64(qMax<qint64>(0, MTMessageModule::shareInstance().getLastMessageIDForSessionID(sessionId)));
}

std::optional<QTextDocumentFragment> SessionsChatHub::getInputHistoryForSessionID(const QString& sessionId,
                                                                                  quint64 index) const
{
    const auto entry = MTMessageModule::shareInstance().getInputHistoryForSessionID(sessionId, index);
    if (!entry)
        return std::nullopt;
    return InputText::fromRichText(*entry);
}

void SessionsChatHub::addInputHistory(const QTextDocumentFragment& content, const QString& sessionId)
{
    MTMessageModule::shareInstance().addInputHistory(InputText::toRichText(content), sessionId);
}

MTMessageEntityPtr SessionsChatHub::sendMessage(const OutgoingText& content, const QString& sessionId,
                                                const QVariantMap& atUserDic, const QVariantMap& replyDic,
                                                SendCompletion completion)
{
    // The message text already holds emotion codes and markers around the local files, which
    // is the form the send manager reads its uploads from.
    return MTMessageModule::shareInstance().sendMessage(RichText(content.text), sessionId, atUserDic, replyDic,
                                                        std::move(completion));
}

} // namespace velune
