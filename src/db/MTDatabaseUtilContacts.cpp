#include "db/MTDatabaseUtil.h"

#include "core/AppFolder.h"
#include "core/MainQueue.h"
#include "core/util/UtilToolsFiles.h"
#include "db/StoreTables.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "model/SmallRecords.h"
#include "model/Spelling.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <thread>

namespace velune {

namespace mj = modeljson;

namespace {

// Above this many users one read of the remark table beats a look-up each.
constexpr qsizetype kRemarkLookupsAtMost = 64;

QString orEmpty(const QString& s)
{
    return s.isNull() || s == QLatin1String("null") ? QStringLiteral("") : s;
}

template <typename T>
void deliverOnMain(std::function<void(T)> completion, T value)
{
    if (completion)
        MainQueue::async([completion = std::move(completion), value = std::move(value)] { completion(value); });
}

VLFileEntityPtr fileFromRow(const rows::FileRow& row)
{
    return VLFileEntity::dicWithDBFileFromResult({{QStringLiteral("file_unique"), row.ID},
                                                  {QStringLiteral("file_url"), row.fileUrl},
                                                  {QStringLiteral("sessionId"), row.sessionId},
                                                  {QStringLiteral("file_name"), row.fileName},
                                                  {QStringLiteral("file_path"), row.savePath},
                                                  {QStringLiteral("file_state"), row.fileState},
                                                  {QStringLiteral("progress"), row.progress}});
}

rows::UserRow rowFromUser(const MTUserEntity& u)
{
    rows::UserRow row;
    row.ID = u.ID();
    row.cType = u.cType();
    row.realName = u.realName();
    row.pyRealName = u.pyRealName();
    row.avatar = u.avatar();
    row.departmentName = u.departmentName();
    row.departmentId = u.departmentId();
    row.email = u.email();
    row.gender = int(u.gender());
    row.position = u.position();
    row.tel = u.tel();
    row.empname = u.empname();
    row.pyname = u.pyname();
    row.signature = u.signature();
    row.eId = u.eId();
    row.userId = u.userId();
    row.fId = u.fId();
    row.status = int(u.status());
    return row;
}

QList<rows::UserRow> rowsFromUsers(const QList<MTUserEntityPtr>& users)
{
    QList<rows::UserRow> list;
    for (const auto& u : users)
        if (u)
            list << rowFromUser(*u);
    return list;
}

rows::GroupRow rowFromGroup(const MTGroupEntity& g)
{
    return rows::GroupRow{g.ID(),           g.name(),         g.avatar(),    g.groupCreatorId(),
                          int(g.groupType()), g.groupVersion(), g.isShield(), g.getMemberList()};
}

// True when path lies inside folder (both resolved, so ".." and links cannot leave it).
bool isInside(const QString& path, const QString& folder)
{
    const QString base = QFileInfo(folder).canonicalFilePath();
    const QString target = QFileInfo(path).canonicalFilePath();
    return !base.isEmpty() && !target.isEmpty() && target.startsWith(base + u'/');
}

bool isDownloadState(const QString& state)
{
    return state == filestate::notDown || state == filestate::waitDown || state == filestate::downing ||
           state == filestate::downed || state == filestate::downFail || state == filestate::cancelDown ||
           state == filestate::downInvalid;
}

// A record's file may be removed only where the client keeps files of its own: its folders,
// and the downloads folder for a file it downloaded (an upload's path is the user's original).
bool isClientFile(const QString& path, const QString& state)
{
    if (!QFileInfo(path).isFile())
        return false;
    if (isInside(path, applicationSupportDirectory()) ||
        isInside(path, QStandardPaths::writableLocation(QStandardPaths::CacheLocation)))
        return true;
    return isDownloadState(state) && isInside(path, QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
}

// One copy of each text that many colleagues repeat (their department, its id, the title,
// the company, a default picture): the large company's 20,000 colleagues share about 1,300
// departments.
class SharedTexts {
public:
    void share(QString& text)
    {
        if (text.isEmpty())
            return;
        const auto it = m_texts.constFind(text);
        if (it != m_texts.cend())
            text = *it;
        else
            m_texts.insert(text);
    }

    // The texts of a colleague's row that many rows repeat.
    void shareRow(rows::UserRow& row)
    {
        for (QString* text : {&row.departmentName, &row.departmentId, &row.position, &row.eId, &row.avatar, &row.signature})
            share(*text);
    }

private:
    QSet<QString> m_texts;
};

} // namespace

// ---- users ----

MTUserEntityPtr MTDatabaseUtil::userFromResult(const rows::UserRow& row)
{
    if (row.ID.isNull())
        return nullptr;
    auto u = MTUserEntity::create();
    u->setID(row.ID);
    u->setRealName(row.realName);
    u->setPyRealName(row.pyRealName);
    u->setAvatar(row.avatar);
    u->setDepartmentName(row.departmentName);
    u->setDepartmentId(row.departmentId);
    u->setEmail(row.email);
    u->setGender(row.gender);
    u->setTel(row.tel);
    u->setEmpname(row.empname);
    u->setPyname(row.pyname);
    u->setSignature(row.signature);
    u->setPosition(row.position);
    u->setUserId(row.userId);
    u->setEId(row.eId);
    u->buildSimpPy();
    return u;
}

MTUserEntityPtr MTDatabaseUtil::dicWithDBFriendToUserEntity(const rows::UserRow& row)
{
    auto u = MTUserEntity::create();
    u->setID(row.ID);
    u->setRealName(row.realName);
    u->setAvatar(row.avatar);
    u->setEmail(row.email);
    u->setTel(row.tel);
    u->setGender(row.gender);
    u->setPyRealName(row.pyRealName);
    u->setUserId(row.userId);
    u->setFId(row.fId);
    u->setCType(row.cType);
    u->buildSimpPy();
    return u;
}

MTUserEntityPtr MTDatabaseUtil::tempUserFromResult(const rows::UserRow& row)
{
    auto u = MTUserEntity::create();
    u->setID(row.ID);
    u->setRealName(row.realName);
    u->setAvatar(row.avatar);
    u->setTel(row.tel);
    u->setGender(row.gender);
    u->setUserId(row.userId);
    return u;
}

void MTDatabaseUtil::inserFriends(const QList<MTUserEntityPtr>& users, std::function<void(bool)> completion)
{
    const auto list = rowsFromUsers(users);
    const bool open = inDatabase([&](DbConnection& db) {
        const bool ok = rows::insertFriends(db, list);
        if (completion)
            completion(ok);
    });
    if (!open && completion)
        completion(false);
}

QList<MTUserEntityPtr> MTDatabaseUtil::getAllFriends()
{
    QList<rows::UserRow> list;
    inDatabase([&](DbConnection& db) { list = rows::allFriends(db); });
    QList<MTUserEntityPtr> users;
    for (const auto& row : list)
        users << dicWithDBFriendToUserEntity(row);
    return users;
}

void MTDatabaseUtil::insertAllUser(const QList<MTUserEntityPtr>& users, const QString& companyId,
                                   std::function<void(bool)> completion)
{
    if (companyId.isNull())
        return;
    const auto list = rowsFromUsers(users);
    const bool open = inDatabase([&](DbConnection& db) {
        dropHandovers(tables::contactsTable(companyId));
        const bool ok = rows::insertColleagues(db, companyId, list);
        if (completion)
            completion(ok);
    });
    if (!open && completion)
        completion(false);
}

QList<rows::UserRow> MTDatabaseUtil::colleagueRows(const QList<MTUserEntityPtr>& users)
{
    return rowsFromUsers(users);
}

void MTDatabaseUtil::insertAllUserInBackground(const QList<MTUserEntityPtr>& users, const QString& companyId,
                                               bool handOver)
{
    if (!companyId.isNull())
        insertAllUserInBackground(rowsFromUsers(users), companyId, handOver);
}

void MTDatabaseUtil::insertAllUserInBackground(QList<rows::UserRow> rows, const QString& companyId, bool handOver)
{
    if (companyId.isNull())
        return;
    auto queue = currentQueue();
    if (!queue)
        return;
    queue->inDatabaseAsync([this, list = std::move(rows), companyId, handOver, weak = std::weak_ptr(queue)](
                               DbConnection& db) {
        if (!handOver) {
            dropHandovers(tables::contactsTable(companyId));
            rows::insertColleagues(db, companyId, list);
            return;
        }
        // The users a read-back would make, made on another thread while the rows are written.
        QList<MTUserEntityPtr> stored;
        std::thread making([&] { stored = usersAsStored(list); });
        bool wholeTable = false;
        rows::insertColleagues(db, companyId, list, &wholeTable);
        making.join();
        if (auto queue = weak.lock(); queue && wholeTable)
            setHandover(companyId, queue, std::move(stored));
        else
            dropHandovers(tables::contactsTable(companyId));
    });
}

QList<MTUserEntityPtr> MTDatabaseUtil::usersAsStored(const QList<rows::UserRow>& written)
{
    // What the table gives back: a NULL for a null text, "" for an empty one, UTF-8 in between;
    // the rows of leavers (status 1) are not written.
    const auto stored = [](QString& text) {
        if (text.isNull())
            return;
        if (text.isEmpty())
            text = QStringLiteral("");
        else if (!text.isValidUtf16())
            text = QString::fromUtf8(text.toUtf8());
    };
    SharedTexts shared;
    QList<MTUserEntityPtr> users;
    users.reserve(written.size());
    for (rows::UserRow row : written) {
        if (row.status == 1)
            continue;
        for (QString* text : {&row.ID, &row.realName, &row.pyRealName, &row.avatar, &row.departmentName,
                              &row.departmentId, &row.email, &row.position, &row.tel, &row.empname, &row.pyname,
                              &row.signature, &row.eId, &row.userId})
            stored(*text);
        shared.shareRow(row);
        if (auto u = userFromResult(row))
            users << u;
    }
    return users;
}

void MTDatabaseUtil::setHandover(const QString& companyId, const std::shared_ptr<DbQueue>& queue,
                                 QList<MTUserEntityPtr> users)
{
    std::lock_guard lock(m_handoverMutex);
    m_handovers.insert(companyId, Handover{queue, std::move(users)});
}

std::optional<QList<MTUserEntityPtr>> MTDatabaseUtil::takeHandover(const QString& companyId,
                                                                  const std::shared_ptr<DbQueue>& queue)
{
    std::lock_guard lock(m_handoverMutex);
    const auto it = m_handovers.find(companyId);
    if (it == m_handovers.end())
        return std::nullopt;
    Handover handover = std::move(*it);
    m_handovers.erase(it);
    if (handover.queue.lock() != queue)
        return std::nullopt;
    return std::move(handover.users);
}

void MTDatabaseUtil::dropHandovers(const QString& table)
{
    std::lock_guard lock(m_handoverMutex);
    if (table.isNull()) {
        m_handovers.clear();
        return;
    }
    for (auto it = m_handovers.begin(); it != m_handovers.end();) {
        if (tables::contactsTable(it.key()) == table)
            it = m_handovers.erase(it);
        else
            ++it;
    }
}

QList<MTUserEntityPtr> MTDatabaseUtil::getAllUsersWithCompanyId(const QString& companyId)
{
    QList<MTUserEntityPtr> users;
    if (companyId.isNull())
        return users;
    auto queue = currentQueue();
    if (!queue)
        return users;
    std::optional<QList<rows::UserRow>> list;
    queue->inDatabase([&](DbConnection& db) {
        if (auto handedOver = takeHandover(companyId, queue))
            users = std::move(*handedOver);
        else
            list = rows::colleagues(db, companyId);
    });
    if (!list)
        return users;
    SharedTexts shared;
    users.reserve(list->size());
    for (auto& row : *list) {
        shared.shareRow(row);
        if (auto u = userFromResult(row))
            users << u;
    }
    return users;
}

QList<MTUserList> MTDatabaseUtil::queryUsers()
{
    QList<MTUserList> lists;
    const auto friends = getAllFriends();
    if (!friends.isEmpty())
        lists << MTUserList{QString(), friends};
    for (const QString& companyId : account().companyIds()) {
        const auto users = getAllUsersWithCompanyId(companyId);
        if (!users.isEmpty())
            lists << MTUserList{companyId, users};
    }
    return lists;
}

QList<MTUserEntityPtr> MTDatabaseUtil::queryDepartmentsUser(const QString& companyId, const QString& departmentId)
{
    QList<rows::UserRow> list;
    inDatabase([&](DbConnection& db) { list = rows::departmentColleagues(db, companyId, departmentId); });
    QList<MTUserEntityPtr> users;
    for (const auto& row : list)
        if (auto u = userFromResult(row))
            users << u;
    return users;
}

QString MTDatabaseUtil::departmentKey(const QString& departmentId)
{
    QString key = departmentId;
    for (QChar& c : key)
        if (c >= u'A' && c <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    return key;
}

QHash<QString, QStringList> MTDatabaseUtil::queryUserIdsByDepartment(const QString& companyId)
{
    QHash<QString, QStringList> byDepartment;
    if (companyId.isNull())
        return byDepartment;
    std::optional<QList<rows::UserRow>> list;
    inDatabase([&](DbConnection& db) { list = rows::colleagues(db, companyId); });
    for (const auto& row : list.value_or(QList<rows::UserRow>{})) {
        // Rows without an id make no user; a NULL list matches no department.
        if (row.ID.isNull() || row.departmentId.isNull())
            continue;
        QSet<QString> keys;
        for (const QString& id : row.departmentId.split(QLatin1Char(',')))
            keys.insert(departmentKey(id));
        for (const QString& key : keys)
            byDepartment[key] << row.ID;
    }
    return byDepartment;
}

bool MTDatabaseUtil::inserRemark(const QVariantList& remarks)
{
    if (remarks.isEmpty())
        return true;
    struct Applied {
        QString imid;
        QString remark;
        QString pymark;
    };
    QList<Applied> applied;
    bool ok = false;
    inDatabase([&](DbConnection& db) {
        db.setShouldCacheStatements(true);
        ok = true;
        for (const auto& item : remarks) {
            const QJsonObject dic = QJsonObject::fromVariantMap(item.toMap());
            const QString fuid = mj::text(dic, QStringLiteral("fuid"));
            if (mj::integer(dic, QStringLiteral("status")) != 0) {
                const rows::RemarkRow row{fuid, mj::text(dic, QStringLiteral("remark")),
                                          mj::text(dic, QStringLiteral("pymark"))};
                ok = rows::insertRemark(db, row);
                if (ok)
                    applied << Applied{mj::text(dic, QStringLiteral("imid")), row.remarkName, row.pyremark};
            } else {
                ok = rows::deleteRemark(db, fuid);
            }
            if (!ok)
                break;
        }
    });
    // The users in memory change on the caller's thread, not inside the database call.
    for (const auto& a : applied) {
        if (auto user = ModelServices::users().getOriginEntityWithOriginID(a.imid)) {
            user->setRemarkName(a.remark);
            user->setPyRemark(a.pymark);
            user->buildSimpPy();
        }
    }
    return ok;
}

QList<MTUserEntityPtr> MTDatabaseUtil::setAllUserRemark(const QList<MTUserEntityPtr>& users)
{
    QList<std::optional<rows::RemarkRow>> remarks;
    inDatabase([&](DbConnection& db) {
        if (!db.tableExists(tables::userRemark))
            return;
        // A roster of thousands reads the table once rather than once a user.
        if (users.size() > kRemarkLookupsAtMost) {
            const QHash<QString, rows::RemarkRow> all = rows::allRemarks(db);
            for (const auto& u : users) {
                const auto it = u && !u->userId().isNull() ? all.constFind(u->userId()) : all.constEnd();
                remarks << (it != all.constEnd() ? std::optional<rows::RemarkRow>(*it) : std::nullopt);
            }
            return;
        }
        for (const auto& u : users)
            remarks << (u ? rows::remarkForUser(db, u->userId()) : std::nullopt);
    });
    for (qsizetype i = 0; i < remarks.size(); ++i) {
        const auto& remark = remarks[i];
        if (!remark)
            continue;
        const auto& u = users[i];
        u->setRemarkName(remark->remarkName);
        u->setPyRemark(remark->pyremark);
        if (!u->pyRemark().isEmpty())
            u->setSimpPy(orEmpty(u->simpPy()) + u'\t' + spelling::initials(u->pyRemark()));
    }
    return users;
}

void MTDatabaseUtil::inserTempUsers(const QList<MTUserEntityPtr>& users)
{
    const auto list = rowsFromUsers(users);
    inDatabase([&](DbConnection& db) { rows::insertTempUsers(db, list); });
}

QList<MTUserEntityPtr> MTDatabaseUtil::getTempUsers()
{
    QList<rows::UserRow> list;
    inDatabase([&](DbConnection& db) { list = rows::tempUsers(db); });
    QList<MTUserEntityPtr> users;
    for (const auto& row : list)
        users << tempUserFromResult(row);
    return users;
}

void MTDatabaseUtil::cleanTempUserTable()
{
    inDatabase([&](DbConnection& db) { rows::deleteTempUsers(db); });
}

bool MTDatabaseUtil::updateUsers(const QList<MTUserEntityPtr>&)
{
    return false;
}

bool MTDatabaseUtil::updateContact(const QList<MTUserEntityPtr>&)
{
    return false;
}

// ---- groups ----

MTGroupEntityPtr MTDatabaseUtil::groupFromResult(const rows::GroupRow& row)
{
    if (row.groupId.isNull())
        return nullptr;
    auto group = MTGroupEntity::initWithGroupID(row.groupId, quint64(row.groupType), row.name, row.avatar,
                                                row.creatorId, row.shieldStatus,
                                                row.memberlist.split(u',', Qt::SkipEmptyParts), row.version);
    group->updateAvatarMarks();
    return group;
}

QList<MTGroupEntityPtr> MTDatabaseUtil::queryGroups()
{
    QList<rows::GroupRow> list;
    inDatabase([&](DbConnection& db) { list = rows::allGroups(db); });
    QList<MTGroupEntityPtr> groups;
    for (const auto& row : list)
        if (auto g = groupFromResult(row))
            groups << g;
    return groups;
}

void MTDatabaseUtil::insertGroups(const QList<MTGroupEntityPtr>& groups)
{
    QList<rows::GroupRow> list;
    for (const auto& g : groups)
        if (g)
            list << rowFromGroup(*g);
    inDatabase([&](DbConnection& db) { rows::insertGroups(db, list); });
}

void MTDatabaseUtil::updateGroups(const QList<MTGroupEntityPtr>& groups)
{
    QList<rows::GroupRow> list;
    for (const auto& g : groups)
        if (g)
            list << rowFromGroup(*g);
    inDatabase([&](DbConnection& db) { rows::updateGroups(db, list); });
}

void MTDatabaseUtil::deleteGroup(const QString& groupId)
{
    inDatabase([&](DbConnection& db) { rows::deleteGroup(db, groupId); });
}

void MTDatabaseUtil::insertGroupMembersNickName(const QVariantList& nicknames, const QString& groupId,
                                                std::function<void(bool)> completion)
{
    if (groupId.isNull())
        return;
    QList<std::pair<QString, QString>> entries;
    for (const auto& item : nicknames) {
        const QJsonObject dic = QJsonObject::fromVariantMap(item.toMap());
        entries.append({mj::text(dic, QStringLiteral("imid")), mj::text(dic, QStringLiteral("nickName"))});
    }
    const bool open = inDatabase([&](DbConnection& db) {
        const bool ok = rows::insertMemberNicknames(db, groupId, entries);
        if (completion)
            completion(ok);
    });
    if (!open && completion)
        completion(false);
}

void MTDatabaseUtil::getMemersNickWithGroup(const QString& groupId, std::function<void(QVariantMap)> completion)
{
    deliverOnMain(std::move(completion), getMembersNicknameWithGroup(groupId));
}

QVariantMap MTDatabaseUtil::getMembersNicknameWithGroup(const QString& groupId)
{
    QVariantMap nicknames;
    inDatabase([&](DbConnection& db) { nicknames = rows::memberNicknames(db, groupId); });
    return nicknames;
}

QString MTDatabaseUtil::getMemberNicknameWithImid(const QString& imid, const QString& groupId)
{
    QString nickname = QStringLiteral("");
    inDatabase([&](DbConnection& db) { nickname = rows::memberNickname(db, imid, groupId); });
    return nickname;
}

void MTDatabaseUtil::insertGroupMembersNickNameUpdate(const QString& time, const QString& groupId)
{
    if (time.isEmpty() || groupId.isEmpty())
        return;
    inDatabase([&](DbConnection& db) { rows::setMemberNicknameTime(db, groupId, time); });
}

void MTDatabaseUtil::getGroupUsersNickTimeWithGroupid(const QString& groupId, std::function<void(QString)> completion)
{
    QString time = QStringLiteral("0");
    inDatabase([&](DbConnection& db) { time = rows::memberNicknameTime(db, groupId); });
    deliverOnMain(std::move(completion), time);
}

// ---- configuration, emoticons, file records ----

QList<MTSysConfigEntityPtr> MTDatabaseUtil::querySysConfig()
{
    QList<std::pair<QString, QString>> list;
    inDatabase([&](DbConnection& db) { list = rows::allSysConfig(db); });
    QList<MTSysConfigEntityPtr> configs;
    for (const auto& [name, time] : list)
        configs << MTSysConfigEntity::initWithsysConfigName(name, time);
    return configs;
}

bool MTDatabaseUtil::insertSysConfig(const MTSysConfigEntityPtr& config)
{
    bool ok = false;
    if (config)
        inDatabase([&](DbConnection& db) {
            ok = rows::insertSysConfig(db, config->sysConfigName(), config->sysConfigValue());
        });
    return ok;
}

void MTDatabaseUtil::insertSysConfigInBackground(const MTSysConfigEntityPtr& config)
{
    if (!config)
        return;
    if (auto queue = currentQueue())
        queue->inDatabaseAsync([name = config->sysConfigName(), value = config->sysConfigValue()](DbConnection& db) {
            rows::insertSysConfig(db, name, value);
        });
}

bool MTDatabaseUtil::updateSysConfig(const MTSysConfigEntityPtr& config)
{
    bool ok = false;
    if (config)
        inDatabase([&](DbConnection& db) {
            ok = rows::updateSysConfig(db, config->sysConfigName(), config->sysConfigValue());
        });
    return ok;
}

bool MTDatabaseUtil::inserCustomEmoticons(const QVariantList& emoticons)
{
    QList<rows::EmoticonRow> list;
    for (const auto& item : emoticons) {
        const QJsonObject dic = QJsonObject::fromVariantMap(item.toMap());
        list << rows::EmoticonRow{mj::text(dic, QStringLiteral("id")), mj::text(dic, QStringLiteral("url")),
                                  mj::text(dic, QStringLiteral("remark")),
                                  mj::integer(dic, QStringLiteral("state")) == 2};
    }
    bool ok = false;
    const bool open = inDatabase([&](DbConnection& db) { ok = rows::insertEmoticons(db, list); });
    return open && ok;
}

QList<GKEmotionCollecModel> MTDatabaseUtil::getCustomEmoticons()
{
    QList<rows::EmoticonRow> list;
    inDatabase([&](DbConnection& db) { list = rows::allEmoticons(db); });
    QList<GKEmotionCollecModel> models;
    for (const auto& row : list)
        models << GKEmotionCollecModel{row.id, row.url, 0};
    return models;
}

void MTDatabaseUtil::delCustomEmoticonWithid(const QString& emoticonId)
{
    inDatabase([&](DbConnection& db) { rows::deleteEmoticon(db, emoticonId); });
}

void MTDatabaseUtil::delCustomEmoticons(const QList<GKEmotionCollecModel>& emoticons)
{
    for (const auto& e : emoticons)
        delCustomEmoticonWithid(e.idStr);
}

void MTDatabaseUtil::inserFileInfo(const VLFileEntityPtr& file)
{
    if (!file || file->fileID().isEmpty())
        return;
    const rows::FileRow row{file->fileID(),   file->fileUrl(),   file->sessionId(), file->filename(),
                            file->savepath(), file->fileState(), file->progress()};
    inDatabase([&](DbConnection& db) { rows::insertFile(db, row); });
}

VLFileEntityPtr MTDatabaseUtil::getFileInfoWithFileid(const QString& fileId)
{
    if (fileId.isEmpty())
        return nullptr;
    std::optional<rows::FileRow> row;
    inDatabase([&](DbConnection& db) { row = rows::fileById(db, fileId); });
    return row ? fileFromRow(*row) : nullptr;
}

void MTDatabaseUtil::loadFileInfosWithFileids(const QStringList& fileIds,
                                              std::function<void(QList<VLFileEntityPtr>)> completion)
{
    const auto deliver = [completion = std::move(completion)](const QList<std::optional<rows::FileRow>>& found) {
        QList<VLFileEntityPtr> list;
        for (const auto& row : found)
            list << (row ? fileFromRow(*row) : nullptr);
        if (completion)
            completion(list);
    };
    auto queue = currentQueue();
    if (!queue) {
        MainQueue::async([deliver, n = fileIds.size()] { deliver(QList<std::optional<rows::FileRow>>(n)); });
        return;
    }
    queue->inDatabaseAsync([fileIds, deliver](DbConnection& db) {
        QList<std::optional<rows::FileRow>> found;
        for (const QString& id : fileIds)
            found << (id.isEmpty() ? std::nullopt : rows::fileById(db, id));
        MainQueue::async([deliver, found = std::move(found)] { deliver(found); });
    });
}

bool MTDatabaseUtil::updateFile(const VLFileEntityPtr& file)
{
    if (!file)
        return false;
    const rows::FileRow row{file->fileID(),   file->fileUrl(),   file->sessionId(), file->filename(),
                            file->savepath(), file->fileState(), file->progress()};
    bool ok = false;
    inDatabase([&](DbConnection& db) { ok = rows::updateFile(db, row); });
    return ok;
}

bool MTDatabaseUtil::removeFileInfoWithSessionId(const QString& sessionId)
{
    bool ok = false;
    inDatabase([&](DbConnection& db) { ok = rows::deleteFilesForSession(db, sessionId); });
    if (ok) {
        // Null for an empty or unsafe session id, so no other folder can be named here.
        const QString folder = UtilTools::getCurrentUserSessionPathWithSessionId(sessionId, QStringLiteral("FileCache"));
        if (!folder.isEmpty())
            QDir(folder).removeRecursively();
    }
    return ok;
}

bool MTDatabaseUtil::removeFileInfoWithFileId(const QString& fileId)
{
    std::optional<rows::FileRow> record;
    bool ok = false;
    inDatabase([&](DbConnection& db) {
        record = rows::fileById(db, fileId);
        ok = rows::deleteFile(db, fileId);
    });
    if (record && !record->savePath.isEmpty() && isClientFile(record->savePath, record->fileState))
        QFile::remove(record->savePath);
    return ok;
}

void MTDatabaseUtil::cleanFileTable()
{
    inDatabase([&](DbConnection& db) { rows::deleteAllFiles(db); });
}

} // namespace velune
