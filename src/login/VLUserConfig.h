#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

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

    // Stores the record under the name, replacing an earlier one whole, and moves the name to
    // the front of the account list. Its "password" is remembered only when
    // "isRememberPassword" is true; otherwise any remembered one is forgotten. False when the
    // secret store refused a password to remember: the record is then kept without
    // "isRememberPassword" and "isAutoLogin", so nothing claims a password that is not there.
    bool saveUserLoginInfo(const QString& name, const QVariantMap& record);
    // {"accounts": name → record, "allUsers": names, "ignoreUpdateVersion": text}.
    QVariantMap getUserLoginInfo() const;
    QVariantMap accountByName(const QString& name) const;
    QStringList allUsers() const;
    QString lastUserName() const;
    // Null for an empty name; "" when nothing is remembered or it does not open.
    QString passwordByName(const QString& name) const;
    bool isRememberPasswordByName(const QString& name) const;
    bool isAutoLoginByName(const QString& name) const;
    // What the login form may offer for the account: its password, and the two choices only
    // with that password at hand, since a login without it would fail at every start.
    struct RememberedLogin {
        QString password;
        bool rememberPassword = false;
        bool autoLogin = false;
    };
    RememberedLogin rememberedLoginByName(const QString& name) const;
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
    QString getToken() const;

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

    QString m_folder;
    QVariantMap m_userConfigs;
    QJsonObject m_robotDataConfigs;
    std::function<QString()> m_currentUserName;
    std::function<QString()> m_loginRecordToken;
};

} // namespace velune
