#pragma once

#include "model/GKOriginEntity.h"
#include "model/ModelServices.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <memory>

namespace velune::pb {
class GroupInfo;
} // namespace velune::pb

namespace velune {

// The settings the web back end keeps for a group: managers, review mode, description.
class VLGroupExtend {
public:
    // From a group-detail dictionary; anything else gives an empty extension.
    static std::shared_ptr<VLGroupExtend> initGroupExtend(const QJsonValue& dic);

    VELUNE_FIELD(QStringList, managerIds, setManagerIds)
    VELUNE_FIELD(qint64, updatetime, setUpdatetime)
    VELUNE_FIELD(QString, gdescribe, setGdescribe)
    VELUNE_FIELD(qint32, audit, setAudit)
    VELUNE_FIELD(QString, url, setUrl)
    VELUNE_FIELD(qint32, maxNum, setMaxNum)
    VELUNE_FIELD(qint64, gaudit, setGaudit)
    VELUNE_FIELD(QString, gauditQuestion, setGauditQuestion)
};

// Derived group kinds; the protocol itself knows only 1 and 2.
enum VLGroupKind : quint64 {
    VLGroupKindAllStaff = 1,
    VLGroupKindOrdinary = 2,
    VLGroupKindCompany = 3,
    VLGroupKindTaxCompany = 4,
    VLGroupKindFinanceTax = 5,
    VLGroupKindInternal = 6,
};

// One group chat: identity, members, muting, version, and the kind carried in the avatar JSON.
class MTGroupEntity : public GKOriginEntity {
public:
    MTGroupEntity();
    static MTGroupEntityPtr create() { return std::make_shared<MTGroupEntity>(); }

    static MTGroupEntityPtr initWithGroupID(const QString& groupId, quint64 groupType, const QString& name,
                                            const QString& avatar, const QString& creatorId, bool shieldStatus,
                                            const QStringList& groupUserIds, qint64 version);

    // A group of the IM protocol; ids unsigned, member id 0 left out.
    static MTGroupEntityPtr initWithGroupInfo(const pb::GroupInfo& info);

    // One entry of the web back end's tax-group detail reply; updates the group module's
    // entity when it holds the group.
    static MTGroupEntityPtr taxGroupInfoDic(const QJsonObject& dic);

    // Reads "block" and "picture_url" of the avatar JSON into isGroupBlock and avatarUrl.
    void updateAvatarMarks();

    // Never null: no members is the empty text (a null one would be stored as NULL).
    QString getMemberList() const
    {
        const QString list = groupUserIds().join(u',');
        return list.isNull() ? QStringLiteral("") : list;
    }
    quint64 vlGroupType() const;
    bool managerInviteStatus() const;
    QString internelGroupCompanyId() const;
    // Asks the group module's copy, which is the one the manager updates reach.
    bool selfIsManager() const;

    bool isEqual(const MTGroupEntity* other) const;
    size_t hash() const;

    VELUNE_FIELD(QString, name, setName)
    VELUNE_FIELD(quint64, groupType, setGroupType)
    VELUNE_FIELD(QString, groupCreatorId, setGroupCreatorId)
    VELUNE_FIELD(QStringList, groupUserIds, setGroupUserIds)
    VELUNE_FIELD(bool, isShield, setIsShield)
    VELUNE_FIELD(qint64, groupVersion, setGroupVersion)
    VELUNE_FIELD(bool, isGroupBlock, setIsGroupBlock)
    VELUNE_FIELD(QString, avatarUrl, setAvatarUrl)
    VELUNE_FIELD(QJsonObject, groupDetailInfo, setGroupDetailInfo)
    VELUNE_FIELD(std::shared_ptr<VLGroupExtend>, groupExtend, setGroupExtend)
    VELUNE_FIELD(quint64, sessionTime, setSessionTime)

private:
    // The avatar text as a JSON object; empty when it is none.
    QJsonObject avatarJson() const;
};

} // namespace velune
