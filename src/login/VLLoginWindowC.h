#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace velune {

class UserDefaults;

// What the login window needs of the signed-in user's record for the login report.
struct LoginReportUser {
    QVariant cUserId;
    QVariant cUserType;
    QVariant cMobile;
    QVariant cRealName;
    QVariant cCompanyName;
    QVariant cUserName;
    QVariant cTaxNum;
};

// The per-user configuration value that remembers which page-set version was unpacked.
struct PageSetVersionAccess {
    // nullopt: no entry; a null string: an entry without a value.
    std::function<std::optional<QString>()> get;
    std::function<void(const QString&)> set;
};

// Posts a report (its JSON text) to the customer-service host; the reply's JSON object, or
// nullopt when it was not delivered.
using ReportPoster = std::function<void(const QByteArray& json, std::function<void(std::optional<QJsonObject>)>)>;

// The login window's file and report duties: the shipped emotion images and chat page set
// unpacked by version, and the install and login reports.
class VLLoginWindowC {
public:
    explicit VLLoginWindowC(UserDefaults& defaults, const QString& appFolder = QString());

    void handleEmotionZip();
    // handleEmotionZip in halves, so that the files can be written off the main thread: the
    // version the defaults hold (main thread), the files as that version asks (any thread;
    // true when an archive was unpacked), then the unpacked version recorded (main thread).
    QVariant storedEmotionVersion() const;
    bool unpackEmotions(const QVariant& storedVersion) const;
    void recordEmotionVersion();
    bool unZipEmotionByPath(const QString& folder);
    // The user-centre id names the user's folder; ids that cannot name a folder are refused.
    // The folder is published at once and the files are written on the file-copy queue; pages
    // wait for them through PageSetReady, and done follows on the main thread. The defaults
    // must outlive the unpack.
    void handleHtmlZip(const QString& userCenterId, const PageSetVersionAccess& config,
                       std::function<void()> done = {});

    static QJsonObject installRecord();
    static QJsonObject loginRecord(const LoginReportUser& user, const QString& imId);
    bool needsInstallInfo() const;
    void updateInstallInfo(const ReportPoster& post);
    void updateLoginInfo(const LoginReportUser& user, const ReportPoster& post);

    QString emotionFolder() const;
    QString htmlFolder(const QString& userCenterId) const;
    // The archives; the built-in ones unless replaced (tests).
    void setArchivePaths(const QString& emotions, const QString& html);

    static QString emotionVersion();
    static QString htmlVersion();

private:
    struct PageSetPlan {
        QString folder;
        QString staleFolder; // an older version's, removed first
        bool newVersion = false; // unpacked whatever is on disk
    };
    // On any thread: true when an archive was unpacked.
    static bool unpackPageSet(const PageSetPlan& plan, const QString& archive);
    static bool unpack(const QString& resource, const QString& override, const QString& folder);
    bool unpackEmotionsTo(const QString& folder) const;
    static bool isBroken(const QString& folder);

    UserDefaults& m_defaults;
    QString m_appFolder;
    QString m_emotionArchive;
    QString m_htmlArchive;
};

} // namespace velune
