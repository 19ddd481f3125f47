#pragma once

#include <QString>
#include <QVariantMap>

#include <memory>

namespace velune::vnc {

class ServerBase;

// Told before a record's name changes; may edit the new name.
class ServerRecordDelegate {
public:
    virtual ~ServerRecordDelegate() = default;
    virtual void validateNameChange(QString& name, ServerBase* server) = 0;
};

// The assistance session's relay endpoint a new record starts from.
struct VncSessionEndpoint {
    QString host; // null when the session has no relay host
    int port = 0;
    QString password;
};

// The operations every server record offers.
class IServerData {
public:
    virtual ~IServerData() = default;
    virtual bool doYouSupport(int capability) const = 0;
    virtual QString name() const = 0;
    virtual QString host() const = 0;
    virtual QString hostAndPort() const = 0;
    virtual QString password() const = 0;
    virtual bool rememberPassword() const = 0;
    virtual int display() const = 0;
    virtual bool isPortSpecifiedInHost() const = 0;
    virtual int port() const = 0;
    virtual bool shared() const = 0;
    virtual bool fullscreen() const = 0;
    virtual bool viewOnly() const = 0;
    virtual QString lastProfile() const = 0;
    virtual bool addToServerListOnConnect() const = 0;
    virtual QString comment() const = 0;
    virtual void setName(const QString& name) = 0;
    virtual void setHost(const QString& host) = 0;
    virtual void setHostAndPort(const QString& hostAndPort) = 0;
    virtual void setPassword(const QString& password) = 0;
    virtual void setRememberPassword(bool remember) = 0;
    virtual void setDisplay(int display) = 0;
    virtual void setPort(int port) = 0;
    virtual void setShared(bool shared) = 0;
    virtual void setFullscreen(bool fullscreen) = 0;
    virtual void setViewOnly(bool viewOnly) = 0;
    virtual void setLastProfile(const QString& profile) = 0;
    virtual void setAddToServerListOnConnect(bool add) = 0;
    virtual void setComment(const QString& comment) = 0;
    virtual void copyServer(const IServerData& other) = 0;
    virtual void setDelegate(ServerRecordDelegate* delegate) = 0;
};

// Where a viewer connection goes and how.
class ServerBase : public IServerData {
public:
    // A record filled from the assistance session: its relay host (taken whole, IPv6
    // included), port and password, and the default profile.
    explicit ServerBase(const VncSessionEndpoint& session);
    // The same with the profile named here instead of the store's default.
    ServerBase(const VncSessionEndpoint& session, const QString& profileName);

    QString name() const override { return m_name; }
    QString host() const override { return m_host; }
    QString hostAndPort() const override { return m_hostAndPort; }
    QString password() const override { return m_password; }
    bool rememberPassword() const override { return m_rememberPassword; }
    int display() const override { return m_display; }
    bool isPortSpecifiedInHost() const override;
    int port() const override { return m_port; }
    bool shared() const override { return m_shared; }
    bool fullscreen() const override { return m_fullscreen; }
    bool viewOnly() const override { return m_viewOnly; }
    QString lastProfile() const override { return m_lastProfile; }
    bool addToServerListOnConnect() const override { return false; }
    QString comment() const override { return m_comment; }

    void setName(const QString& name) override { m_name = name; }
    void setHost(const QString& host) override { m_host = host; }
    // "host:port", "[v6]:port", a bare host or a bare IPv6 address (taken whole).
    void setHostAndPort(const QString& hostAndPort) override;
    void setPassword(const QString& password) override { m_password = password.isNull() ? QStringLiteral("") : password; }
    void setRememberPassword(bool remember) override { m_rememberPassword = remember; }
    void setDisplay(int display) override
    {
        m_display = display;
        m_port = display;
    }
    void setPort(int port) override { m_port = port; }
    void setShared(bool shared) override { m_shared = shared; }
    void setFullscreen(bool fullscreen) override { m_fullscreen = fullscreen; }
    void setViewOnly(bool viewOnly) override { m_viewOnly = viewOnly; }
    // Keeps a valid current name when the new one names no stored profile.
    void setLastProfile(const QString& profile) override;
    void setComment(const QString& comment) override { m_comment = comment.isNull() ? QStringLiteral("") : comment; }
    void copyServer(const IServerData& other) override;
    void setDelegate(ServerRecordDelegate* delegate) override { m_delegate = delegate; }
    void profileListUpdate();

protected:
    ServerRecordDelegate* m_delegate = nullptr;

private:
    QString m_name;
    QString m_host;
    QString m_hostAndPort;
    QString m_password;
    bool m_rememberPassword = false;
    int m_display = 0;
    int m_port = 0;
    bool m_shared = false;
    bool m_fullscreen = false;
    bool m_viewOnly = false;
    QString m_lastProfile;
    QString m_comment;
};

class ServerFromPrefs : public ServerBase {
public:
    static constexpr int kClassVersion = 1;
    using ServerBase::ServerBase;

    static std::unique_ptr<ServerFromPrefs> createWithName(const QString& name, const VncSessionEndpoint& session);
    static std::unique_ptr<ServerFromPrefs> createWithHost(const QString& host, const QVariantMap& prefs,
                                                           const VncSessionEndpoint& session);

    // Capabilities 0 to 7 are supported, 8 is not; others are a programming error.
    bool doYouSupport(int capability) const override;
    void setName(const QString& name) override;
    void setAddToServerListOnConnect(bool) override {}

    QVariantMap encodeWithCoder() const;
    static std::unique_ptr<ServerFromPrefs> initWithCoder(const QVariantMap& archive, const VncSessionEndpoint& session);
};

} // namespace velune::vnc
