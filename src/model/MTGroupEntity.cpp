/*
 * Builds group records from separate parts, a protocol GroupInfo or a web detail dictionary, and
 * answers questions about them. The protocol path fills the entity first and then reads the marks
 * out of its avatar text; the web path updates the entity the group module holds, or makes a new
 * one. Kind, invite status and company id are parsed from the avatar text on each call, while
 * block mark and picture URL are stored and need updateAvatarMarks after a change of avatar.
 */
#include "model/MTGroupEntity.h"

#include "core/GKClientState.h"
#include "model/ModelJson.h"

#include "proto/base_define.pb.h"

#include <QJsonArray>

namespace velune {

namespace mj = modeljson;

std::shared_ptr<VLGroupExtend> VLGroupExtend::initGroupExtend(const QJsonValue& value)
{
    auto e = std::make_shared<VLGroupExtend>();
    if (!value.isObject())
        return e;
    const QJsonObject dic = value.toObject();
    // A dictionary without "admins" leaves the manager list empty; with it, ids keep their first
    // position and a repeated id is taken once.
    if (dic.contains(QStringLiteral("admins"))) {
        QStringList ids;
        for (const QJsonValue& admin : dic.value(QStringLiteral("admins")).toArray()) {
            const QString id = mj::text(admin.toObject(), QStringLiteral("id"));
            if (!id.isNull() && !ids.contains(id))
                ids << id;
        }
        e->setManagerIds(ids);
    }
    e->setUpdatetime(mj::integer(dic, QStringLiteral("updatetime")));
    e->setUrl(mj::text(dic, QStringLiteral("url")));
    e->setAudit(static_cast<qint32>(mj::integer(dic, QStringLiteral("audit"))));
    e->setGaudit(mj::integer(dic, QStringLiteral("gaudit")));
    e->setGauditQuestion(mj::text(dic, QStringLiteral("gauditQuestion")));
    const qint64 maxNum = mj::integer(dic, QStringLiteral("maxNum"));
    // A limit of 0 or below becomes 500. The cap comes before the narrowing, so 3000000000 gives
    // 2147483647 instead of wrapping.
    e->setMaxNum(maxNum > 0 ? static_cast<qint32>(std::min<qint64>(maxNum, INT32_MAX)) : 500);
    e->setGdescribe(mj::text(dic, QStringLiteral("gdescribe")));
    return e;
}

MTGroupEntity::MTGroupEntity() { setGroupExtend(std::make_shared<VLGroupExtend>()); }

MTGroupEntityPtr MTGroupEntity::initWithGroupID(const QString& groupId, quint64 groupType, const QString& name,
                                                const QString& avatar, const QString& creatorId, bool shieldStatus,
                                                const QStringList& groupUserIds, qint64 version)
{
    auto g = create();
    g->setID(groupId);
    g->setGroupType(groupType);
    g->setName(name);
    g->setAvatar(avatar);
    g->setGroupCreatorId(creatorId);
    g->setIsShield(shieldStatus);
    g->setGroupUserIds(groupUserIds);
    g->setGroupVersion(version);
    return g;
}

MTGroupEntityPtr MTGroupEntity::initWithGroupInfo(const pb::GroupInfo& info)
{
    QStringList members;
    for (const quint32 id : info.groupmemberlist()) {
        if (id != 0)
            members << QString::number(id);
    }
    auto g = initWithGroupID(QString::number(info.groupid()), static_cast<quint64>(info.grouptype()),
                             QString::fromStdString(info.groupname()), QString::fromStdString(info.groupavatar()),
                             QString::number(info.groupcreatorid()), info.shieldstatus() != 0, members,
                             info.version());
    // Has to follow the avatar being set, since the marks are read from it; initWithGroupID itself
    // leaves them alone.
    g->updateAvatarMarks();
    return g;
}

QJsonObject MTGroupEntity::avatarJson() const { return mj::parseObject(avatar()); }

void MTGroupEntity::updateAvatarMarks()
{
    // Cleared first, so that a block mark from an earlier avatar does not outlive it. avatarUrl
    // keeps its value when the new JSON has no picture_url.
    setIsGroupBlock(false);
    const QJsonValue parsed = mj::parse(avatar());
    if (!parsed.isObject())
        return;
    const QJsonObject json = parsed.toObject();
    if (mj::integer(json, QStringLiteral("block")) == 1)
        setIsGroupBlock(true);
    if (mj::has(json, QStringLiteral("picture_url")))
        setAvatarUrl(mj::text(json, QStringLiteral("picture_url")));
}

// The avatar JSON refines only the ordinary type; another protocol type is returned as it is.
quint64 MTGroupEntity::vlGroupType() const
{
    if (groupType() != VLGroupKindOrdinary)
        return groupType();
    if (avatar().isEmpty())
        return VLGroupKindOrdinary;
    const QJsonObject json = avatarJson();
    // tax_gid is looked at before InternelGroupId and decides alone: "3_77" gives 3, "4_77" gives
    // 4 and another form, such as "77", gives 5.
    if (mj::has(json, QStringLiteral("tax_gid"))) {
        const QString taxId = mj::text(json, QStringLiteral("tax_gid"));
        if (taxId.startsWith(QLatin1String("3_")))
            return VLGroupKindCompany;
        if (taxId.startsWith(QLatin1String("4_")))
            return VLGroupKindTaxCompany;
        return VLGroupKindFinanceTax;
    }
    if (!mj::text(json, QStringLiteral("InternelGroupId")).isEmpty())
        return VLGroupKindInternal;
    return VLGroupKindOrdinary;
}

bool MTGroupEntity::managerInviteStatus() const
{
    return groupType() == VLGroupKindOrdinary && mj::boolean(avatarJson().value(QStringLiteral("ManagerInvite")));
}

QString MTGroupEntity::internelGroupCompanyId() const
{
    if (groupType() == VLGroupKindOrdinary) {
        const QString id = mj::text(avatarJson(), QStringLiteral("InternelGroupId"));
        if (!id.isEmpty())
            return id;
    }
    return QStringLiteral("");
}

bool MTGroupEntity::selfIsManager() const
{
    const auto kept = ModelServices::groups().getOriginEntityWithOriginID(ID());
    if (!kept || !kept->groupExtend())
        return false;
    const QString me = GKClientState::shareInstance().userID();
    return !me.isEmpty() && kept->groupExtend()->managerIds().contains(me);
}

bool MTGroupEntity::isEqual(const MTGroupEntity* other) const
{
    return other && other->ID() == ID() && other->name() == name();
}

// Uses the id alone, a part of what isEqual compares, so equal groups get equal hashes.
size_t MTGroupEntity::hash() const { return qHash(ID()); }

MTGroupEntityPtr MTGroupEntity::taxGroupInfoDic(const QJsonObject& dic)
{
    QString groupId = mj::text(dic, QStringLiteral("groupId"));
    // Drops a prefix up to the last underscore: "3_77" becomes "77". Without one, lastIndexOf
    // gives -1 and the whole id stays.
    groupId = groupId.mid(groupId.lastIndexOf(u'_') + 1);

    MTGroupEntityPtr group = ModelServices::groups().getOriginEntityWithOriginID(groupId);
    // Type, avatar and members are filled in only for a group the module does not hold; a held one
    // keeps its own.
    if (!group) {
        group = create();
        group->setID(groupId);
        group->setGroupType(mj::integer(dic, QStringLiteral("groupType")) == 1 ? VLGroupKindAllStaff
                                                                                : VLGroupKindOrdinary);
        const QString uuid = mj::text(dic, QStringLiteral("uuid"));
        // The tax id joins the uuid's prefix to the bare group id, in the form vlGroupType()
        // reads: uuid "4_9" with group 77 gives "4_77", a uuid with neither prefix gives "77".
        QString taxId = groupId;
        if (uuid.startsWith(QLatin1String("3_")))
            taxId = QStringLiteral("3_") + groupId;
        else if (uuid.startsWith(QLatin1String("4_")))
            taxId = QStringLiteral("4_") + groupId;
        group->setAvatar(mj::compact(QJsonObject{{QStringLiteral("head"), QStringLiteral("")},
                                                 {QStringLiteral("tax_gid"), taxId}}));

        QStringList members;
        for (const QJsonValue& item : dic.value(QStringLiteral("memberList")).toArray()) {
            const QJsonObject member = item.toObject();
            // A member without a status is taken; with one, only 0 and 1 are, so status 2 is left
            // out.
            if (mj::has(member, QStringLiteral("status"))) {
                const qint64 status = mj::integer(member, QStringLiteral("status"));
                if (status != 0 && status != 1)
                    continue;
            }
            const QString id = QStringLiteral("user_") + mj::text(member, QStringLiteral("id"));
            if (!members.contains(id))
                members << id;
        }
        group->setGroupUserIds(members);
    }
    // From here on new and held groups are treated alike, so holders of the module's entity see
    // the new values. The extension is replaced as a whole: a reply without "admins" empties the
    // manager list that selfIsManager() reads.
    group->setGroupDetailInfo(dic);
    QString name = mj::text(dic, QStringLiteral("gname"));
    name.replace(u'\n', u' ').replace(u'\r', u' ');
    group->setName(name);
    group->setGroupExtend(VLGroupExtend::initGroupExtend(dic));
    return group;
}

} // namespace velune
