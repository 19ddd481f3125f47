/*
 * Reads the development back end's settings and runs its parts in one process: the IM server, the
 * web hosts, the cloud store, two relays and, when asked for, a media server. start() loads the
 * demo company into the account book, builds the services on it, registers their routes, opens the
 * ports and seeds content; a step that fails takes down the servers already up through stop().
 * Once it runs, clientDeployment() fills the client's settings with the addresses the running
 * servers report.
 */
#include "devserver/DevServer.h"
#include "devserver/GroupRoutes.h"
#include "devserver/HostileTexts.h"
#include "devserver/LargeCompany.h"

#include "core/DeploymentSettings.h"
#include "core/Logging.h"
#include "core/crypto/Aes.h"

#include <QDateTime>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace velune::devserver {

namespace {

// "@a.b" names a deployment setting; anything else is the value itself.
QString resolved(const QJsonValue& v)
{
    // For "@a.b" the setting looked up is "a.b", so a literal value cannot itself begin with "@".
    const auto text = v.toString();
    if (text.startsWith(u'@'))
        return DeploymentSettings::instance().string(text.mid(1));
    return text;
}

std::optional<Endpoint> endpoint(const QJsonValue& v, const QString& what, QString* error)
{
    const auto o = v.toObject();
    Endpoint e;
    const auto host = o.value(u"host").toString(QStringLiteral("127.0.0.1"));
    if (!e.host.setAddress(host)) {
        if (error)
            *error = QStringLiteral("%1: bad host %2").arg(what, host);
        return std::nullopt;
    }
    const auto port = o.value(u"port").toInteger(0);
    if (port < 0 || port > 65535) {
        if (error)
            *error = QStringLiteral("%1: bad port %2").arg(what).arg(port);
        return std::nullopt;
    }
    e.port = quint16(port);
    return e;
}

// Merges objects key by key and lets `over` win everywhere else. {"a":{"x":1}} with {"a":{"y":2}}
// over it gives {"a":{"x":1,"y":2}}, while an array or a plain value replaces what was there. A
// key the base lacks reads as undefined, which is no object, so the new value is taken whole.
QJsonValue mergedValue(const QJsonValue& base, const QJsonValue& over)
{
    if (!base.isObject() || !over.isObject())
        return over;
    auto out = base.toObject();
    const auto o = over.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        out.insert(it.key(), mergedValue(out.value(it.key()), it.value()));
    return out;
}

} // namespace

// Wraps the value from the last path part outwards and merges the result into the root: "a.b" with
// 5 becomes {"b":5}, then {"a":{"b":5}}. Neighbours of "b" survive, and an object value is merged
// with an object already there.
void setJsonPath(QJsonObject& root, const QString& dottedPath, const QJsonValue& value)
{
    const auto parts = dottedPath.split(u'.');
    QJsonValue over = value;
    for (auto i = parts.size() - 1; i >= 0; --i)
        over = QJsonObject{{parts[i], over}};
    root = mergedValue(root, over).toObject();
}

std::optional<DevServerSettings> DevServerSettings::fromJson(const QJsonObject& json, const QString& baseDir,
                                                             QString* error)
{
    DevServerSettings s;
    const QDir base(baseDir);
    // Relative paths count from `baseDir`, and absolute ones pass unchanged.
    s.fixturePath = base.absoluteFilePath(json.value(u"fixture").toString(QStringLiteral("demo-company.json")));
    s.largeCompany = json.value(u"largeCompany").toBool(false);
    s.hostileTexts = json.value(u"hostileTexts").toBool(false);
    s.mediaServer = json.value(u"mediaServer").toBool(false);
    const auto dataDir = json.value(u"dataDir").toString();
    // An empty setting stays empty so that start() can choose the temporary folder;
    // absoluteFilePath() would turn it into the base folder itself.
    s.dataDir = dataDir.isEmpty() ? QString() : base.absoluteFilePath(dataDir);

    const auto im = endpoint(json.value(u"im"), QStringLiteral("im"), error);
    if (!im)
        return std::nullopt;
    s.im = *im;
    const auto web = json.value(u"web").toObject();
    // Only the hosts named here get an entry, and start() listens for just those. An unknown name
    // is an error, so a misspelt key does not silently leave a host out.
    for (auto it = web.begin(); it != web.end(); ++it) {
        const auto host = webHostFromName(it.key());
        if (!host) {
            if (error)
                *error = QStringLiteral("web: unknown host kind %1").arg(it.key());
            return std::nullopt;
        }
        const auto e = endpoint(it.value(), QStringLiteral("web.") + it.key(), error);
        if (!e)
            return std::nullopt;
        s.web.insert(*host, *e);
    }
    const auto cloud = json.value(u"cloud").toObject();
    const auto upload = endpoint(cloud.value(u"upload"), QStringLiteral("cloud.upload"), error);
    if (!upload)
        return std::nullopt;
    s.cloudUpload = *upload;
    const auto relays = json.value(u"relay").toObject();
    // Each relay is optional: one that is not mentioned keeps the default of its Endpoint member,
    // and start() still calls listen() with it.
    for (const auto& [key, target] : {std::pair{QStringLiteral("primary"), &s.relayPrimary},
                                      std::pair{QStringLiteral("backup"), &s.relayBackup}}) {
        if (!relays.contains(key))
            continue;
        const auto e = endpoint(relays.value(key), QStringLiteral("relay.") + key, error);
        if (!e)
            return std::nullopt;
        *target = *e;
    }
    // The key of a bucket is its kind, and its object holds the address fields next to the names
    // and keys, so endpoint() reads the same object.
    const auto buckets = cloud.value(u"buckets").toObject();
    for (auto it = buckets.begin(); it != buckets.end(); ++it) {
        const auto o = it.value().toObject();
        const auto e = endpoint(o, QStringLiteral("cloud.buckets.") + it.key(), error);
        if (!e)
            return std::nullopt;
        BucketConfig b;
        b.kind = it.key();
        b.name = resolved(o.value(u"name"));
        b.accessKey = resolved(o.value(u"accessKey"));
        b.secretKey = resolved(o.value(u"secretKey"));
        b.urlSignKey = resolved(o.value(u"urlSignKey"));
        b.host = e->host;
        b.port = e->port;
        s.buckets.append(b);
    }
    const auto secrets = json.value(u"secrets").toObject();
    s.signSalt = resolved(secrets.value(u"signSalt"));
    s.customerServiceSalt = resolved(secrets.value(u"customerServiceSalt"));
    s.envelopeKey = resolved(secrets.value(u"envelopeKey"));
    // Kept as written, placeholders included, because the addresses they stand for are known only
    // once the servers run.
    s.clientOverrides = json.value(u"client").toObject();
    return s;
}

std::optional<DevServerSettings> DevServerSettings::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QJsonParseError parseError{};
    const auto doc = QJsonDocument::fromJson(file.readAll(), &parseError);
    if (!doc.isObject()) {
        if (error)
            *error = QStringLiteral("%1 is not a JSON object: %2").arg(path, parseError.errorString());
        return std::nullopt;
    }
    // The folder of the settings file becomes the base, so its relative paths do not depend on the
    // working directory.
    return fromJson(doc.object(), QFileInfo(path).absolutePath(), error);
}

DevServer::DevServer(QObject* parent)
    : QObject(parent)
{
}

DevServer::~DevServer()
{
    stop();
}

// Starts from a stopped state, so it can be called again with other settings. The settings are
// copied because seeding and clientDeployment() read them later. The fixture is loaded before a
// server is built, so a bad fixture opens no port.
bool DevServer::start(const DevServerSettings& settings, QString* error)
{
    stop();
    m_settings = settings;
    auto company = DemoCompany::load(settings.fixturePath, error);
    if (!company)
        return false;
    if (settings.largeCompany)
        company = largeDemoCompany(std::move(*company));
    // Comes after the large company is generated, so the function gets the generated people as
    // well.
    if (settings.hostileTexts)
        company = hostileDemoCompany(std::move(*company));
    // The account book takes over the company; the IM server, the web back end and several
    // services below are built with a reference to the book, so it has to exist first.
    m_accounts = std::make_unique<AccountBook>(std::move(*company));

    // Checked ahead of listen(), which gets a port but no address, so another host in the settings
    // would otherwise be ignored without a word. A missing host passes, as endpoint() fills in
    // 127.0.0.1.
    if (settings.im.host != QHostAddress(QHostAddress::LocalHost)) {
        if (error)
            *error = QStringLiteral("im: the IM server listens on 127.0.0.1 only");
        stop();
        return false;
    }
    m_im = std::make_unique<ImServer>(*m_accounts);
    if (!m_im->listen(settings.im.port, error)) {
        stop();
        return false;
    }
    m_im->seedHistory();

    WebSecrets secrets;
    secrets.signSalt = settings.signSalt;
    secrets.customerServiceSalt = settings.customerServiceSalt;
    // The envelope is the client's AES-128-CBC of the parameters' JSON, in Base64.
    secrets.openEnvelope = [key = settings.envelopeKey](const QString& cData) -> std::optional<QByteArray> {
        // The lambda holds its own copy of the key, so it does not depend on the caller's
        // settings. No key means no envelope can be opened.
        if (key.isEmpty())
            return std::nullopt;
        // A null result counts as a failed decryption; text that is merely empty is passed on.
        const auto text = aesDecryptString(cData, key);
        if (text.isNull())
            return std::nullopt;
        return text.toUtf8();
    };
    // A missing secret is only a warning, so the server still starts for work that does not need
    // it.
    for (const auto& [name, value] : {std::pair{"signSalt", settings.signSalt},
                                      std::pair{"customerServiceSalt", settings.customerServiceSalt},
                                      std::pair{"envelopeKey", settings.envelopeKey}})
        if (value.isEmpty())
            Log::warn(QStringLiteral("devserver: the secret %1 is not set; requests that need it are refused").arg(QLatin1String(name)));
    m_web = std::make_unique<WebBackend>(*m_accounts, secrets);
    m_favourites = std::make_unique<Favourites>();
    m_favourites->addRoutes(*m_web);
    m_friendService = std::make_unique<FriendService>(*m_accounts);
    m_friendService->addRoutes(*m_web);
    m_collectedEmotions = std::make_unique<CollectedEmotions>();
    m_collectedEmotions->addRoutes(*m_web);
    addGroupRoutes(*m_web, *m_im, *m_accounts);
    m_notices = std::make_unique<GroupNotices>(*m_im, *m_accounts);
    m_notices->addRoutes(*m_web);
    // Notices need no cloud store and can be seeded now; the group files must wait for download
    // addresses.
    seedNotices();
    m_groupFiles = std::make_unique<GroupFiles>(*m_im, *m_accounts);
    m_groupFiles->addRoutes(*m_web);
    m_meetings = std::make_unique<MeetingRooms>(*m_im, *m_accounts,
                                                quint32(DeploymentSettings::instance().integer(QStringLiteral("meetings.sdkAppId"))));
    m_meetings->addRoutes(*m_web);
    // This service gets the web back end in its constructor, which is why addRoutes() takes no
    // argument here.
    m_qrSignIn = std::make_unique<QrSignIn>(*m_accounts, *m_web);
    m_qrSignIn->addRoutes();
    m_webSignOn = std::make_unique<WebSignOn>(*m_accounts, *m_web, settings.envelopeKey);
    m_webSignOn->addRoutes();
    // A person trying the client sends the demo application's notice to a signed-in account.
    m_web->route(WebHost::UserCenter, QStringLiteral("dev/apps/publish"), [this](const WebCall& c) {
        // The "account" parameter may also be a mobile number, as userByAccount() accepts both. An
        // unknown person and a message id of 0 end in the same refusal.
        const DemoUser* user = m_accounts->company().userByAccount(c.params.value(QStringLiteral("account")));
        if (!user || !publishWebApplication(user->imId))
            return refused(QStringLiteral("没有这个账号"));
        return ok();
    });
    m_web->allowWithoutToken(WebHost::UserCenter, QStringLiteral("dev/apps/publish"));
    // The ports open only after the routes are registered, so the first request already finds
    // them.
    for (auto it = settings.web.begin(); it != settings.web.end(); ++it)
        if (!m_web->listen(it.key(), it.value().host, it.value().port, error)) {
            stop();
            return false;
        }

    auto dataDir = settings.dataDir;
    if (dataDir.isEmpty())
        dataDir = QDir::temp().filePath(QStringLiteral("velune-devserver"));
    // Stores the folder really used, with the temporary default filled in, because
    // startMediaServer() reads it.
    m_dataDir = dataDir;
    m_cloud = std::make_unique<CloudStore>(QDir(dataDir).filePath(QStringLiteral("cloud")));
    if (!m_cloud->start(settings.cloudUpload.host, settings.cloudUpload.port, settings.buckets, error)) {
        stop();
        return false;
    }
    m_relayPrimary = std::make_unique<TunnelRelay>();
    m_relayBackup = std::make_unique<TunnelRelay>();
    // The backup is tried only when the primary listens; if either fails, stop() also closes the
    // servers opened before.
    if (!m_relayPrimary->listen(settings.relayPrimary.host, settings.relayPrimary.port, error) ||
        !m_relayBackup->listen(settings.relayBackup.host, settings.relayBackup.port, error)) {
        stop();
        return false;
    }
    // Needs the started store, since the seeded file's address comes from downloadUrl().
    seedGroupFiles();
    if (settings.hostileTexts)
        seedHostileTexts();
    if (settings.mediaServer) {
        // Meetings run without media when the media server cannot start; the rest is unaffected.
        QString mediaError;
        if (!startMediaServer(mediaError))
            qWarning("velune-devserver: no media server: %s", qPrintable(mediaError));
    }
    return true;
}

// May be called repeatedly: a running server is kept, and one that no longer runs is replaced by a
// new instance. On failure m_media is null again, so the "media.url" placeholder stays undefined.
bool DevServer::startMediaServer(QString& error)
{
    if (m_media && m_media->running())
        return true;
    m_media = std::make_unique<JanusServer>();
    // The process id in the name, as in "janus-4711", keeps two dev servers with the same data
    // folder apart.
    const QString folder = QDir(m_dataDir.isEmpty() ? QDir::tempPath() : m_dataDir)
                               .filePath(QStringLiteral("janus-%1").arg(QCoreApplication::applicationPid()));
    if (!m_media->start(folder, error)) {
        m_media.reset();
        return false;
    }
    return true;
}

// Does nothing when the fixture has no group 30002. File entries name the group as the text
// "group_30002", while notices use the bare number.
void DevServer::seedGroupFiles()
{
    // The client team's group shares a folder and a guide anybody may download.
    if (!m_im->group(30002))
        return;
    const QString key = QStringLiteral("MAC/IM/GROUP/202612/client-guide.txt");
    const QByteArray guide = QStringLiteral("客户端开发规范\n\n一、提交前本地跑通全部测试。\n二、界面文字放在文本常量表里。\n").toUtf8();
    m_cloud->put(QStringLiteral("general"), key, guide); // kept from an earlier run otherwise
    GroupFiles::Entry folder;
    folder.groupId = QStringLiteral("group_30002");
    folder.name = seededText(QStringLiteral("设计稿"));
    folder.folder = true;
    folder.creator = 20002;
    folder.level = 1;
    m_groupFiles->add(folder);
    // Copying the folder entry gives the file the same group, creator and level; only the name,
    // kind, size and address are set anew.
    GroupFiles::Entry file = folder;
    // Only the stem is altered, so the name still ends in ".txt" whatever hostile() does to the
    // text.
    file.name = m_settings.hostileTexts ? hostile(QStringLiteral("客户端开发规范")) + QStringLiteral(".txt")
                                        : QStringLiteral("客户端开发规范.txt");
    file.folder = false;
    // Counts bytes of the UTF-8 text and not characters, so it agrees with the object stored
    // above.
    file.size = guide.size();
    file.url = m_cloud->downloadUrl(QStringLiteral("general"), key);
    m_groupFiles->add(file);
}

void DevServer::seedNotices()
{
    // The client team's group (30002, 李静's) has a pinned notice and an older long one.
    if (!m_im->group(30002))
        return;
    // Times are in seconds, and 86400 is one day: the pinned notice was added three days ago and
    // pinned one day ago. The second notice is a week old and sets no topTime.
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    GroupNotices::Notice pinned;
    pinned.groupId = 30002;
    pinned.creator = 20002;
    pinned.title = seededText(QStringLiteral("本周发布安排"));
    pinned.content = seededText(QStringLiteral("周四晚上八点封版，周五上午灰度发布，请各位在周三前合入代码。"));
    pinned.addtime = now - 3 * 86400;
    pinned.topTime = now - 86400;
    m_notices->add(pinned);
    GroupNotices::Notice rules;
    rules.groupId = 30002;
    rules.creator = 20002;
    rules.title = seededText(QStringLiteral("代码评审约定"));
    QStringList lines;
    for (const char* line : {"一、每个合并请求至少一位同事评审通过后再合入。", "二、评审意见在一个工作日内回复，不能回复的请说明原因。",
                             "三、提交说明写清楚改了什么、为什么改，不写“修复问题”这样的空话。", "四、测试要覆盖改动的主要路径和出错路径。",
                             "五、界面改动附上截图，方便评审的同事对照。", "六、合入后留意构建结果，构建失败由提交人负责修复。"})
        lines << QString::fromUtf8(line);
    // The lines are joined first, so seededText() treats the whole notice as one text.
    rules.content = seededText(lines.join(u'\n'));
    rules.addtime = now - 7 * 86400;
    m_notices->add(rules);
}

QString DevServer::seededText(const QString& text) const
{
    return m_settings.hostileTexts ? hostile(text) : text;
}

void DevServer::seedHostileTexts()
{
    // What people write beyond the fixture: group nicknames, remarks, a stranger's request.
    const DemoCompany& company = m_accounts->company();
    // Takes at most the first six members of a group, and ids without a user are skipped. The real
    // name may already carry the hostile text from the fixture step, so it is cut where that
    // begins and the text is not added twice; when it is not found, indexOf() gives -1 and left()
    // keeps the whole name.
    for (const DemoGroup& g : company.groups)
        for (const quint32 member : g.members.mid(0, 6))
            if (const DemoUser* user = company.userByImId(member))
                m_im->setNickname(g.groupId, member, hostile(user->realName.left(user->realName.indexOf(kHostileText)) +
                                                            QStringLiteral("的昵称")));
    // friendsOf() reports a pair from both sides, so each of the two friends gets a remark about
    // the other.
    for (const DemoUser& u : company.users) {
        for (const quint32 friendId : company.friendsOf(u.imId))
            if (const DemoUser* f = company.userByImId(friendId))
                m_friendService->addRemark(u.userId, f->userId, f->imId, hostile(QStringLiteral("备注")));
    }
    // Every colleague who is no friend of the first person asks to be one.
    if (company.users.isEmpty())
        return;
    const DemoUser& first = company.users.first();
    const QList<quint32> friends = company.friendsOf(first.imId);
    // Walks the users in list order, passing over the first person and that person's friends.
    for (const DemoUser& u : company.users) {
        if (u.imId == first.imId || friends.contains(u.imId))
            continue;
        FriendService::Request request;
        request.from = u.imId;
        request.to = first.imId;
        request.greeting = hostile(QStringLiteral("你好，加个好友"));
        request.earlier = {hostile(QStringLiteral("上次的问候")), hostile(QStringLiteral("更早的问候"))};
        m_friendService->addRequest(request);
        // Ends the walk after one match, so a single request is seeded, with its two earlier
        // greetings.
        break;
    }
}

// Works after a partial start and when called twice, since resetting an empty pointer does
// nothing. The order matters at the end: the notices, meetings and group files were built on the
// IM server and go before it, and the account book they share goes last.
void DevServer::stop()
{
    m_relayPrimary.reset();
    m_relayBackup.reset();
    m_notices.reset();
    m_cloud.reset();
    m_qrSignIn.reset();
    m_meetings.reset();
    m_media.reset();
    m_webSignOn.reset();
    m_web.reset();
    m_groupFiles.reset();
    m_im.reset();
    m_accounts.reset();
}

// Finds the value for a dotted name such as "im.port", "web.<host>.url" or
// "cloud.<kind>.mediaHost". An unknown name, or one whose server does not run, gives Undefined,
// which the caller must tell apart from an empty text.
QJsonValue DevServer::placeholder(const QString& name) const
{
    const auto parts = name.split(u'.');
    if (parts.size() == 2 && parts[0] == u"im" && m_im) {
        if (parts[1] == u"host")
            return QStringLiteral("127.0.0.1");
        if (parts[1] == u"port")
            return m_im->port();
    }
    if (parts.size() == 3 && parts[0] == u"web" && m_web) {
        const auto host = webHostFromName(parts[1]);
        // Port 0 means that this host is not listening, so there is no address to give.
        if (!host || m_web->port(*host) == 0)
            return QJsonValue::Undefined;
        const auto url = m_web->baseUrl(*host);
        if (parts[2] == u"url")
            return url;
        if (parts[2] == u"host")
            return QUrl(url).host() + u':' + QString::number(m_web->port(*host));
        if (parts[2] == u"port")
            return m_web->port(*host);
    }
    if (parts.size() == 3 && parts[0] == u"relay" && m_relayPrimary && (parts[1] == u"primary" || parts[1] == u"backup")) {
        const TunnelRelay& r = parts[1] == u"primary" ? *m_relayPrimary : *m_relayBackup;
        if (parts[2] == u"host")
            return r.host().toString();
        if (parts[2] == u"port")
            return r.port();
    }
    if (parts.size() == 2 && parts[0] == u"media" && parts[1] == u"url")
        return m_media && m_media->running() ? QJsonValue(m_media->url()) : QJsonValue(QJsonValue::Undefined);
    if (parts.size() == 3 && parts[0] == u"cloud" && m_cloud) {
        if (parts[1] == u"upload" && parts[2] == u"url")
            return m_cloud->uploadUrl();
        if (parts[2] == u"mediaHost") {
            const auto host = m_cloud->mediaHost(parts[1]);
            return host.isEmpty() ? QJsonValue(QJsonValue::Undefined) : QJsonValue(host);
        }
    }
    return QJsonValue::Undefined;
}

// Works on a copy of `base`. Each override's key is a dotted path, and only string values have
// placeholders filled; objects, numbers and the like go in as they are, without a look inside.
QJsonObject DevServer::clientDeployment(const QJsonObject& base) const
{
    static const QRegularExpression pattern(QStringLiteral("\\$\\{([A-Za-z0-9_.]+)\\}"));
    auto out = base;
    for (auto it = m_settings.clientOverrides.begin(); it != m_settings.clientOverrides.end(); ++it) {
        QJsonValue value = it.value();
        if (value.isString()) {
            const auto text = value.toString();
            const auto whole = pattern.match(text);
            // True when the first match covers the whole string. "${im.port}" then gives a number,
            // while "${im.host}:${im.port}" goes to the other branch and gives text.
            if (whole.hasMatch() && whole.capturedLength() == text.size()) {
                value = placeholder(whole.captured(1)); // keeps numbers numbers
            } else {
                QString filled = text;
                // Matches are sought in the original text and replaced in the copy, so a filled-in
                // value is not searched for placeholders in turn. An unknown name becomes empty
                // text here.
                auto matches = pattern.globalMatch(text);
                while (matches.hasNext()) {
                    const auto m = matches.next();
                    const auto v = placeholder(m.captured(1));
                    filled.replace(m.captured(0), v.isDouble() ? QString::number(v.toInteger()) : v.toString());
                }
                value = filled;
            }
        }
        // A string that is nothing but an unknown placeholder arrives here undefined, and the base
        // keeps its own value for that path.
        if (!value.isUndefined())
            setJsonPath(out, it.key(), value);
    }
    return out;
}

// Returns 0 when the server is not started and otherwise what sendServiceMessage() gives; the
// "dev/apps/publish" route reads 0 as failure.
quint32 DevServer::publishWebApplication(quint32 imId)
{
    if (!m_im || !m_webSignOn)
        return 0;
    const QJsonObject content{{QStringLiteral("content"), QStringLiteral("协同办公已开通，点击进入")},
                              {QStringLiteral("name"), QStringLiteral("协同办公")},
                              {QStringLiteral("pcurl"), m_webSignOn->appUrl()},
                              {QStringLiteral("isSsourl"), 1},
                              {QStringLiteral("showCompanyList"), 1}};
    return m_im->sendServiceMessage(kWebApplicationService, imId, content);
}

QString DevServer::demoAccountsText() const
{
    if (!m_accounts)
        return {};
    QString out;
    const auto& users = m_accounts->company().users;
    // The large company's generated people are summed up in one line.
    constexpr qsizetype kListed = 40;
    // Added only when people are left out: with 40 users there is no such line, with 41 it says
    // the first 40 of 41.
    if (users.size() > kListed)
        out += QStringLiteral("  (the first %1 of %2; the others sign in as staff00001 and up with velune123)\n")
                   .arg(kListed).arg(users.size());
    // The negative widths pad on the right, so the columns line up for short values; longer ones
    // are not cut.
    for (const auto& u : users.mid(0, kListed))
        out += QStringLiteral("  %1  %2  %3  %4\n")
                   .arg(u.account, -12)
                   .arg(u.password, -10)
                   .arg(u.realName, -4)
                   .arg(u.companyId.isEmpty() ? QStringLiteral("(friend, no company)") : u.post);
    return out;
}

} // namespace velune::devserver
