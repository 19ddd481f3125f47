/*
 * Answers the message model's requests by passing them to the client's singletons and settings.
 * install() registers one shared object with ModelServices; the other methods keep no state and
 * look their source up on each call.
 */
#include "chat/ClientChatResources.h"

#include "chat/emotion/EmotionManager.h"
#include "chat/image/MTImageDownload.h"
#include "core/defaults/UserDefaults.h"
#include "upload/MTVideoCache.h"
#include "web/UserData.h"

namespace velune {

void ClientChatResources::install()
{
    // A static local, so the address handed to setChat stays valid after this returns, and a
    // second call registers the same object again.
    static ClientChatResources resources;
    ModelServices::setChat(&resources);
}

QString ClientChatResources::getSandboxPathByText(const QString& emotionName) const
{
    return EmotionManager::instance().getSandboxPathByText(emotionName);
}

QString ClientChatResources::videoPathWithKey(const QString& key, const QString& sessionId) const
{
    return MTVideoCache::shareInstance().videoPathWithKey(key, sessionId);
}

void ClientChatResources::loadImageWithURL(const QString& url, const QString& sessionId, int type)
{
    // The completion does nothing, so the caller learns neither the image nor a failure from this
    // call.
    MTImageDownload::shareInstance().loadFileWithURL(url, nullptr, false, false, false, sessionId, unsigned(type),
                                                     [](const QString&, const QImage&, const auto&) {});
}

QString ClientChatResources::cUserType() const { return UserData::instance().cUserType; }

QString ClientChatResources::htmlPrePath() const
{
    return UserDefaults::standard().string(QStringLiteral("HtmlPrePath"));
}

} // namespace velune
