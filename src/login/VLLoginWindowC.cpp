/*
 * Unpacks the emotion and page archives into folders named by version, and builds and sends the
 * install and login reports. Both unpackings follow one pattern: a changed version replaces the
 * old folder, and a missing or too small folder is unpacked again. The emotion steps run on the
 * calling thread, while handleHtmlZip settles the versions first and leaves the file work to a
 * queue. Versions are kept in the user defaults, and the page set's also in a configuration value
 * reached through callbacks.
 */
#include "login/VLLoginWindowC.h"

#include "core/AppFolder.h"
#include "core/GKClientState.h"
#include "core/PageSetReady.h"
#include "core/Logging.h"
#include "core/UtilTools.h"
#include "core/defaults/UserDefaults.h"
#include "core/util/FileCopy.h"
#include "login/ZipArchive.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <memory>

namespace velune {

namespace {

const QString kEmotionVersionKey = QStringLiteral("LocalEmotionVersion");
const QString kHtmlPrePath = QStringLiteral("HtmlPrePath");
const QString kHtmlVersionKey = QStringLiteral("HtmlVersion");
const QString kInstallVersionKey = QStringLiteral("VL-APP-Install-Log-Version");
// A folder whose files total no more than this was emptied or cut short.
constexpr quint64 kBrokenFolderSize = 102'400;

// Absent values and the literal text "null" both become an empty string, so the reports carry
// neither.
QString text(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("");
    const QString s = value.toString();
    return s == QLatin1String("null") ? QStringLiteral("") : s;
}

void removeFolder(const QString& path)
{
    if (QFileInfo::exists(path))
        QDir(path).removeRecursively();
}

} // namespace

// The defaults are held by reference and used by callbacks that finish later, so they must outlive
// those as well as this object.
VLLoginWindowC::VLLoginWindowC(UserDefaults& defaults, const QString& appFolder)
    : m_defaults(defaults), m_appFolder(appFolder.isEmpty() ? applicationSupportDirectory() : appFolder)
{
}

// Part of the folder's name: a new number here makes the next start unpack into a new folder.
QString VLLoginWindowC::emotionVersion() { return QStringLiteral("1.0"); }
QString VLLoginWindowC::htmlVersion() { return QStringLiteral("13.0"); }

void VLLoginWindowC::setArchivePaths(const QString& emotions, const QString& html)
{
    m_emotionArchive = emotions;
    m_htmlArchive = html;
}

QString VLLoginWindowC::emotionFolder() const
{
    return QStringLiteral("%1/.LocalEmotionVersion_%2").arg(m_appFolder, emotionVersion());
}

QString VLLoginWindowC::htmlFolder(const QString& userCenterId) const
{
    return QStringLiteral("%1/%2/.HtmlVersion_%3").arg(m_appFolder, userCenterId, htmlVersion());
}

// The limit itself counts as broken: 102400 bytes is broken, 102401 is not. Callers check first
// that the folder exists.
bool VLLoginWindowC::isBroken(const QString& folder)
{
    return UtilTools::fileSizeAtPath(folder) <= kBrokenFolderSize;
}

bool VLLoginWindowC::unpack(const QString& resource, const QString& override, const QString& folder)
{
    QString archive = override;
    // Lives to the end of the function, because the copied archive must exist while it is
    // unzipped; its destructor deletes the copy.
    QTemporaryDir scratch;
    if (archive.isEmpty()) {
        // minizip reads files, so the built-in archive is copied out first.
        archive = scratch.path() + QStringLiteral("/archive.zip");
        // Clearing the path lets a failed copy share the failure branch below with a failed unzip.
        if (!scratch.isValid() || !QFile::copy(resource, archive))
            archive.clear();
    }
    QString error;
    if (archive.isEmpty() || !ZipArchive::unzipFileAtPath(archive, folder, &error)) {
        Log::info(QStringLiteral("zipErr:%1").arg(folder));
        return false;
    }
    return true;
}

bool VLLoginWindowC::unpackEmotionsTo(const QString& folder) const
{
    return unpack(QStringLiteral(":/velune/archives/emotions.zip"), m_emotionArchive, folder);
}

bool VLLoginWindowC::unZipEmotionByPath(const QString& folder)
{
    if (!unpackEmotionsTo(folder))
        return false;
    recordEmotionVersion();
    return true;
}

void VLLoginWindowC::recordEmotionVersion()
{
    m_defaults.setValue(kEmotionVersionKey, emotionVersion());
    m_defaults.synchronize();
}

// Three separate steps: read the stored version, unpack, record. unpackEmotions itself does not
// touch the defaults.
void VLLoginWindowC::handleEmotionZip()
{
    if (unpackEmotions(storedEmotionVersion()))
        recordEmotionVersion();
}

QVariant VLLoginWindowC::storedEmotionVersion() const
{
    return m_defaults.value(kEmotionVersionKey);
}

// True only when an archive was unpacked in this call. False means either that the folder was fine
// or that the unpack failed; in both cases no version is recorded.
bool VLLoginWindowC::unpackEmotions(const QVariant& stored) const
{
    const QString folder = emotionFolder();
    if (!stored.isValid()) {
        if (unpackEmotionsTo(folder))
            return true;
    } else if (stored.toString() != emotionVersion()) {
        // With "0.9" stored and 1.0 current, .LocalEmotionVersion_0.9 is removed before the new
        // folder is filled.
        removeFolder(QStringLiteral("%1/.LocalEmotionVersion_%2").arg(m_appFolder, stored.toString()));
        if (unpackEmotionsTo(folder))
            return true;
    }
    // Also reached after a failed unpack above, which gets a second try if it left no folder.
    if (!QFileInfo::exists(folder))
        return unpackEmotionsTo(folder);
    if (isBroken(folder)) {
        removeFolder(folder);
        return unpackEmotionsTo(folder);
    }
    return false;
}

void VLLoginWindowC::handleHtmlZip(const QString& userCenterId, const PageSetVersionAccess& config,
                                   std::function<void()> done)
{
    // The id becomes a part of the folder's path, so it is checked before any path is built. done
    // still runs, so the caller is not left waiting.
    if (!UtilTools::isSafeIdComponent(userCenterId)) {
        Log::info(QStringLiteral("zipErr:%1").arg(QStringLiteral("refused user folder")));
        if (done)
            done();
        return;
    }
    // The defaults and the configuration value are read and written here; the files follow on
    // the disk's queue, where an unpack may wait a long time for a busy disk.
    PageSetPlan plan;
    plan.folder = htmlFolder(userCenterId);
    m_defaults.setValue(kHtmlPrePath, plan.folder);
    m_defaults.synchronize();
    const std::optional<QString> entry = config.get ? config.get() : std::nullopt;
    // No entry means a new version with no old folder to remove. "12.0" means a new version and a
    // stale .HtmlVersion_12.0. An empty entry or "13.0" leaves only the checks for a missing or
    // broken folder.
    if (!entry || (!entry->isEmpty() && *entry != htmlVersion())) {
        if (entry)
            plan.staleFolder = QStringLiteral("%1/%2/.HtmlVersion_%3").arg(m_appFolder, userCenterId, *entry);
        plan.newVersion = true;
        // Written before the unpack has run, so a later call no longer sees a new version and
        // relies on the folder checks.
        if (config.set)
            config.set(htmlVersion());
    }
    // Shared by the two functions below: the first writes the result, the second reads it.
    auto unpacked = std::make_shared<bool>(false);
    // The completion captures this pointer instead of the object, which may be gone by then.
    UserDefaults* defaults = &m_defaults;
    // Announced before the work is queued, so there is no gap in which the pages seem ready. The
    // completion ends it whether or not the unpack succeeded, and before done runs.
    PageSetReady::unpackBegan();
    FileCopy::runAsync(
        FileCopy::Queue::Copies,
        [plan, archive = m_htmlArchive, unpacked] { *unpacked = unpackPageSet(plan, archive); },
        [defaults, unpacked, done = std::move(done)] {
            if (*unpacked) {
                defaults->setValue(kHtmlVersionKey, htmlVersion());
                defaults->synchronize();
            }
            PageSetReady::unpackEnded();
            if (done)
                done();
        });
}

// Runs on the copy queue, so it works from the plan and the archive path alone and uses no
// defaults or configuration.
bool VLLoginWindowC::unpackPageSet(const PageSetPlan& plan, const QString& archive)
{
    const auto unpackTo = [&](const QString& folder) {
        return unpack(QStringLiteral(":/velune/archives/html.zip"), archive, folder);
    };
    if (plan.newVersion) {
        if (!plan.staleFolder.isEmpty())
            removeFolder(plan.staleFolder);
        if (unpackTo(plan.folder))
            return true;
    }
    if (!QFileInfo::exists(plan.folder))
        return unpackTo(plan.folder);
    if (isBroken(plan.folder)) {
        removeFolder(plan.folder);
        return unpackTo(plan.folder);
    }
    // The folder was already in order, so the completion leaves the stored version alone.
    return false;
}

QJsonObject VLLoginWindowC::installRecord()
{
    return {{"userid", ""},
            {"type", "2"},
            {"mac", text(UtilTools::getMacAddress())},
            {"os", text(UtilTools::getOSInfo())},
            {"version", text(UtilTools::getVersion())},
            {"einfo", text(UtilTools::getDeviceName())}};
}

// Starts from the install record and overwrites its empty userid. A company account, type "2",
// reports its company name as realname and its tax number as username.
QJsonObject VLLoginWindowC::loginRecord(const LoginReportUser& user, const QString& imId)
{
    QJsonObject record = installRecord();
    const bool company = text(user.cUserType) == QLatin1String("2");
    record.insert("userid", text(user.cUserId));
    record.insert("userType", text(user.cUserType));
    record.insert("imid", text(imId));
    record.insert("mobile", text(user.cMobile));
    record.insert("realname", text(company ? user.cCompanyName : user.cRealName));
    record.insert("username", text(company ? user.cTaxNum : user.cUserName));
    return record;
}

// True on a first run and after each change of version, until a report for the running version was
// accepted.
bool VLLoginWindowC::needsInstallInfo() const
{
    const QVariant stored = m_defaults.value(kInstallVersionKey);
    return !stored.isValid() || stored.toString() != UtilTools::getVersion();
}

void VLLoginWindowC::updateInstallInfo(const ReportPoster& post)
{
    if (!post)
        return;
    // Taken before sending, so the version recorded later is the one that was reported.
    const QString version = text(UtilTools::getVersion());
    UserDefaults* defaults = &m_defaults;
    post(QJsonDocument(installRecord()).toJson(QJsonDocument::Compact), [defaults, version](std::optional<QJsonObject> reply) {
        // Without a "true" result nothing is stored, so needsInstallInfo stays true and the report
        // can be sent again.
        if (!reply || reply->value("result").toString() != QLatin1String("true"))
            return;
        defaults->setValue(kInstallVersionKey, version);
        defaults->synchronize();
    });
}

void VLLoginWindowC::updateLoginInfo(const LoginReportUser& user, const ReportPoster& post)
{
    if (!post)
        return;
    const QString imId = GKClientState::shareInstance().userID();
    // The reply is ignored: a lost login report is not repeated here.
    post(QJsonDocument(loginRecord(user, imId)).toJson(QJsonDocument::Compact), [](std::optional<QJsonObject>) {});
}

} // namespace velune
