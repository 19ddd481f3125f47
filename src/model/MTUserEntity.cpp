/*
 * Turns user records from JSON or the IM protocol into user entities, and turns those entities
 * into display names, search data and JSON for the chat pages. The friend and colleague readers
 * set the fields they find, then call buildSimpPy(), which derives the initials key and publishes
 * a copy for searching on other threads. Setting a search field later marks that copy out of date,
 * and searchCopy() replaces it when next called on the owning thread. The display methods share
 * one order of preference and ask the group service for nicknames. Small department, company and
 * online-state entities are built at the end.
 */
#include "model/MTUserEntity.h"

#include "core/UtilTools.h"
#include "core/util/StringAddition.h"
#include "core/cloud/CloudTools.h"
#include "core/image/MTImageCache.h"
#include "model/JsonFields.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/ModelJson.h"
#include "model/SearchMatch.h"
#include "model/ModelTexts.h"
#include "model/Spelling.h"

#include "proto/base_define.pb.h"

#include <QJsonArray>
#include <QUrl>

namespace velune {

namespace mj = modeljson;

static QString orEmpty(const QString& s) { return s.isNull() ? QStringLiteral("") : s; }

// Sets the fields but does not build the initials key or the search copy, so publishedSearchCopy()
// is null until buildSimpPy() or searchCopy() has run on the result.
MTUserEntityPtr MTUserEntity::initWithID(const QString& ID, const QString& empname, const QString& avatar,
                                         qint64 gender, const QString& department, const QString& departmentId,
                                         const QString& email, const QString& realName, const QString& pyrealName,
                                         const QString& tel, qint64 status, const QString& pinyin,
                                         const QString& signature, const QString& position, const QString& userid,
                                         const QString& eid, const QString& fid)
{
    auto user = create();
    user->setID(ID);
    user->setEmpname(empname);
    user->setAvatar(avatar);
    user->setGender(gender);
    user->setDepartmentName(department);
    user->setDepartmentId(departmentId);
    user->setEmail(email);
    user->setRealName(realName);
    user->setPyRealName(pyrealName);
    user->setTel(tel);
    user->setStatus(status);
    user->setPyname(pinyin);
    user->setSignature(signature);
    user->setPosition(position);
    user->setUserId(userid);
    user->setEId(eid);
    user->setFId(fid);
    return user;
}

MTUserEntityPtr MTUserEntity::initWithUserInfo(const pb::UserInfo& info)
{
    const QString empty = QStringLiteral("");
    auto user = initWithID(QString::number(info.userid()), empty, empty, 0, empty, empty, empty, empty, empty,
                           QString(), info.status(), empty, empty, empty, empty, empty, empty);
    return user;
}

namespace {
// A field is set only when its key is there and not null.
void readText(const QJsonObject& dic, const char* key, const std::function<void(const QString&)>& set)
{
    const QString k = QString::fromLatin1(key);
    if (mj::has(dic, k))
        set(mj::text(dic, k));
}
void readInteger(const QJsonObject& dic, const char* key, const std::function<void(qint64)>& set)
{
    const QString k = QString::fromLatin1(key);
    if (mj::has(dic, k))
        set(mj::integer(dic, k));
}
} // namespace

// A changed user gets a new copy object instead of an edit of the old one, so a thread still
// holding the earlier copy keeps reading unchanged data. The release store pairs with the acquire
// load in publishedSearchCopy(), which lets another thread see the copy fully built. The flag is
// cleared after the copy is made; this relies on setters running on the same thread, so that no
// change falls between the two.
std::shared_ptr<search::SearchableUser> MTUserEntity::searchCopy() const
{
    if (m_searchCopy.stale.load(std::memory_order_relaxed)) {
        m_searchCopy.copy.store(std::make_shared<search::SearchableUser>(search::SearchableUser::from(*this)),
                                std::memory_order_release);
        m_searchCopy.stale.store(false, std::memory_order_relaxed);
    }
    return m_searchCopy.copy.load(std::memory_order_relaxed);
}

// A pyRealName starts the key afresh, and pyname and pyRemark each add a tab and their initials.
// If the three give "zs", "z" and "ls", the key is "zs", tab, "z", tab, "ls". Without a pyRealName
// the parts are added to whatever key is already there, and with no earlier key the result begins
// with a tab.
void MTUserEntity::buildSimpPy()
{
    if (!pyRealName().isEmpty())
        setSimpPy(UtilTools::getInitials(pyRealName()));
    const auto append = [this](const QString& pinyin) {
        if (pinyin.isEmpty())
            return;
        QString prefix = simpPy();
        // The text "null" counts as no key, so that it does not end up as a searchable prefix.
        if (prefix.isNull() || prefix == QLatin1String("null"))
            prefix = QStringLiteral("");
        setSimpPy(prefix + u'\t' + UtilTools::getInitials(pinyin));
    };
    append(pyname());
    append(pyRemark());
    // With no pinyin at all, no setter has run above, so the copy is marked here to have it made
    // afresh in that case too.
    m_searchCopy.stale.store(true, std::memory_order_relaxed);
    searchCopy();
}

MTUserEntityPtr MTUserEntity::dicWithUserCenterToFriendEntity(const QJsonObject& dic)
{
    auto u = create();
    // The setters capture a plain pointer; they run before readText and readInteger return, while
    // u still owns the user.
    MTUserEntity* p = u.get();
    readText(dic, "c_imid", [p](const QString& v) { p->setID(v); });
    readText(dic, "c_name", [p](const QString& v) { p->setRealName(v); });
    readText(dic, "c_photo", [p](const QString& v) { p->setAvatar(v); });
    readText(dic, "c_email", [p](const QString& v) { p->setEmail(v); });
    readText(dic, "c_mobile", [p](const QString& v) { p->setTel(v); });
    readInteger(dic, "c_sex", [p](qint64 v) { p->setGender(v); });
    readText(dic, "c_pyname", [p](const QString& v) { p->setPyRealName(v); });
    readText(dic, "c_uid", [p](const QString& v) { p->setUserId(v); });
    readText(dic, "c_id", [p](const QString& v) { p->setFId(v); });
    readInteger(dic, "c_type", [p](qint64 v) { p->setCType(static_cast<qint32>(v)); });
    readInteger(dic, "state", [p](qint64 v) { p->setStatus(v); });
    u->buildSimpPy();
    return u;
}

// Touches the recent sessions, so it belongs on the main thread. The session's picture is replaced
// only when the record carried one; otherwise a missing avatarUrl would wipe the picture already
// shown.
MTUserEntityPtr MTUserEntity::dicWithUserCenterToUserEntity(const QJsonObject& dic)
{
    bool hasAvatar = false;
    auto u = userCenterRecordToEntity(dic, &hasAvatar);
    if (hasAvatar)
        showAvatarInSession(*u);
    return u;
}

// A single chat's session id is the peer's id, so the user's ID finds the session directly.
// Without such a session nothing happens, and the picture is changed in memory without a store
// update.
void MTUserEntity::showAvatarInSession(const MTUserEntity& user)
{
    // The recent-session row shows the colleague's newest picture.
    if (auto session = ModelServices::sessions().getSessionBySessionID(user.ID()))
        session->setAvatar(user.avatar());
}

MTUserEntityPtr MTUserEntity::userCenterRecordToEntity(const QJsonObject& dic, bool* hasAvatar)
{
    return userCenterRecordToEntity(QJsonFields(dic), hasAvatar);
}

// hasAvatar must not be null: it is reset first and becomes true when avatarUrl is present and not
// null, even if its text is empty. Department and state are read after buildSimpPy() because they
// are not search fields and leave the new copy up to date.
MTUserEntityPtr MTUserEntity::userCenterRecordToEntity(const JsonFields& dic, bool* hasAvatar)
{
    auto u = create();
    MTUserEntity* p = u.get();
    *hasAvatar = false;
    // A field is set only when its key is there and not null.
    const auto readText = [&dic](const char* key, const auto& set) {
        // The value is looked up once and then tested: undefined means the key is absent. In both
        // skipped cases the field keeps its default.
        const QJsonValue v = dic.value(QLatin1StringView(key));
        if (!v.isUndefined() && !v.isNull())
            set(mj::text(v));
    };
    const auto readInteger = [&dic](const char* key, const auto& set) {
        const QJsonValue v = dic.value(QLatin1StringView(key));
        if (!v.isUndefined() && !v.isNull())
            set(mj::integer(v));
    };
    readText("imId", [p](const QString& v) { p->setID(v); });
    readText("realName", [p](const QString& v) { p->setRealName(v); });
    readText("pyRealName", [p](const QString& v) { p->setPyRealName(v); });
    readText("avatarUrl", [p, hasAvatar](const QString& v) {
        p->setAvatar(v);
        *hasAvatar = true;
    });
    readText("email", [p](const QString& v) { p->setEmail(v); });
    readText("userTel", [p](const QString& v) { p->setTel(v); });
    readInteger("sex", [p](qint64 v) { p->setGender(v); });
    readText("empName", [p](const QString& v) { p->setEmpname(v); });
    readText("pyName", [p](const QString& v) { p->setPyname(v); });
    readText("userId", [p](const QString& v) { p->setUserId(v); });
    readText("eid", [p](const QString& v) { p->setEId(v); });
    readText("post", [p](const QString& v) { p->setPosition(v); });
    // Last of the search fields: it makes the search copy, which a field set later would leave
    // out of date for the first snapshot to make again on the main thread.
    u->buildSimpPy();

    QStringList names;
    QStringList ids;
    // Each department adds a name, even an empty one, but only a non-empty id is kept, so the two
    // lists may differ in length. Departments ("Sales", "7") and ("null", "") give the name "Sales
    // " with a trailing space and the id "7".
    dic.items(QLatin1StringView("departmentList"), [&](const JsonFields& department) {
        QString name = mj::text(department.value(QLatin1StringView("departmentName")));
        if (name.isNull() || name == QLatin1String("null"))
            name = QStringLiteral("");
        names << name;
        const QString id = mj::text(department.value(QLatin1StringView("departmentId")));
        if (!id.isEmpty())
            ids << id;
    });
    u->setDepartmentName(names.join(u' '));
    const QString joined = ids.join(u',');
    // "-1" marks a user for whom no department id was found.
    u->setDepartmentId(joined.isEmpty() ? QStringLiteral("-1") : joined);

    readInteger("state", [p](qint64 v) { p->setStatus(v); });
    return u;
}

// The keys differ in case from the colleague record: "imid" here, "imId" there.
MTUserEntityPtr MTUserEntity::dicWithTempUserToUserEntity(const QJsonObject& dic)
{
    auto u = create();
    MTUserEntity* p = u.get();
    readText(dic, "imid", [p](const QString& v) { p->setID(v); });
    readText(dic, "name", [p](const QString& v) { p->setRealName(v); });
    readText(dic, "photo", [p](const QString& v) { p->setAvatar(v); });
    readText(dic, "mobile", [p](const QString& v) { p->setTel(v); });
    readInteger(dic, "sex", [p](qint64 v) { p->setGender(v); });
    readText(dic, "uid", [p](const QString& v) { p->setUserId(v); });
    return u;
}

QString MTUserEntity::showName() const
{
    if (!remarkName().isEmpty())
        return remarkName();
    return orEmpty(realName());
}

// An empty session id skips the nickname lookup, and an empty nickname falls through to the real
// name. The result is never null.
QString MTUserEntity::showNickNameBySessionId(const QString& sessionId) const
{
    if (!remarkName().isEmpty())
        return remarkName();
    if (!sessionId.isEmpty()) {
        const QString nick = ModelServices::groups().groupMemberNicknameByGroupId(sessionId, *this);
        if (!nick.isEmpty())
            return nick;
    }
    return orEmpty(realName());
}

QString MTUserEntity::showNickNameBySession(const MTSessionEntity* session) const
{
    if (session && session->sessionType() == 2)
        return showNickNameBySessionId(session->sessionID());
    return showName();
}

QString MTUserEntity::showNickNameByMessage(const MTMessageEntity* message) const
{
    if (message && message->sessionType() == 2)
        return showNickNameBySessionId(message->sessionID());
    return showName();
}

QString MTUserEntity::showNickNameByGroup(const MTGroupEntity* group) const
{
    if (!group)
        return showName();
    return showNickNameBySessionId(group->ID());
}

// Tries the cheap match on the name first and converts to pinyin only when that fails. The loop
// includes n equal to the number of syllables, so a two-character name is tried in three
// spellings, n = 0, 1 and 2. Matching is case-sensitive, and an empty text matches at once.
bool MTUserEntity::adjustToSearchText(const QString& text) const
{
    if (realName().contains(text))
        return true;
    QStringList syllables;
    for (QChar c : realName())
        syllables << StringAddition::pinyin(QString(c));
    for (int n = 0; n <= syllables.size(); ++n) {
        if (spelling::briefSpellWord(syllables, n).contains(text))
            return true;
    }
    return false;
}

QJsonObject MTUserEntity::toJsonByIsRobotMessage(bool robot, const MTMessageEntity* message) const
{
    // An empty avatar has no thumbnail to fetch.
    const QString thumb = avatar().isEmpty() ? QString() : UtilTools::imageUrlStrForThumb(avatar(), QString(), 50, 50);
    // Stays empty while the thumbnail is not cached: this call then asks for the download and
    // returns without a picture path.
    QString avatarFile;
    if (!thumb.isEmpty()) {
        avatarFile = MTImageCache::shareInstance().filePathWithKey(thumb, QString(), 1);
        // The next rendering finds the file.
        if (avatarFile.isEmpty())
            ModelServices::chat().loadImageWithURL(thumb, QString(), 1);
    }
    const QString shown = showNickNameByMessage(message);
    // When no name picture is to be drawn, the colour is -1 and the picture's text is empty. The
    // drawn text comes from the real name, not from the remark or nickname sent as "name".
    const bool drawn = UtilTools::canShowProfileImageWithURLString(avatar(), realName(), simpPy());
    return QJsonObject{
        {QStringLiteral("ID"), orEmpty(ID())},
        {QStringLiteral("Empname"), empname().isEmpty() ? texts::kDefaultUserName : empname()},
        {QStringLiteral("avatar_100"), orEmpty(avatarFile)},
        {QStringLiteral("Gender"), gender()},
        {QStringLiteral("Email"), orEmpty(email())},
        {QStringLiteral("name"), shown.isEmpty() ? texts::kDefaultUserName : shown},
        {QStringLiteral("Tel"), orEmpty(tel())},
        {QStringLiteral("Status"), status()},
        {QStringLiteral("isRobot"), robot},
        {QStringLiteral("avatarBgColor"), drawn ? UtilTools::getprofileTypeWithName(realName(), simpPy()) : -1},
        {QStringLiteral("avatarName"), drawn ? StringAddition::profileName(realName()) : QStringLiteral("")},
    };
}

QString MTUserEntity::toJsonByIsRobotSession(bool robot, const MTSessionEntity* session) const
{
    // Looks up the full picture rather than a thumbnail and starts no download; if it is not
    // cached, the page gets the avatar value itself.
    QString shownAvatar = MTImageCache::shareInstance().filePathWithKey(avatar());
    if (shownAvatar.isEmpty())
        shownAvatar = orEmpty(avatar());
    return mj::pretty(QJsonObject{
        {QStringLiteral("ID"), orEmpty(ID())},
        {QStringLiteral("Empname"), orEmpty(empname())},
        {QStringLiteral("Avatar"), shownAvatar},
        {QStringLiteral("Gender"), gender()},
        {QStringLiteral("Email"), orEmpty(email())},
        {QStringLiteral("RealName"), showNickNameBySession(session)},
        {QStringLiteral("Tel"), orEmpty(tel())},
        {QStringLiteral("Status"), status()},
        {QStringLiteral("isRobot"), robot},
    });
}

// A changed real name makes two entities with the same ID unequal, while a remark or picture does
// not count.
bool MTUserEntity::isEqual(const MTUserEntity* other) const
{
    return other && other->ID() == ID() && other->realName() == realName();
}

// Hashing the ID alone agrees with isEqual(): equal users have equal IDs and so equal hashes.
// Users who differ only in real name share a hash, which a hash table allows.
size_t MTUserEntity::hash() const { return qHash(ID()); }

std::shared_ptr<MTDepartmentEntity> MTDepartmentEntity::initWithID(qint64 ID, const QString& name, qint64 parentID)
{
    auto d = std::make_shared<MTDepartmentEntity>();
    d->setID(ID);
    d->setName(name);
    d->setParentID(parentID);
    return d;
}

std::shared_ptr<MTDepartmentEntity> MTDepartmentEntity::initWithDepartmentInfo(const pb::DepartInfo& info)
{
    return initWithID(info.deptid(), QString::fromStdString(info.deptname()), info.parentdeptid());
}

// The four fields are set without testing for their keys, unlike the user readers above.
std::shared_ptr<GKIntranetEntity> GKIntranetEntity::initWithInfo(const QJsonObject& info)
{
    auto e = std::make_shared<GKIntranetEntity>();
    e->setCompanyId(mj::text(info, QStringLiteral("companyId")));
    e->setCompanyName(mj::text(info, QStringLiteral("companyName")));
    e->setCtaxnum(mj::text(info, QStringLiteral("ctaxnum")));
    e->setEmployeeId(mj::text(info, QStringLiteral("employeeId")));
    return e;
}

std::shared_ptr<GKUserStateEntity> GKUserStateEntity::initWithUserId(const QString& userId, quint64 state)
{
    auto e = std::make_shared<GKUserStateEntity>();
    e->setUserId(userId);
    e->setUState(state);
    return e;
}

} // namespace velune
