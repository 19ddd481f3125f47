#pragma once

#include "devserver/AccountBook.h"
#include "devserver/CloudStore.h"
#include "devserver/CollectedEmotions.h"
#include "devserver/Favourites.h"
#include "devserver/FriendService.h"
#include "devserver/GroupNotices.h"
#include "devserver/GroupFiles.h"
#include "devserver/ImServer.h"
#include "devserver/MeetingRooms.h"
#include "devserver/QrSignIn.h"
#include "devserver/TunnelRelay.h"
#include "devserver/WebBackend.h"
#include "devserver/WebSignOn.h"

#include <QHostAddress>
#include <QJsonObject>
#include <QObject>

#include "devserver/JanusServer.h"

#include <memory>

namespace velune::devserver {

struct Endpoint {
    QHostAddress host = QHostAddress::LocalHost;
    quint16 port = 0; // 0: any free port
};

// What the settings file says: where each service listens, the demo company, the secrets
// shared with the client, and the client's deployment values that point at this back end.
struct DevServerSettings {
    QString fixturePath;
    bool largeCompany = false; // the fixture grown to company scale (LargeCompany.h)
    bool hostileTexts = false; // markup in every text people write (HostileTexts.h)
    QString dataDir;
    Endpoint im;
    QMap<WebHost, Endpoint> web;
    Endpoint cloudUpload;
    // The two relays of the assistance tunnel (the second is the backup); distinct hosts, so
    // that the client tells them apart by name.
    Endpoint relayPrimary{QHostAddress(QStringLiteral("127.0.0.1")), 0};
    Endpoint relayBackup{QHostAddress(QStringLiteral("127.0.0.5")), 0};
    QList<BucketConfig> buckets;
    QString signSalt;
    QString customerServiceSalt;
    QString envelopeKey; // the key of the c_data envelope
    QJsonObject clientOverrides; // dotted deployment path → value, with ${...} placeholders
    bool mediaServer = false; // start the meetings' media server with the rest

    // Relative paths resolve against the settings file's folder; "@a.b" values are read
    // from the deployment settings, so the back end shares the client's secrets.
    static std::optional<DevServerSettings> load(const QString& path, QString* error = nullptr);
    static std::optional<DevServerSettings> fromJson(const QJsonObject& json, const QString& baseDir,
                                                     QString* error = nullptr);
};

// The development back end: IM server, web hosts and cloud store over one demo company.
class DevServer : public QObject {
    Q_OBJECT
public:
    // The service account of the demo web application.
    static constexpr quint32 kWebApplicationService = 101;

    explicit DevServer(QObject* parent = nullptr);
    ~DevServer() override;

    bool start(const DevServerSettings& settings, QString* error = nullptr);
    void stop();

    AccountBook& accounts() { return *m_accounts; }
    WebBackend& web() { return *m_web; }
    CloudStore& cloud() { return *m_cloud; }
    ImServer& im() { return *m_im; }
    Favourites& favourites() { return *m_favourites; }
    FriendService& friendService() { return *m_friendService; }
    CollectedEmotions& collectedEmotions() { return *m_collectedEmotions; }
    GroupNotices& notices() { return *m_notices; }
    GroupFiles& groupFiles() { return *m_groupFiles; }
    QrSignIn& qrSignIn() { return *m_qrSignIn; }
    MeetingRooms& meetings() { return *m_meetings; }
    // The meetings' media server (Janus); "media.url" names its API once it runs.
    bool startMediaServer(QString& error);
    JanusServer* mediaServer() const { return m_media.get(); }
    WebSignOn& webSignOn() { return *m_webSignOn; }
    TunnelRelay& relay(bool backup = false) { return backup ? *m_relayBackup : *m_relayPrimary; }
    // A service account's notice that points the user's web applications pane at the demo
    // application (with sign-on and the company switch).
    quint32 publishWebApplication(quint32 imId);

    // The value of a placeholder such as "web.userCenter.url" or "cloud.general.mediaHost".
    QJsonValue placeholder(const QString& name) const;
    // base with the settings' client overrides applied, placeholders filled in.
    QJsonObject clientDeployment(const QJsonObject& base) const;
    // One line per demo account: name, password, IM id.
    QString demoAccountsText() const;

private:
    void seedNotices();
    void seedGroupFiles();
    void seedHostileTexts();
    // The seeded text, with the markup in hostile mode.
    QString seededText(const QString& text) const;

    DevServerSettings m_settings;
    std::unique_ptr<AccountBook> m_accounts;
    std::unique_ptr<WebBackend> m_web;
    std::unique_ptr<Favourites> m_favourites;
    std::unique_ptr<FriendService> m_friendService;
    std::unique_ptr<CollectedEmotions> m_collectedEmotions;
    std::unique_ptr<GroupNotices> m_notices;
    std::unique_ptr<GroupFiles> m_groupFiles;
    std::unique_ptr<QrSignIn> m_qrSignIn;
    std::unique_ptr<MeetingRooms> m_meetings;
    std::unique_ptr<JanusServer> m_media;
    QString m_dataDir;
    std::unique_ptr<WebSignOn> m_webSignOn;
    std::unique_ptr<CloudStore> m_cloud;
    std::unique_ptr<ImServer> m_im;
    std::unique_ptr<TunnelRelay> m_relayPrimary;
    std::unique_ptr<TunnelRelay> m_relayBackup;
};

// Sets a dotted path inside a JSON object, creating the objects on the way.
void setJsonPath(QJsonObject& root, const QString& dottedPath, const QJsonValue& value);

} // namespace velune::devserver
