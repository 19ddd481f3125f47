#pragma once

#include "model/ModelServices.h"

namespace velune {

// What the message model asks of the running client: emotion images for the chat page, the
// video cache, thumbnail downloads, the account type and the unpacked page set.
class ClientChatResources : public ChatResources {
public:
    static void install();

    QString getSandboxPathByText(const QString& emotionName) const override;
    QString videoPathWithKey(const QString& key, const QString& sessionId) const override;
    void loadImageWithURL(const QString& url, const QString& sessionId, int type) override;
    QString cUserType() const override;
    QString htmlPrePath() const override;
};

} // namespace velune
