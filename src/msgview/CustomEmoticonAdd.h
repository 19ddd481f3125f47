#pragma once

#include "model/ModelServices.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace velune {

class VLChatWebController;

// Saving a picture of a chat message as one of the user's collected emoticons. Every limit is
// checked before anything goes out; the network steps and the tip are services so that the
// rules can run without a back end.
class CustomEmoticonAdd {
public:
    // Larger pictures are refused (the limit itself passes).
    static constexpr qint64 kMaxBytes = 2'000'000;

    struct Services {
        // The picture on the plain media host; no value when it is not there.
        std::function<void(const QString& url, std::function<void(std::optional<QByteArray>)> done)> fetchPlain;
        // Puts the local file into the plain bucket under the key; its URL, or no value.
        std::function<void(const QString& path, const QString& key, std::function<void(std::optional<QString>)> done)>
            uploadPlain;
        // The back end's add call: the new id, or the refusal's message (none: the request failed).
        std::function<void(const QString& mediaPath, std::function<void(const QString& id)> success,
                           std::function<void(const std::optional<QString>& message)> failure)>
            addOnServer;
        // The signed-in user's user-centre id.
        std::function<QString()> userCenterId;
        // Where the media host's pictures live: "http://host" and "https://host".
        std::function<QString()> httpBase;
        std::function<QString()> httpsBase;
    };
    static Services defaultServices();
    // Tests: the services new adds use; empty restores the defaults.
    static void setServices(std::optional<Services> services);

    // The page's {"fileSrc", "messageServerId"} for the view's session; tips go over the view.
    static void addFromPage(VLChatWebController& view, const QVariant& data);

    // The steps after the message checks, for the view's tip.
    using Tip = std::function<void(const QString& text)>;
    // A found picture: its URL among the message's pictures and the local file the page shows.
    static void addPicture(const QString& imageUrl, const QString& localPath, Tip tip);
    // A URL on the media host becomes its path there and goes to the back end.
    static void imageUrlStr(const QString& url, Tip tip);
    static void emoticonAddWithUrl(const QString& mediaPath, Tip tip);
};

} // namespace velune
