#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class QMenu;
class QSystemTrayIcon;

namespace velune {

// One new-message banner.
struct Banner {
    QString title;
    QString informativeText;
    QString actionButton = QStringLiteral("OK");
    QString otherButton = QStringLiteral("Cancel");
    QVariantMap userInfo; // {"sessionId", "userkey"}
};

// Where banners go: the desktop's notification service, a recording sink in tests. A click
// on a delivered banner comes back through the activation handler with its user information.
class BannerSink {
public:
    using Activation = std::function<void(const QVariantMap& userInfo)>;
    virtual ~BannerSink() = default;
    virtual void deliver(const Banner& banner) = 0;
    void setActivationHandler(Activation handler) { m_activation = std::move(handler); }
    void activate(const QVariantMap& userInfo)
    {
        if (m_activation)
            m_activation(userInfo);
    }

    static BannerSink& instance();
    static void setInstance(BannerSink* sink); // nullptr restores the desktop sink

private:
    Activation m_activation;
};

// Freedesktop notifications over the session bus (org.freedesktop.Notifications). The service's
// capabilities are asked once, before the first banner; a service that reads body markup gets the
// body escaped, so a message shows as the text that was sent. A banner is held until it is
// clicked or closed.
class DBusBannerSink : public QObject, public BannerSink {
    Q_OBJECT
public:
    explicit DBusBannerSink(const QDBusConnection& bus = QDBusConnection::sessionBus());
    void deliver(const Banner& banner) override;
    int heldBanners() const { return int(m_delivered.size()); }
    // "&", "<" and ">" as the markup of a notification body writes them.
    static QString escapedBody(const QString& text);

private slots:
    void actionInvoked(uint id, const QString& action);
    void notificationClosed(uint id, uint reason);

private:
    enum class Markup { Unknown, Asking, Read, NotRead };
    void askCapabilities();
    void send(const Banner& banner);

    QDBusConnection m_bus;
    Markup m_markup = Markup::Unknown;
    QList<Banner> m_waiting; // delivered while the capabilities are asked
    QHash<uint, QVariantMap> m_delivered;
    bool m_connected = false;
};

// The tray icon that stands for the menu-bar item and the dock badge. It belongs to the
// application, not to the main window, so it stays while nobody is signed in.
class StatusItem : public QObject {
    Q_OBJECT
public:
    static StatusItem& instance();
    StatusItem();
    ~StatusItem() override;

    void setTitle(const QString& title);
    QString title() const { return m_title; }
    void setBadge(const QString& badge);
    QString badge() const { return m_badge; }
    void setClickHandler(std::function<void()> handler) { m_click = std::move(handler); }
    void click()
    {
        if (m_click)
            m_click();
    }
    bool isShown() const;
    // The icon's menu: "打开" does what a click does, "退出" is the guarded quit.
    QMenu* menu() const;

private:
    void redraw();
    QSystemTrayIcon* m_tray = nullptr;
    QPointer<QMenu> m_menu;
    QString m_title;
    QString m_badge;
    std::function<void()> m_click;
};

} // namespace velune
