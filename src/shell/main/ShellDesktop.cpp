#include "shell/main/ShellDesktop.h"

#include "shell/ShellTexts.h"
#include "shell/UtilToolsSession.h"
#include "ui/AvatarViews.h"

#include <QCoreApplication>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QMenu>
#include <QPainter>
#include <QSystemTrayIcon>

namespace velune {

namespace {
BannerSink* g_sink = nullptr;
const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

BannerSink& BannerSink::instance()
{
    if (g_sink)
        return *g_sink;
    static DBusBannerSink desktop;
    return desktop;
}

void BannerSink::setInstance(BannerSink* sink)
{
    g_sink = sink;
}

DBusBannerSink::DBusBannerSink(const QDBusConnection& bus) : m_bus(bus) {}

QString DBusBannerSink::escapedBody(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&')
            out += QStringLiteral("&amp;");
        else if (c == u'<')
            out += QStringLiteral("&lt;");
        else if (c == u'>')
            out += QStringLiteral("&gt;");
        else
            out += c;
    }
    return out;
}

void DBusBannerSink::deliver(const Banner& banner)
{
    if (!m_bus.isConnected())
        return;
    if (!m_connected) {
        m_connected = m_bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                                    SLOT(actionInvoked(uint, QString)));
        m_bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                      SLOT(notificationClosed(uint, uint)));
    }
    switch (m_markup) {
    case Markup::Unknown:
        m_waiting << banner;
        askCapabilities();
        return;
    case Markup::Asking:
        m_waiting << banner;
        return;
    case Markup::Read:
    case Markup::NotRead:
        send(banner);
        return;
    }
}

void DBusBannerSink::askCapabilities()
{
    m_markup = Markup::Asking;
    const QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<QStringList> reply = *w;
        w->deleteLater();
        // A service that does not answer is taken as showing bodies as they are.
        m_markup = reply.isValid() && reply.value().contains(QStringLiteral("body-markup")) ? Markup::Read : Markup::NotRead;
        for (const Banner& banner : std::exchange(m_waiting, {}))
            send(banner);
    });
}

void DBusBannerSink::send(const Banner& banner)
{
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    const QStringList actions{QStringLiteral("default"), banner.actionButton, QStringLiteral("cancel"),
                              banner.otherButton};
    // The summary is never markup; the body is, on services that say so.
    const QString body = m_markup == Markup::Read ? escapedBody(banner.informativeText) : banner.informativeText;
    call << QStringLiteral("Velune") << uint(0) << QString() << banner.title << body << actions << QVariantMap() << int(-1);
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    const QVariantMap info = banner.userInfo;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, info](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        if (reply.isValid())
            m_delivered.insert(reply.value(), info);
        w->deleteLater();
    });
}

void DBusBannerSink::actionInvoked(uint id, const QString& action)
{
    const auto it = m_delivered.find(id);
    if (it == m_delivered.end())
        return;
    const QVariantMap info = it.value();
    m_delivered.erase(it);
    if (action == QLatin1String("default"))
        activate(info);
}

void DBusBannerSink::notificationClosed(uint id, uint)
{
    m_delivered.remove(id);
}

// ---- status item ------------------------------------------------------------------------------

StatusItem& StatusItem::instance()
{
    static StatusItem item;
    return item;
}

StatusItem::StatusItem()
{
    m_menu = new QMenu;
    m_menu->setObjectName(QStringLiteral("statusItemMenu"));
    // Queued: the quit may end the event loop, which must not happen inside the menu's own.
    connect(m_menu->addAction(ShellTexts::kTrayOpen), &QAction::triggered, this, [this] { click(); },
            Qt::QueuedConnection);
    connect(m_menu->addAction(ShellTexts::kTrayQuit), &QAction::triggered, this, [] { UtilTools::terminateAPP(); },
            Qt::QueuedConnection);
    // The icon leaves the tray with the event loop, before the process ends; the menu, a
    // window, must go while the application still exists.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_tray)
                m_tray->hide();
            delete m_menu;
        });
    }
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_tray = new QSystemTrayIcon(this);
        connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                click();
        });
        m_tray->setContextMenu(m_menu);
    }
    redraw();
    if (m_tray)
        m_tray->show();
}

StatusItem::~StatusItem()
{
    // Without the application a window can no longer be deleted; the process is ending anyway.
    if (QCoreApplication::instance())
        delete m_menu;
}

QMenu* StatusItem::menu() const
{
    return m_menu;
}

bool StatusItem::isShown() const
{
    return m_tray && m_tray->isVisible();
}

void StatusItem::setTitle(const QString& title)
{
    m_title = title;
    redraw();
}

void StatusItem::setBadge(const QString& badge)
{
    m_badge = badge;
    redraw();
}

void StatusItem::redraw()
{
    if (!m_tray)
        return;
    QImage base = RemoteImageSources::instance().named(QStringLiteral("commonIconStatusImage"));
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!base.isNull()) {
        painter.drawImage(pixmap.rect(), base);
    } else {
        painter.setBrush(QColor(54, 71, 89));
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
        painter.setPen(Qt::white);
        painter.drawText(pixmap.rect(), Qt::AlignCenter, QStringLiteral("V"));
    }
    if (!m_badge.isEmpty()) {
        painter.setBrush(Qt::red);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QRectF(14, 0, 18, 18));
        painter.setPen(Qt::white);
        QFont font;
        font.setPixelSize(m_badge.size() > 2 ? 8 : 11);
        painter.setFont(font);
        painter.drawText(QRectF(14, 0, 18, 18), Qt::AlignCenter, m_badge);
    }
    painter.end();
    m_tray->setIcon(QIcon(pixmap));
    m_tray->setToolTip(m_title.isEmpty() ? QStringLiteral("Velune") : QStringLiteral("Velune (%1)").arg(m_title));
}

} // namespace velune
