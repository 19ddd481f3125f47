// The main window's connection: the reconnect bar, the network watch, server settings, version check.

#include "shell/main/GKMainWindowController.h"

#include "core/Clock.h"
#include "core/DeploymentSettings.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/NetworkReachability.h"
#include "core/NotificationCenter.h"
#include "core/WifiNetwork.h"
#include "core/crypto/DeviceTools.h"
#include "login/VLUserConfig.h"
#include "core/util/UtilHooks.h"
#include "im/ImLoginSequence.h"
#include "login/GKLoginManager.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "shell/main/ShellDesktop.h"
#include "shell/main/ShellSessions.h"
#include "shell/main/ShellTexts.h"
#include "shell/settings/GKInterfaceController.h"
#include "login/GKUserPreferences.h"
#include "ui/Alerts.h"
#include "ui/ExternalOpen.h"
#include "ui/AvatarViews.h"
#include "core/legacy/LegacySupport.h"
#include "ui/SmallViews.h"
#include "ui/VLTextPopoverManager.h"
#include "web/GKHttpModule.h"
#include "web/ServerSettings.h"
#include "web/UserData.h"

#include <QUrl>

namespace velune {

namespace st = shelltexts;
namespace mj = modeljson;

void GKMainWindowController::handleReconnectViewShow(bool show)
{
    m_reconnectText->setText(show ? st::kDisconnected : st::kConnected);
    m_reconnectBar->setVisible(show);
    m_reconnectFlag = show ? 1 : 0;
    NotificationCenter::defaultCenter().post(st::kAppIMConnectFailure, nullptr, {{st::kObjectKey, m_reconnectFlag}});
}

void GKMainWindowController::showReconnectView()
{
    handleReconnectViewShow(true);
}

void GKMainWindowController::hideReconnectView()
{
    handleReconnectViewShow(false);
}

void GKMainWindowController::clickReconnectBtn()
{
    m_reconnectText->setText(st::kLoggingIn);
    GKClientState& state = GKClientState::shareInstance();
    const quint64 generation = ++m_reconnectGeneration;
    QPointer<GKMainWindowController> self(this);
    if (state.networkState() == GKClientState::NetworkNone) {
        Clock::instance().singleShot(500, [self, generation] {
            if (self && self->m_reconnectGeneration == generation)
                self->m_reconnectText->setText(st::kDisconnected);
        });
        return;
    }
    // Marking the client offline wakes the upkeep; its re-login must not take the place of the
    // button's own login, which would then never answer.
    if (!m_hooks.reloginWithIM)
        ImLoginSequence::instance().holdRelogin(true);
    if (state.userState() == GKClientState::UserOnline)
        state.setUserState(GKClientState::UserOffline);
    auto finished = [self, generation](bool success) {
        if (!self || self->m_reconnectGeneration != generation)
            return;
        if (success)
            self->handleReconnectViewShow(false);
        else
            self->m_reconnectText->setText(st::kDisconnected);
    };
    if (m_hooks.reloginWithIM) {
        m_hooks.reloginWithIM(finished);
        return;
    }
    // The whole IM half again, from the primary host; a refusal signs in again or ends the session.
    GKLoginManager::instance().reconnect([finished](const MTUserEntityPtr&) { finished(true); },
                                         [finished](const QString&) { finished(false); });
}

void GKMainWindowController::onStatusItemClick()
{
    if (UserData::instance().cUserId.isEmpty()) {
        if (m_hooks.showLoginWindow)
            m_hooks.showLoginWindow();
        return;
    }
    if (isActiveWindow()) {
        NotificationCenter::defaultCenter().post(st::kClickChatIcon);
        return;
    }
    show();
    raise();
    activateWindow();
}

// ---- network watch ------------------------------------------------------------------------------

void GKMainWindowController::starListeningWiFiChange()
{
    connect(&WifiNetwork::shared(), &WifiNetwork::networkChanged, this, &GKMainWindowController::returnNetWorkJudge);
    returnNetWorkJudge();
}

void GKMainWindowController::returnNetWorkJudge()
{
    if (NetworkReachability::sharedMonitor().currentStatus() == NetworkReachability::Status::NotReachable) {
        Log::info(QStringLiteral("Connection not established"));
        return;
    }
    const std::optional<QString> current = WifiNetwork::shared().currentSsid();
    if (!current || current->isEmpty())
        return;
    if (!m_wifiName) {
        m_wifiName = current;
        return;
    }
    if (*m_wifiName == *current)
        return;
    const QString previous = *std::exchange(m_wifiName, current);
    const QString preRelease = DeploymentSettings::instance().string(QStringLiteral("network.preReleaseWifi"));
    if (UserData::instance().cUserId.isEmpty() || preRelease.isEmpty())
        return;
    if ((previous == preRelease || *current == preRelease) && m_hooks.forceLogout)
        m_hooks.forceLogout(st::kPreReleaseWifiLogout);
}

// ---- server settings and version --------------------------------------------------------------

void GKMainWindowController::reqVeluneSettingWithMsgRevoke()
{
    if (ServerSettings::serverFileEncryptSwitch() != QLatin1String("-1"))
        return;
    const QString base = GKHttpModule::baseUrl(WebHostKind::CustomerService);
    if (base.isEmpty())
        return;
    QString url = base;
    if (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    url += QStringLiteral("/velune/allow/setting/option.do");
    GKHttpModule::httpsPostWithUrl(url, {{QStringLiteral("futype"), QStringLiteral("11,13,17")}, {QStringLiteral("sflag"), QStringLiteral("4")}},
                                   [](const QJsonObject& reply) {
                                       const QString v11 = mj::text(reply, QStringLiteral("value11"));
                                       ServerSettings::setServerFileEncryptSwitch(
                                           v11.isNull() || v11 == QLatin1String("null") ? QString(QLatin1String("")) : v11);
                                       // Without a usable value the recall limit stays as it was.
                                       const qint64 minutes = mj::integer(reply, QStringLiteral("value13"));
                                       if (minutes > 0)
                                           ServerSettings::setManagerRecallTimeLimit(minutes * 60);
                                       const qint64 members = mj::integer(reply, QStringLiteral("value17"));
                                       if (members != 0)
                                           ServerSettings::setGroupMemberLimit(members);
                                   });
}

void GKMainWindowController::updateNameStateTextFieldString(const MTSessionEntityPtr& session)
{
    if (!session || session->sessionType() != 1)
        return;
    const MTUserEntityPtr peer = ModelServices::users().getOriginEntityWithOriginID(session->originID());
    const QString base = GKHttpModule::baseUrl(WebHostKind::Business);
    if (!peer || base.isEmpty())
        return;
    const QJsonObject params{{QStringLiteral("oid"), peer->userId()},
                             {QStringLiteral("uid"), UserData::instance().cUserId},
                             {QStringLiteral("oa"), QStringLiteral("1")}};
    const QString id = session->sessionID();
    GKHttpModule::httpsPostWithUrl(base + QStringLiteral("velune/allow/user/extend/getUserState.do"), GKHttpModule::envelope(params),
                                   [id](const QJsonObject& reply) {
                                       // A late answer for a chat the user has left is dropped.
                                       if (ShellSessions::instance().currentChatingSessionID() != id)
                                           return;
                                       if (mj::text(reply, QStringLiteral("result")) != QLatin1String("true"))
                                           return;
                                       ShellChatPanes::instance().setStateText(id, mj::text(reply, QStringLiteral("data")));
                                   });
}

void GKMainWindowController::loadVersionCheck()
{
    const QString base = GKHttpModule::baseUrl(WebHostKind::VersionCheck);
    if (base.isEmpty())
        return;
    QPointer<GKMainWindowController> self(this);
    GKHttpModule::httpsPostWithUrl(
        base + QStringLiteral("interfaceCtr/getVersion.do"),
        {{QStringLiteral("version"), UtilTools::getVersion()}, {QStringLiteral("i_type"), QStringLiteral("38")}},
        [self](const QJsonObject& reply) {
            if (!self || !reply.value(QLatin1String("result")).toBool())
                return;
            const qint64 mandatory = mj::integer(reply, QStringLiteral("Mandatory"));
            if (mandatory == -1)
                return;
            const QString version = mj::text(reply, QStringLiteral("Version"));
            if (mandatory != 1 && version == VLUserConfig::sharedInstance().theIgnoreUpdateVersion())
                return;
            // Without a file the application's page in the store is the way to the update. The
            // address is encoded as a query's characters allow.
            QString address = mj::text(reply, QStringLiteral("FileUrl"));
            if (address.isEmpty())
                address = DeploymentSettings::instance().string(QStringLiteral("web.storePage"));
            const QUrl download(QString::fromLatin1(QUrl::toPercentEncoding(address, "!$&'()*+,/:;=?@")),
                                QUrl::StrictMode);
            // Only web addresses are opened from the server's answer.
            const bool usable = download.isValid()
                                && (download.scheme() == QLatin1String("http") || download.scheme() == QLatin1String("https"));
            const QString title = QStringLiteral("新版本%1来了").arg(version);
            const QString info = mj::text(reply, QStringLiteral("UpdateInfo"));
            if (mandatory == 1) {
                Alerts::instance().showAlert(title, info, {QStringLiteral("立即更新")}, [self, usable, download](int) {
                    if (usable)
                        ExternalOpen::open(download);
                    if (self && self->m_hooks.forceLogout)
                        self->m_hooks.forceLogout(QString());
                });
                return;
            }
            Alerts::instance().showAlert(title, info, {QStringLiteral("立即更新"), QStringLiteral("跳过此版本")},
                                         [usable, download, version](int answer) {
                                             if (answer == Alerts::kFirstButton && usable)
                                                 ExternalOpen::open(download);
                                             else if (answer == Alerts::kFirstButton + 1)
                                                 VLUserConfig::sharedInstance().updateIgnoreVersion(version);
                                         });
        });
}

} // namespace velune
