#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QObject;

namespace velune {

// Remembered accounts, the skipped update version, the user-centre id and token of the last
// login and the robot cache. Application-wide: its files lie directly in the application
// folder, so it works before anybody logs in. Remembered passwords and the token live in the
// secret store, never in these files.
class VLUserConfig {
public:
    static VLUserConfig& sharedInstance();
    // A store over the given folder (tests); the shared one uses the application folder.
    explicit VLUserConfig(const QString& folder);
    ~VLUserConfig();
    VLUserConfig(const VLUserConfig&) = delete;
    VLUserConfig& operator=(const VLUserConfig&) = delete;

    // Stores the record under the name, replacing an earlier one whole, and moves the name to
    // the front of the account list. Its "password" is remembered only when
    // "isRememberPassword" is true; otherwise any remembered one is forgotten. The secret store
    // answers later: when it refuses the password, the record loses "isRememberPassword" and
    // "isAutoLogin", so nothing claims a password that is not there, and remembered hears
    // false (on the main thread, unless context is gone); otherwise it hears true.
    void saveUserLoginInfo(const QString& name, const QVariantMap& record, QObject* context = nullptr,
                           std::function<void(bool)> remembered = {});
    // {"accounts": name → record, "allUsers": names, "ignoreUpdateVersion": text}.
    QVariantMap getUserLoginInfo() const;
    QVariantMap accountByName(const QString& name) const;
    QStringList allUsers() const;
    QString lastUserName() const;
    // The secret store's answer, on the main thread unless context is gone: null for an empty
    // name; "" when nothing is remembered or it does not open.
    void passwordByName(const QString& name, QObject* context, std::function<void(const QString&)> done) const;
    bool isRememberPasswordByName(const QString& name) const;
    bool isAutoLoginByName(const QString& name) const;
    // What the login form may offer for the account: its password, and the two choices only
    // with that password at hand, since a login without it would fail at every start. Answered
    // as passwordByName is.
    struct RememberedLogin {
        QString password;
        bool rememberPassword = false;
        bool autoLogin = false;
    };
    void rememberedLoginByName(const QString& name, QObject* context,
                               std::function<void(const RememberedLogin&)> done) const;
    QString userHeadUrlStrByName(const QString& name) const;
    QString currentUserName() const;
    QString currentUserImid() const;
    // Merges the fields into the current account's record; nothing without one.
    void updateUserInfo(const QVariantMap& fields);
    // The same for a named account.
    void updateUserInfoByName(const QString& name, const QVariantMap& fields);
    // The drop-down list under the account field: the most recent accounts first, at most
    // limit of them, each {"name", "headUrlStr"}.
    QVariantList accountListEntries(int limit = 10) const;
    void deleteUserByName(const QString& name);
    QString theIgnoreUpdateVersion() const;
    // A null version removes it.
    void updateIgnoreVersion(const QString& version);

    void saveToken(const QString& token);
    void saveUserID(const QString& userId);
    QString userID() const;
    // The stored token is read from the secret store when the store is made; until it answers
    // only a token saved meanwhile or the login record's counts.
    QString getToken() const;
    // Forgets the last login's user-centre id and token: a logout, which saveToken and
    // saveUserID cannot express, since they keep the last login's over an empty value.
    void forgetLastLogin();

    // Elements with "imId", "name", "image"; an empty list changes nothing.
    void saveRobotDataConfigByArr(const QVariantList& robots);
    QString getRobotNameByImid(const QString& imId) const;
    QString getRobotIconByImid(const QString& imId) const;
    // {"name", "image"}; nullopt for an id that is not a robot.
    std::optional<QVariantMap> getRobotInfoByImid(const QString& imId) const;

    // The login window's account field and the login record's token are not built here.
    void setCurrentUserNameProvider(std::function<QString()> provider);
    void setLoginRecordTokenProvider(std::function<QString()> provider);

    QString accountsPath() const;
    QString userConfigPath() const;
    QString robotPath() const;

private:
    QJsonObject readAccounts() const;
    void writeAccounts(const QJsonObject& root) const;
    void writeUserConfig() const;
    void writeRobots() const;

    // Answers of the secret store go to this; gone with the store, they are dropped.
    std::unique_ptr<QObject> m_context;
    QString m_folder;
    std::optional<QString> m_storedToken;
    QVariantMap m_userConfigs;
    QJsonObject m_robotDataConfigs;
    std::function<QString()> m_currentUserName;
    std::function<QString()> m_loginRecordToken;
};

} // namespace velune
