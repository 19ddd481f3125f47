#pragma once

#include "core/AppFolder.h"
#include "core/DeploymentSettings.h"
#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/cloud/CloudTools.h"
#include "core/crypto/CryptoTools.h"
#include "core/util/UtilHooks.h"
#include "devserver/DevServerFixture.h"
#include "devserver/ImTestClient.h"
#include "im/GKTcpClientManager.h"
#include "im/ImLoginSequence.h"
#include "im/api/GKLoginAPI.h"
#include "im/requests/P2PRequests.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "proto/login.pb.h"
#include "proto/message.pb.h"
#include "proto/switch_service.pb.h"
#include "sessions/GKMessageSendManager.h"
#include "support/FakeClock.h"
#include "support/TestUtil.h"
#include "web/GKHttpModule.h"
#include "web/PVMangerToken.h"
#include "web/UserData.h"

#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>

#include <map>

namespace velune::test {

using devserver::test::ImTestClient;

// Users and groups of the demo company used here.
inline constexpr quint32 kXiaoming = 20001; // the signed-in user; creator of 30001
inline constexpr quint32 kLijing = 20002;   // creator of 30002, where Xiaoming is a member
inline constexpr quint32 kChenchen = 20005; // creator of 30003

// The group directory the entities and the send manager read: groups by bare id.
class SendTestGroups : public GroupDirectory {
public:
    MTGroupEntityPtr getOriginEntityWithOriginID(const QString& groupId) const override
    {
        const auto it = groups.find(groupId.mid(groupId.lastIndexOf(u'_') + 1));
        return it == groups.end() ? nullptr : it->second;
    }
    void add(const QString& id, const QString& name)
    {
        auto g = std::make_shared<MTGroupEntity>();
        g->setName(name);
        groups[id] = g;
    }
    std::map<QString, MTGroupEntityPtr> groups;
};

// How one send ended; every callback counted, so a second report shows.
struct SendOutcome {
    int successes = 0;
    int failures = 0;
    MTMessageEntityPtr message;
    MessageSendError error;
    bool done() const { return successes + failures > 0; }
    MessageSendSuccess onSuccess()
    {
        return [this](const MTMessageEntityPtr& m) { ++successes; message = m; };
    }
    MessageSendFailure onFailure()
    {
        return [this](const MTMessageEntityPtr& m, const MessageSendError& e) { ++failures; message = m; error = e; };
    }
};

inline QString compactJson(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

inline QJsonObject jsonObject(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

inline QString imageMarker(const QString& pathOrUrl)
{
    return QStringLiteral("&$#@~^@[{:") + pathOrUrl + QStringLiteral(":}]&$~@#@");
}

// The signed-in user without any server: the record, the IM id and a group directory.
class SendManagerUnitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setApplicationSupportDirectory(dir.filePath("app"));
        QDir().mkpath(dir.filePath("app"));
        GKClientState::shareInstance().setUserID(QString::number(kXiaoming));
        UserData::instance().cRealName = QStringLiteral("王晓明");
        UserData::instance().cUserId = QStringLiteral("100001");
        groups.add("30001", QStringLiteral("青澜全员群"));
        groups.add("30009", QStringLiteral("default_group_name"));
        ModelServices::setGroups(&groups);
        UtilTools::setServerTimeMillisecondSource([this] { return nowMs; });
        // Nothing here reaches a server: a request fails at once with "no network".
        GKClientState::shareInstance().setNetworkState(GKClientState::NetworkNone);
    }
    void TearDown() override
    {
        ModelServices::setGroups(nullptr);
        GKClientState::shareInstance().setNetworkState(GKClientState::NetworkWiFi);
        UtilTools::setServerTimeMillisecondSource({});
        UtilTools::setQiNiuEncryptSwitch(QStringLiteral("-1"));
        UtilTools::setUserTypeSource({});
        UserData::instance().resetPropertiesToNil();
        GKClientState::shareInstance().setUserID(QString());
        resetApplicationSupportDirectory();
    }

    static MTSessionEntityPtr session(const QString& originId, qint32 type)
    {
        return MTSessionEntity::initWithOriginID(originId, type);
    }
    // A message as the callers make them: content type and content.
    static MTMessageEntityPtr message(quint64 contentType, const QString& content, qint32 sessionType = 1)
    {
        auto m = MTMessageEntity::initWithServerMessageIDType(0, sessionType == 2 ? 17 : 1, contentType, 1, "", "20001",
                                                              "", content, 0);
        m->setSessionType(sessionType);
        return m;
    }
    QString writeImage(const QString& name, int w, int h, const char* format = "PNG")
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::blue);
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(image.save(path, format));
        return path;
    }

    QTemporaryDir dir;
    SendTestGroups groups;
    double nowMs = 1'772'440'215'123.0;
    GKMessageSendManager manager;
};

// The whole development back end in-process, the client's settings pointed at it, Xiaoming
// signed in at the user centre and online over IM, and Lijing's second client watching.
class SendManagerServerTest : public devserver::test::DevServerTest {
protected:
    static FakeClock& processClock()
    {
        // The IM upkeep keeps its timers for the process, so the clock outlives every case.
        static FakeClock* clock = new FakeClock(QDateTime(QDate(2026, 3, 2), QTime(9, 30, 15, 123)).toMSecsSinceEpoch());
        return *clock;
    }

    void SetUp() override
    {
        processClock();
        DevServerTest::SetUp();
        if (HasFatalFailure())
            return;
        setApplicationSupportDirectory(dir.filePath("app"));
        QDir().mkpath(dir.filePath("app"));
        useClientSettings(QStringLiteral("sk-general"));
        GKHttpModule::setRandomSource([] { return 42u; });
        UtilTools::setUserTypeSource([] { return QStringLiteral("1"); }); // an employee
        ModelServices::setGroups(&groups);
        groups.add("30001", QStringLiteral("青澜全员群"));
        groups.add("30002", QStringLiteral("客户端攻坚组"));

        user = signIn("wangxiaoming");
        UserData::instance().setUserDataWithDic(user);
        PVMangerToken::shareInstance().setSecTokenString(user.value("sectoken").toString());
        UtilTools::setUserCenterIdSource([] { return UserData::instance().cUserId; });

        const auto credentials = post(devserver::WebHost::UserCenter, "usercenter/app/IM/allow/loginIMNew.do",
                                      {{"userId", user.value("cUserId").toString()}}, {}, userToken(user)).json();
        ASSERT_EQ(credentials.value("result").toString(), "true");
        auto& login = ImLoginSequence::instance();
        login.setServer(QStringLiteral("127.0.0.1"), server.im().port());
        login.setCredentials({user.value("cUserId").toString(), credentials.value("imKey").toString(),
                              user.value("token").toString(), QStringLiteral("MAC/1.0.0-1,imversion=1")});
        int result = 0;
        // False when a login or an online session of an earlier case is still there.
        ASSERT_TRUE(login.loginWithIM([&](const MTUserEntityPtr&) { result = 1; }, [&](const QString&) { result = -1; }));
        ASSERT_TRUE(waitUntil([&] { return result != 0; }, 60000));
        ASSERT_EQ(result, 1);
        ASSERT_EQ(GKClientState::shareInstance().userID(), QString::number(kXiaoming));
    }

    void TearDown() override
    {
        watchers.clear();
        // The IM side of a logout: the link and any login on it end, and the user is signed out,
        // so the next case's login meets the sequence and the upkeep as the next account would.
        ImLoginSequence::instance().cancel();
        GKTcpClientManager::instance().disconnect();
        GKClientState::shareInstance().setUserState(GKClientState::UserLoggedOut);
        EXPECT_TRUE(waitUntil([] {
            drainMainQueue();
            return GKHttpModule::liveCalls() == 0;
        }));
        ModelServices::setGroups(nullptr);
        UtilTools::setHudPresenter({});
        UtilTools::setUserTypeSource({});
        UtilTools::setUserCenterIdSource({});
        UtilTools::setQiNiuEncryptSwitch(QStringLiteral("-1"));
        UserData::instance().resetPropertiesToNil();
        PVMangerToken::quitLogin();
        GKHttpModule::setRandomSource({});
        server.stop();
        resetApplicationSupportDirectory();
        DeploymentSettings::instance().load();
    }

    // The client's deployment values: this back end's hosts, its salts and bucket keys; a
    // wrong public-bucket secret makes every public upload token a bad one.
    void useClientSettings(const QString& generalSecret)
    {
        QFile file(QStringLiteral(":/velune/deployment.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        auto all = QJsonDocument::fromJson(file.readAll()).object();
        auto crypto = all.value("crypto").toObject();
        crypto.insert("requestSalt", devserver::test::kSalt);
        all.insert("crypto", crypto);
        QJsonObject web{{"customerServiceSalt", devserver::test::kCsSalt}, {"envelopeKey", devserver::test::kEnvelopeKey}};
        for (const char* host : {"userCenter", "oa", "business", "customerService", "versionCheck"}) {
            const QJsonValue url = server.placeholder(QStringLiteral("web.%1.url").arg(QLatin1String(host)));
            if (url.isString())
                web.insert(host, QJsonObject{{"url", url}});
        }
        all.insert("web", web);
        const auto bucket = [&](const char* kind, const char* name, const char* ak, const QString& sk) {
            return QJsonObject{{"bucket", name}, {"accessKey", ak}, {"secretKey", sk},
                               {"mediaHost", server.placeholder(QStringLiteral("cloud.%1.mediaHost").arg(QLatin1String(kind)))}};
        };
        all.insert("cloud", QJsonObject{{"general", bucket("general", "app-space", "ak-general", generalSecret)},
                                        {"encrypted", bucket("encrypted", "secure-files", "ak-secure", "sk-secure")},
                                        {"fileKeyStem", "fixture-file-key-stem"}});
        all.insert("upload", QJsonObject{{"cloudUrl", server.placeholder("cloud.upload.url")}});
        DeploymentSettings::instance().setValues(all);
    }

    // Another client of a demo user, logged in over IM, to see what reaches the others.
    ImTestClient& watcher(const QString& account)
    {
        auto client = std::make_unique<ImTestClient>(server.im().port());
        const auto signedIn = account == u"wangxiaoming" ? user : signIn(account);
        const auto* demo = server.accounts().company().userByAccount(account);
        pb::IMLoginReq req;
        req.set_username(demo->userId.toStdString());
        req.set_password(
            GKLoginAPI::passwordField(server.accounts().imKey(demo->userId), signedIn.value("token").toString()).toStdString());
        req.set_onlinestatus(pb::OnlineStatus1);
        req.set_clienttype(pb::ClientType17); // a phone, so it does not push the desktop client out
        req.set_clientversion("MAC/1.0.0-1,imversion=1");
        client->send(1, 259, req);
        EXPECT_TRUE(client->next<pb::IMLoginRes>(1, 260));
        watcherIds[client.get()] = demo->imId;
        watchers.push_back(std::move(client));
        return *watchers.back();
    }

    // True when no packet of service/command reached the watcher from what the client sent so
    // far: a peer command the client sends now is relayed behind it, in order, by the server.
    bool nothingSent(ImTestClient& to, quint16 service, quint16 command)
    {
        const QString marker = QStringLiteral("marker %1").arg(++markers);
        std::make_shared<GKSendP2PCmdAPI>()->requestWithObject(
            QVariantList{QString::number(kXiaoming), QString::number(watcherIds[&to]), marker});
        const bool passed = waitUntil([&] {
            while (const auto cmd = to.next<pb::IMP2PCmdMsg>(6, 1537, 0))
                if (QString::fromStdString(cmd->cmdmsgdata()) == marker)
                    return true;
            return false;
        }, 10000);
        EXPECT_TRUE(passed) << "the marker never came";
        return passed && !to.holds(service, command);
    }

    // The content JSON of the next chat message pushed to a watcher.
    std::optional<QJsonObject> nextMessage(ImTestClient& client, pb::IMMsgData* data = nullptr)
    {
        const auto pushed = client.next<pb::IMMsgData>(3, 769, 10000);
        if (!pushed)
            return std::nullopt;
        if (data)
            *data = *pushed;
        return jsonObject(UtilTools::getDecryptMsg(QString::fromStdString(pushed->msgdata())));
    }

    static MTSessionEntityPtr session(const QString& originId, qint32 type)
    {
        return MTSessionEntity::initWithOriginID(originId, type);
    }

    QString writeImage(const QString& name, int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    static bool wait(const SendOutcome& o) { return waitUntil([&o] { return o.done(); }, 20000); }

    QJsonObject user;
    SendTestGroups groups;
    GKMessageSendManager manager;
    std::vector<std::unique_ptr<ImTestClient>> watchers;
    std::map<const ImTestClient*, quint32> watcherIds;
    int markers = 0;
};

} // namespace velune::test
