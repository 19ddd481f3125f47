/*
 * Connects the chat page's actions and the main menu to the code that answers them.
 * installMessageViewActions registers handlers by action name; for a location, locationMapUrl
 * turns the page's data into a map address, which the host then opens. The message manager gets
 * recentContacts as a function, so its contacts are read from the session list when they are asked
 * for.
 */
#include "msgview/MessageViewsInstall.h"

#include "core/DeploymentSettings.h"
#include "core/Logging.h"
#include "msgview/ChatWebHost.h"
#include "msgview/CustomEmoticonAdd.h"
#include "msgview/PageArgs.h"
#include "msgview/VLChatWebController.h"
#include "msgview/review/GKMessageReviewWindowController.h"
#include "login/VLUserModule.h"
#include "model/MTSessionEntity.h"
#include "sessions/MTSessionModule.h"
#include "shell/settings/GKInterfaceController.h"

#include <QUrlQuery>

#include <cmath>

namespace velune {

namespace {

// A map zoom that shows about 300 m across a browser window.
constexpr int kMapZoom = 17;

std::optional<double> coordinate(const QVariant& value, double limit)
{
    bool ok = false;
    const double v = msgview::pageText(value).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || std::abs(v) > limit)
        return std::nullopt;
    return v;
}

QString mapBase()
{
    const QString base = DeploymentSettings::instance().string(QStringLiteral("maps.url"));
    return base.isEmpty() ? QStringLiteral("https://www.openstreetmap.org/") : base;
}

} // namespace

std::optional<QUrl> locationMapUrl(const QVariant& data)
{
    const QVariantMap map = msgview::parsedPageData(data).toMap();
    const auto latitude = coordinate(map.value(QStringLiteral("latitude")), 90);
    const auto longitude = coordinate(map.value(QStringLiteral("longitude")), 180);
    if (!latitude || !longitude)
        return std::nullopt;
    // Fixed notation keeps small values out of exponent form: 0.00001 becomes "0.000010", not
    // "1e-05". Six decimals are about 0.1 m.
    const QString lat = QString::number(*latitude, 'f', 6);
    const QString lon = QString::number(*longitude, 'f', 6);
    QUrl url(mapBase());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("mlat"), lat);
    query.addQueryItem(QStringLiteral("mlon"), lon);
    // Replaces a query the configured base may carry. For 31.5 and 121.25 the address ends in
    // "?mlat=31.500000&mlon=121.250000#map=17/31.500000/121.250000".
    url.setQuery(query);
    url.setFragment(QStringLiteral("map=%1/%2/%3").arg(kMapZoom).arg(lat, lon));
    return url;
}

QList<ReviewContact> recentContacts()
{
    QList<ReviewContact> contacts;
    for (const MTSessionEntityPtr& session : MTSessionModule::shareInstance().allSessions()) {
        if (!session)
            continue;
        ReviewContact contact;
        if (session->sessionType() == 1)
            contact.user = VLUserModule::shareInstance().getOriginEntityWithOriginID(session->originID());
        else if (session->sessionType() == 2)
            contact.group = ModelServices::groups().getOriginEntityWithOriginID(session->originID());
        // Sessions of other types, and those whose user or group cannot be found, are left out, so
        // a contact in the list has one of the two set.
        if (contact.user || contact.group)
            contacts << contact;
    }
    return contacts;
}

void installMessageViewActions()
{
    // The message manager from the main menu, with the recent chats as its contacts.
    GKMessageReviewWindowController::setContactsSource(recentContacts);
    // The window controller is asked for when the opener runs, not during installation.
    GKInterfaceController::setMessageManagerOpener([] { GKMessageReviewWindowController::instance().showWindow(); });

    MsgViewServices::setPageActionHandler(QStringLiteral("addCustomEmoji"), [](VLChatWebController& view, const QVariant& data) {
        CustomEmoticonAdd::addFromPage(view, data);
    });
    MsgViewServices::setPageActionHandler(QStringLiteral("clickLookLocation"), [](VLChatWebController&, const QVariant& data) {
        const auto url = locationMapUrl(data);
        if (!url) {
            Log::info(QStringLiteral("location without usable coordinates"));
            return;
        }
        MsgViewServices::host().openURL(*url);
    });
}

} // namespace velune
