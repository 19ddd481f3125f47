/*
 * Keeps login accounts, user settings and robot details in JSON files under one folder, and
 * passwords and the token in the secret store. The accounts file is read afresh for each query and
 * rewritten whole for each change, while settings and robots are held in memory and written out
 * after a change. Secret store answers arrive through callbacks, so a password is handed to a
 * callback and the token is looked up once at construction. The current user name and the login
 * record's token come from provider functions set from outside.
 */
#include "login/VLUserConfig.h"

#include "core/AppFolder.h"
#include "core/util/FileSaves.h"
#include "login/AccountPassword.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>

namespace velune {

namespace {

// These names are the keys of data already on disk and in the secret store; with a changed name,
// existing entries are no longer found.
const QString kAccounts = QStringLiteral("accounts");
const QString kAllUsers = QStringLiteral("allUsers");
const QString kIgnore = QStringLiteral("ignoreUpdateVersion");
const QString kPassword = QStringLiteral("password");
const QString kRemember = QStringLiteral("isRememberPassword");
const QString kUserId = QStringLiteral("PARRINUSERID");
const QString kTokenAccount = QStringLiteral("PARRINUSERTOKEN");
const QString kPasswordService = QStringLiteral("Velune remembered password");
const QString kTokenService = QStringLiteral("Velune user centre");

// A file that cannot be read, does not parse or holds something other than an object gives an
// empty object, so callers start from nothing instead of failing.
QJsonObject readJsonObject(const QString& path)
{
    const std::optional<QByteArray> bytes = FileSaves::read(path);
    if (!bytes)
        return {};
    const auto doc = QJsonDocument::fromJson(*bytes);
    return doc.isObject() ? doc.object() : QJsonObject();
}

void writeJson(const QString& path, const QJsonObject& object, QJsonDocument::JsonFormat format)
{
    FileSaves::save(path, QJsonDocument(object).toJson(format), QStringLiteral("user settings"));
}

} // namespace

VLUserConfig& VLUserConfig::sharedInstance()
{
    static VLUserConfig store(applicationSupportDirectory());
    return store;
}

VLUserConfig::VLUserConfig(const QString& folder) : m_context(std::make_unique<QObject>()), m_folder(folder)
{
    QDir().mkpath(m_folder);
    m_userConfigs = readJsonObject(userConfigPath()).toVariantMap();
    m_userConfigs.remove(kTokenAccount); // a token never lives in the file

    QDir().mkpath(QFileInfo(robotPath()).absolutePath());
    m_robotDataConfigs = readJsonObject(robotPath());
    writeRobots();

    // Until this answers, m_storedToken is unset and getToken falls back to an empty string. A
    // missing token is kept as a null string, which marks the lookup as answered.
    SecretStore::lookup(kTokenService, kTokenAccount, m_context.get(), [this](const std::optional<QString>& stored) {
        if (!m_storedToken) // a token saved meanwhile is the newer one
            m_storedToken = stored.value_or(QString());
    });
}

VLUserConfig::~VLUserConfig() = default;

QString VLUserConfig::accountsPath() const { return m_folder + QStringLiteral("/VLUserConfigLoginInfo"); }
QString VLUserConfig::userConfigPath() const { return m_folder + QStringLiteral("/imUserConfig.plist"); }
QString VLUserConfig::robotPath() const { return m_folder + QStringLiteral("/RobotDataConfig/RobotDataConfig"); }

QJsonObject VLUserConfig::readAccounts() const
{
    return readJsonObject(accountsPath());
}

void VLUserConfig::writeAccounts(const QJsonObject& root) const
{
    writeJson(accountsPath(), root, QJsonDocument::Compact);
}

void VLUserConfig::writeUserConfig() const
{
    writeJson(userConfigPath(), QJsonObject::fromVariantMap(m_userConfigs), QJsonDocument::Indented);
}

void VLUserConfig::writeRobots() const
{
    writeJson(robotPath(), m_robotDataConfigs, QJsonDocument::Indented);
}

// With an empty name nothing is saved and remembered is not called. It is also not called without
// a context, or once the context is gone.
void VLUserConfig::saveUserLoginInfo(const QString& name, const QVariantMap& record, QObject* context,
                                     std::function<void(bool)> remembered)
{
    if (name.isEmpty())
        return;
    QJsonObject root = readAccounts();
    QVariantMap stored = record;
    const QString password = stored.value(kPassword).toString();
    // The file keeps the field's shape only; the protected password goes to the secret store.
    stored.insert(kPassword, QString(""));
    const bool remember = stored.value(kRemember).toBool() && !password.isEmpty();
    if (remember) {
        QPointer<QObject> caller(context);
        SecretStore::store(kPasswordService, name, AccountPassword::protect(password, name), m_context.get(),
                           [this, name, caller, remembered = std::move(remembered)](bool kept) {
                               // The flags are turned off so that the file does not promise a
                               // password the store failed to keep. This answer has to come after
                               // writeAccounts(root) below, since root was read earlier and would
                               // overwrite the change.
                               if (!kept) {
                                   updateUserInfoByName(name, {{kRemember, false}, {QStringLiteral("isAutoLogin"), false}});
                                   SecretStore::remove(kPasswordService, name);
                               }
                               if (remembered && caller)
                                   remembered(kept);
                           });
    } else {
        // Clears a password kept by an earlier save, when the user had still chosen to be
        // remembered.
        SecretStore::remove(kPasswordService, name);
    }
    QJsonObject accounts = root.value(kAccounts).toObject();
    accounts.insert(name, QJsonObject::fromVariantMap(stored));
    root.insert(kAccounts, accounts);

    // The list runs from the latest login to the oldest, each name once: saving c into a, b, c
    // gives c, a, b. Going backwards keeps the indexes valid while entries are removed.
    QJsonArray users = root.value(kAllUsers).toArray();
    for (qsizetype i = users.size() - 1; i >= 0; --i) {
        if (users.at(i).toString() == name)
            users.removeAt(i);
    }
    users.prepend(name);
    root.insert(kAllUsers, users);
    writeAccounts(root);
    // remembered is still intact here, as it is moved from only when remember is true. The answer
    // true means that nothing failed, not that a password is kept.
    if (!remember && remembered && context) {
        QPointer<QObject> caller(context);
        SecretStore::afterCalls(m_context.get(), [caller, remembered = std::move(remembered)] {
            if (caller)
                remembered(true);
        });
    }
}

QVariantMap VLUserConfig::getUserLoginInfo() const
{
    return readAccounts().toVariantMap();
}

// Each missing level reads as an empty object, so an unknown name gives an empty map.
QVariantMap VLUserConfig::accountByName(const QString& name) const
{
    if (name.isEmpty())
        return {};
    return readAccounts().value(kAccounts).toObject().value(name).toObject().toVariantMap();
}

QStringList VLUserConfig::allUsers() const
{
    QStringList names;
    for (const auto& v : readAccounts().value(kAllUsers).toArray())
        names << v.toString();
    return names;
}

QString VLUserConfig::lastUserName() const
{
    const auto names = allUsers();
    return names.isEmpty() ? QString() : names.first();
}

// An empty name answers with a null string, a name without a remembered password with an empty
// one. The flag in the accounts file decides first: when it is off, the password entry is not
// looked up.
void VLUserConfig::passwordByName(const QString& name, QObject* context, std::function<void(const QString&)> done) const
{
    if (name.isEmpty() || !isRememberPasswordByName(name)) {
        // Through the store all the same, so answers keep the order of the questions.
        const QString none = name.isEmpty() ? QString() : QStringLiteral("");
        SecretStore::afterCalls(context, [done = std::move(done), none] { done(none); });
        return;
    }
    SecretStore::lookup(kPasswordService, name, context, [done = std::move(done), name](const std::optional<QString>& text) {
        // The password was protected with the account name, so the same name is needed to open it.
        done(text ? AccountPassword::open(*text, name) : QStringLiteral(""));
    });
}

// Without a password the flags are not read, so a stored auto-login flag has no effect on its own.
// This object must still exist when the answer arrives.
void VLUserConfig::rememberedLoginByName(const QString& name, QObject* context,
                                         std::function<void(const RememberedLogin&)> done) const
{
    passwordByName(name, context, [this, name, done = std::move(done)](const QString& password) {
        RememberedLogin login;
        login.password = password;
        // The flags as they stand when the password arrives.
        if (!password.isEmpty()) {
            login.rememberPassword = isRememberPasswordByName(name);
            login.autoLogin = isAutoLoginByName(name);
        }
        done(login);
    });
}

bool VLUserConfig::isRememberPasswordByName(const QString& name) const
{
    return accountByName(name).value(kRemember).toBool();
}

bool VLUserConfig::isAutoLoginByName(const QString& name) const
{
    return accountByName(name).value(QStringLiteral("isAutoLogin")).toBool();
}

QString VLUserConfig::userHeadUrlStrByName(const QString& name) const
{
    return accountByName(name).value(QStringLiteral("headUrlStr")).toString();
}

QString VLUserConfig::currentUserName() const
{
    return m_currentUserName ? m_currentUserName() : QString();
}

QString VLUserConfig::currentUserImid() const
{
    const QString name = currentUserName();
    if (name.isEmpty())
        return QString();
    return accountByName(name).value(QStringLiteral("userIMID")).toString();
}

void VLUserConfig::updateUserInfo(const QVariantMap& fields)
{
    updateUserInfoByName(currentUserName(), fields);
}

// Entries follow allUsers, latest login first: a limit of 2 on c, a, b gives c and a, and a limit
// of 0 gives none.
QVariantList VLUserConfig::accountListEntries(int limit) const
{
    QVariantList entries;
    for (const auto& name : allUsers()) {
        if (entries.size() >= limit)
            break;
        entries << QVariantMap{{QStringLiteral("name"), name}, {QStringLiteral("headUrlStr"), userHeadUrlStrByName(name)}};
    }
    return entries;
}

void VLUserConfig::updateUserInfoByName(const QString& name, const QVariantMap& fields)
{
    if (name.isEmpty())
        return;
    QJsonObject root = readAccounts();
    QJsonObject accounts = root.value(kAccounts).toObject();
    // An unknown name is ignored, as inserting it here would create an account that allUsers does
    // not list.
    if (!accounts.contains(name))
        return;
    QVariantMap record = accounts.value(name).toObject().toVariantMap();
    for (auto it = fields.cbegin(); it != fields.cend(); ++it) {
        if (it.key() == kPassword)
            continue; // passwords change only through a save with the user's choice
        record.insert(it.key(), it.value());
    }
    accounts.insert(name, QJsonObject::fromVariantMap(record));
    root.insert(kAccounts, accounts);
    writeAccounts(root);
}

// Removes the account, its place in the login list and its password together, so that none
// outlives the others. Other keys in the file, such as the ignored version, are kept.
void VLUserConfig::deleteUserByName(const QString& name)
{
    if (name.isEmpty())
        return;
    QJsonObject root = readAccounts();
    QJsonObject accounts = root.value(kAccounts).toObject();
    accounts.remove(name);
    root.insert(kAccounts, accounts);
    QJsonArray users = root.value(kAllUsers).toArray();
    for (qsizetype i = users.size() - 1; i >= 0; --i) {
        if (users.at(i).toString() == name)
            users.removeAt(i);
    }
    root.insert(kAllUsers, users);
    writeAccounts(root);
    SecretStore::remove(kPasswordService, name);
}

QString VLUserConfig::theIgnoreUpdateVersion() const
{
    return readAccounts().value(kIgnore).toString(QStringLiteral(""));
}

// A null version removes the key, while an empty one is stored; both read back as an empty string.
void VLUserConfig::updateIgnoreVersion(const QString& version)
{
    QJsonObject root = readAccounts();
    if (version.isNull())
        root.remove(kIgnore);
    else
        root.insert(kIgnore, version);
    writeAccounts(root);
}

void VLUserConfig::saveToken(const QString& token)
{
    if (token.isEmpty())
        return;
    // Set before the store call so that getToken returns the new token at once, and a startup
    // lookup that answers late leaves it alone.
    m_storedToken = token;
    SecretStore::store(kTokenService, kTokenAccount, token);
}

void VLUserConfig::saveUserID(const QString& userId)
{
    if (userId.isEmpty())
        return;
    m_userConfigs.insert(kUserId, userId);
    writeUserConfig();
}

void VLUserConfig::forgetLastLogin()
{
    // A null string rather than an unset value: the startup lookup fills only an unset one, so a
    // late answer cannot bring the old token back.
    m_storedToken = QString();
    SecretStore::remove(kTokenService, kTokenAccount);
    m_userConfigs.remove(kUserId);
    writeUserConfig();
}

QString VLUserConfig::userID() const
{
    return m_userConfigs.value(kUserId).toString();
}

// The login record's token wins over the stored one, even after forgetLastLogin. A stored text of
// null counts as no token.
QString VLUserConfig::getToken() const
{
    if (m_loginRecordToken) {
        const QString token = m_loginRecordToken();
        if (!token.isEmpty())
            return token;
    }
    if (!m_storedToken || *m_storedToken == QLatin1String("null"))
        return QStringLiteral("");
    return *m_storedToken;
}

// Robots not in the list keep their entries, but a listed one is replaced whole: if it comes with
// a name only, its earlier image is lost. Ids become text keys, so the number 42 is stored under
// "42", and items without an imId are skipped.
void VLUserConfig::saveRobotDataConfigByArr(const QVariantList& robots)
{
    if (robots.isEmpty())
        return;
    for (const auto& item : robots) {
        const QVariantMap robot = item.toMap();
        const QVariant imId = robot.value(QStringLiteral("imId"));
        if (!imId.isValid() || imId.isNull())
            continue;
        QJsonObject entry;
        for (const QString& key : {QStringLiteral("name"), QStringLiteral("image")}) {
            if (robot.contains(key))
                entry.insert(key, QJsonValue::fromVariant(robot.value(key)));
        }
        m_robotDataConfigs.insert(imId.toString(), entry);
    }
    writeRobots();
}

// A known robot without details gives an empty map, not nullopt. VLTempUserModule relies on this,
// as it takes any value as proof that the id is a robot.
std::optional<QVariantMap> VLUserConfig::getRobotInfoByImid(const QString& imId) const
{
    if (imId.isEmpty() || !m_robotDataConfigs.contains(imId))
        return std::nullopt;
    return m_robotDataConfigs.value(imId).toObject().toVariantMap();
}

QString VLUserConfig::getRobotNameByImid(const QString& imId) const
{
    return getRobotInfoByImid(imId).value_or(QVariantMap()).value(QStringLiteral("name")).toString();
}

QString VLUserConfig::getRobotIconByImid(const QString& imId) const
{
    return getRobotInfoByImid(imId).value_or(QVariantMap()).value(QStringLiteral("image")).toString();
}

// The provider is asked anew on each call, so a change of user shows at once.
void VLUserConfig::setCurrentUserNameProvider(std::function<QString()> provider)
{
    m_currentUserName = std::move(provider);
}

void VLUserConfig::setLoginRecordTokenProvider(std::function<QString()> provider)
{
    m_loginRecordToken = std::move(provider);
}

} // namespace velune
