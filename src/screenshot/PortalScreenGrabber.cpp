/*
 * Asks the desktop portal over D-Bus for a picture of the desktop, cuts one screen out of it and
 * hands that on as a frozen screen without windows. The grabber only starts a request object; that
 * object subscribes to the answer, sends the call and lives until finish has run. A failed call
 * and the portal's Response signal both end in finish, which gives the callback its result once
 * and schedules the object's deletion.
 */
#include "screenshot/PortalScreenGrabber.h"

#include "core/Logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QScreen>
#include <QUrl>

namespace velune {

namespace {

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");

class PortalScreenGrabber : public ScreenGrabber {
public:
    void grab(QScreen* screen, std::function<void(std::optional<FrozenScreen>)> done) override
    {
        if (!screen)
            return done(std::nullopt);
        // The request has no parent and is not kept here; it frees itself in finish.
        new PortalScreenshotRequest(screen, std::move(done));
    }
};

} // namespace

PortalScreenshotRequest::PortalScreenshotRequest(QScreen* screen, Done done)
    : m_screen(screen), m_done(std::move(done))
{
    static int counter = 0;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // The counter gives each request its own token, so two requests never listen on the same path.
    const QString token = QStringLiteral("velune_capture%1").arg(++counter);
    // The portal answers on a request object whose path it derives from our bus name and token;
    // listening before asking means the answer cannot be missed.
    QString sender = bus.baseService().mid(1);
    // A bus name such as :1.42 has lost its colon above and becomes 1_42 here.
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString requestPath = kPortalPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
    bus.connect(kPortalService, requestPath, QStringLiteral("org.freedesktop.portal.Request"),
                QStringLiteral("Response"), this, SLOT(onResponse(uint, QVariantMap)));

    QDBusMessage call = QDBusMessage::createMethodCall(kPortalService, kPortalPath,
                                                       QStringLiteral("org.freedesktop.portal.Screenshot"),
                                                       QStringLiteral("Screenshot"));
    call << QString() << QVariantMap{{QStringLiteral("handle_token"), token},
                                     {QStringLiteral("interactive"), false},
                                     {QStringLiteral("modal"), true}};
    // This reply only tells whether the call was accepted; the picture comes through onResponse.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        if (w->isError()) {
            Log::error(QStringLiteral("screenshot: the desktop portal refused: ") + w->error().message());
            finish(std::nullopt);
        }
    });
}

void PortalScreenshotRequest::onResponse(uint response, const QVariantMap& results)
{
    // Zero is the portal's success answer; other values mean the request was cancelled or ended in
    // another way.
    if (response != 0) {
        Log::info(QStringLiteral("screenshot: the desktop portal gave no picture (answer %1)").arg(response));
        return finish(std::nullopt);
    }
    const QUrl uri(results.value(QStringLiteral("uri")).toString());
    QImage image(uri.toLocalFile());
    if (image.isNull() || !m_screen) {
        Log::error(QStringLiteral("screenshot: the desktop portal's picture could not be read"));
        return finish(std::nullopt);
    }
    // The portal photographs the whole desktop; the capture covers one screen.
    const qreal ratio = m_screen->devicePixelRatio();
    // A screen at logical (1920, 0) of 1920x1080 with ratio 2 becomes the pixel rectangle at
    // (3840, 0) of 3840x2160.
    const QRect screenPixels(m_screen->geometry().topLeft() * ratio, m_screen->geometry().size() * ratio);
    // A picture that already has the screen's size, or does not contain the rectangle, is kept
    // whole.
    if (image.size() != screenPixels.size() && image.rect().contains(screenPixels))
        image = image.copy(screenPixels);
    image.setDevicePixelRatio(ratio);
    finish(FrozenScreen{image, {}});
}

void PortalScreenshotRequest::finish(std::optional<FrozenScreen> frozen)
{
    if (!m_done)
        return;
    // Emptied before the call, so a second finish returns at the check above.
    auto done = std::move(m_done);
    m_done = nullptr;
    deleteLater();
    done(std::move(frozen));
}

std::unique_ptr<ScreenGrabber> makePortalScreenGrabber() { return std::make_unique<PortalScreenGrabber>(); }

} // namespace velune
