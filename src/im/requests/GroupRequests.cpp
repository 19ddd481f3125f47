/*
 * Packs the group service's requests as protobuf messages and turns replies and notices into
 * variants, maps and group entities. The list reply gives ids with versions, versionsToFetch
 * compares them with the stored ones, and its result fills the details request. The member-change
 * requests share one message pair and one reply check, acceptedChange, but each reports a refusal
 * in its own way. Parsing leaves the group module alone; only resultOnMainQueue looks up and
 * changes a stored group. A reply that does not parse gives an invalid QVariant throughout.
 */
#include "im/requests/GroupRequests.h"

#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "im/requests/RequestArgs.h"
#include "model/MTGroupEntity.h"
#include "model/ModelServices.h"
#include "proto/PbMessage.h"

#include <QJsonObject>

namespace velune {

namespace ra = requestargs;

namespace {

// Travels as plain text in the request's attachdata, whereas the reply's attachdata is read as
// JSON.
const QByteArray kWithShieldGroup = QByteArrayLiteral("with_shield_group=1");

// Versions become texts like the ids; versionsToFetch turns them back into numbers before
// comparing.
QVariantList versionList(const google::protobuf::RepeatedPtrField<pb::GroupVersionInfo>& versions)
{
    QVariantList list;
    for (const pb::GroupVersionInfo& v : versions) {
        list.append(QVariantMap{
            {QStringLiteral("groupId"), ra::idText(v.groupid())},
            {QStringLiteral("version"), QString::number(v.version())},
        });
    }
    return list;
}

// A successful member-change reply, or none.
std::optional<pb::IMGroupChangeMemberRsp> acceptedChange(const QByteArray& body, bool* parsed)
{
    // Keeps two failures apart for the callers: *parsed is false when the body is no such message,
    // and true with no value returned when the server answered with a nonzero result code. The
    // pointer is written on every call, so it must not be null.
    auto rsp = pb::parse<pb::IMGroupChangeMemberRsp>(body);
    *parsed = rsp.has_value();
    if (!rsp || rsp->resultcode() != 0)
        return std::nullopt;
    return rsp;
}

} // namespace

// ---- group list and details

std::optional<QByteArray> GKFixedGroupAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    pb::IMNormalGroupListReq req;
    req.set_userid(ra::uint32Value(object.toMap().value(QStringLiteral("reqUserId"))));
    req.set_attachdata(kWithShieldGroup.toStdString());
    return ra::protoPacket(*this, seqNo, req);
}

QVariant GKFixedGroupAPI::analysisReturnData(const QByteArray& body)
{
    const auto rsp = pb::parse<pb::IMNormalGroupListRsp>(body);
    if (!rsp)
        return {};
    // Attached data that is missing, malformed or not a JSON object just leaves the map empty; the
    // version list is still returned.
    QVariantMap result;
    if (rsp->has_attachdata()) {
        const auto json = ra::parseJson(QByteArray::fromStdString(rsp->attachdata()));
        if (json && json->isObject())
            result = json->toObject().toVariantMap();
    }
    // Set last: the server cannot replace the list through its JSON.
    result.insert(QStringLiteral("groupVersionList"), versionList(rsp->groupversionlist()));
    return result;
}

std::optional<QByteArray> GKGroupInfoAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    const QVariantMap argument = object.toMap();
    pb::IMGroupInfoListReq req;
    req.set_userid(ra::uint32Value(argument.value(QStringLiteral("reqUserId"))));
    // Takes the entries as versionsToFetch builds them. The version sent is the one held locally,
    // with 0 for a group not stored yet.
    for (const QVariant& entry : ra::list(argument.value(QStringLiteral("groupVersionList")))) {
        const QVariantMap pair = entry.toMap();
        auto* v = req.add_groupversionlist();
        v->set_groupid(ra::uint32Value(pair.value(QStringLiteral("groupId"))));
        v->set_version(ra::uint32Value(pair.value(QStringLiteral("version"))));
    }
    return ra::protoPacket(*this, seqNo, req);
}

QVariantList GKGroupInfoAPI::versionsToFetch(const QVariantList& listed, const StoredVersion& storedVersion)
{
    QVariantList fetch;
    for (const QVariant& entry : listed) {
        const QVariantMap pair = entry.toMap();
        const QString groupId = pair.value(QStringLiteral("groupId")).toString();
        // An empty callback counts as nothing stored, so every listed group is fetched with
        // version 0.
        const std::optional<qint64> stored = storedVersion ? storedVersion(groupId) : std::nullopt;
        // No stored group and a stored version 0 are treated alike, and both are fetched. With A
        // listed at 5 and held at 5, B listed at 7 and held at 3, and C listed at 2 and not held,
        // the result is B with 3 and C with 0. The test is for difference, not for older, so a
        // held version above the listed one is fetched too.
        const qint64 held = stored.value_or(0);
        // The held version is sent, not the listed one.
        if (held == 0 || held != ra::integerValue(pair.value(QStringLiteral("version"))))
            fetch.append(QVariantMap{{QStringLiteral("groupId"), groupId}, {QStringLiteral("version"), held}});
    }
    return fetch;
}

QVariant GKGroupInfoAPI::analysisReturnData(const QByteArray& body)
{
    const auto rsp = pb::parse<pb::IMGroupInfoListRsp>(body);
    if (!rsp)
        return {};
    // A reply without groups gives an empty "groupList" inside a valid map, which callers can tell
    // from the invalid result of a failed parse.
    QVariantList groups;
    for (const pb::GroupInfo& info : rsp->groupinfolist())
        groups.append(QVariant::fromValue(MTGroupEntity::initWithGroupInfo(info)));
    return QVariantMap{
        {QStringLiteral("reqUserId"), uint(rsp->userid())},
        {QStringLiteral("groupList"), groups},
    };
}

// ---- creation

std::optional<QByteArray> GKCreateGroupAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    pb::IMGroupCreateReq req;
    req.set_userid(0);
    req.set_grouptype(pb::GroupType2);
    req.set_groupname(ra::at(object, 0).toString().toStdString());
    req.set_groupavatar(ra::at(object, 1).toString().toStdString());
    for (const QVariant& id : ra::list(ra::at(object, 2)))
        req.add_memberidlist(ra::uint32Value(id));
    return ra::protoPacket(*this, seqNo, req);
}

QVariant GKCreateGroupAPI::analysisReturnData(const QByteArray& body)
{
    const auto rsp = pb::parse<pb::IMGroupCreateRsp>(body);
    // A success that names no group created nothing the client could use.
    if (!rsp || rsp->resultcode() != 0 || !rsp->has_groupid())
        return {};
    // Name, owner argument and members are taken from the reply, not from the request, so the
    // entity shows what the server stored.
    return QVariant::fromValue(MTGroupEntity::initWithGroupID(
        ra::idText(rsp->groupid()), 2, QString::fromStdString(rsp->groupname()), QStringLiteral(""),
        ra::idText(rsp->userid()), false, ra::idTexts(rsp->useridlist()), 1));
}

// ---- member changes

int GKAddMemberToGroupAPI::changeTypeForCommand(const QString& jsonText)
{
    // Text that is empty, malformed or not an object counts as a plain add. Otherwise "delete" is
    // checked first, then the mere presence of "ownerId", whatever its value: {"command":"delete"}
    // and {"ownerId":"7"} both give ChangeTypeDelete, while {"command":"rename"} gives
    // ChangeTypeAdd.
    const auto json = ra::parseJson(jsonText.toUtf8());
    if (!json || !json->isObject())
        return pb::ChangeTypeAdd;
    const QJsonObject command = json->toObject();
    if (command.value(QStringLiteral("command")) == QStringLiteral("delete"))
        return pb::ChangeTypeDelete;
    if (command.contains(QStringLiteral("ownerId")))
        return pb::ChangeTypeDelete;
    return pb::ChangeTypeAdd;
}

std::optional<QByteArray> GKAddMemberToGroupAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    const QVariantList argument = ra::list(object);
    pb::IMGroupChangeMemberReq req;
    req.set_userid(0);
    req.set_changetype(pb::ChangeTypeAdd);
    req.set_groupid(ra::uint32Value(ra::at(object, 0)));
    for (const QVariant& id : ra::list(ra::at(object, 1)))
        req.add_memberidlist(ra::uint32Value(id));
    // Tests the argument count, not the text, so an empty third entry still sets the attached
    // data. With two entries the type stays ChangeTypeAdd and no attached data is set.
    if (argument.size() > 2) {
        const QString command = argument.at(2).toString();
        req.set_changetype(pb::ChangeType(changeTypeForCommand(command)));
        // Sent as given, whether or not it parsed.
        req.set_attachdata(command.toUtf8().toStdString());
    }
    return ra::protoPacket(*this, seqNo, req);
}

QVariant GKAddMemberToGroupAPI::analysisReturnData(const QByteArray& body)
{
    bool parsed = false;
    const auto rsp = acceptedChange(body, &parsed);
    if (!parsed)
        return {};
    // A refusal is a valid, empty list; only an unreadable reply is invalid. Callers must check
    // validity and emptiness separately.
    return rsp ? ra::idTexts(rsp->curuseridlist()) : QStringList();
}

std::optional<QByteArray> GKDeleteMemberFromGroupAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    const QVariantList argument = ra::list(object);
    pb::IMGroupChangeMemberReq req;
    // The id comes from the client state when the packet is built, not from the argument.
    req.set_userid(ra::uint32Value(GKClientState::shareInstance().userID()));
    req.set_changetype(pb::ChangeTypeDelete);
    req.set_groupid(ra::uint32Value(ra::at(object, 0)));
    const QVariant members = ra::at(object, 1);
    // A single id may come as bare text and becomes a one-entry member list; anything else is read
    // as a list of ids.
    if (members.typeId() == QMetaType::QString) {
        req.add_memberidlist(ra::uint32Value(members));
    } else {
        for (const QVariant& id : ra::list(members))
            req.add_memberidlist(ra::uint32Value(id));
    }
    if (argument.size() > 2)
        req.set_attachdata(argument.at(2).toString().toUtf8().toStdString());
    return ra::protoPacket(*this, seqNo, req);
}

QVariant GKDeleteMemberFromGroupAPI::analysisReturnData(const QByteArray& body)
{
    bool parsed = false;
    const auto rsp = acceptedChange(body, &parsed);
    // Unlike the add request, a refusal and an unreadable reply end in the same invalid result, so
    // the parsed flag is not consulted.
    if (!rsp)
        return {};
    // The group module's table and entities belong to the main thread: they are looked up
    // there, in resultOnMainQueue.
    return QVariantMap{{QStringLiteral("groupID"), ra::idText(rsp->groupid())},
                       {QStringLiteral("userIDs"), ra::idTexts(rsp->curuseridlist())}};
}

QVariant GKDeleteMemberFromGroupAPI::resultOnMainQueue(const QVariant& parsed)
{
    // Only this request's own reading; a subclass that reads the reply its own way keeps it.
    const QVariantMap change = parsed.toMap();
    // An invalid result from a refused change also leaves here, unchanged. The type is checked as
    // well as the key because toMap() gives an empty map for values it cannot convert.
    if (parsed.typeId() != QMetaType::QVariantMap || !change.contains(QStringLiteral("groupID")))
        return parsed;
    MTGroupEntityPtr group = ModelServices::groups().getOriginEntityWithOriginID(change.value(QStringLiteral("groupID")).toString());
    // The server has already made the change at this point; without a local entity there is just
    // nothing to update or return.
    if (!group)
        return {};
    // Replaces the whole member list with the server's list after the change, so nothing has to be
    // added or removed one by one. The entity is changed in place through the pointer the group
    // module gave out.
    group->setGroupUserIds(change.value(QStringLiteral("userIDs")).toStringList());
    return QVariant::fromValue(group);
}

std::optional<QByteArray> MTGroupChangeMemberAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    const qint64 changeType = ra::integerValue(ra::at(object, 2));
    // Checked before anything is built, because the cast to the enum below does not check its
    // value. An unknown type yields no packet at all.
    if (!pb::ChangeType_IsValid(int(changeType)))
        return std::nullopt; // the message cannot carry it
    pb::IMGroupChangeMemberReq req;
    req.set_userid(ra::uint32Value(ra::at(object, 3)));
    req.set_changetype(pb::ChangeType(changeType));
    req.set_groupid(ra::uint32Value(ra::at(object, 0)));
    for (const QVariant& id : ra::list(ra::at(object, 1)))
        req.add_memberidlist(ra::uint32Value(id));
    return ra::protoPacket(*this, seqNo, req);
}

QVariant MTGroupChangeMemberAPI::analysisReturnData(const QByteArray& body)
{
    bool parsed = false;
    const auto rsp = acceptedChange(body, &parsed);
    if (!parsed)
        return {};
    // Three outcomes: invalid for an unreadable reply, an empty map for a refusal, and a filled
    // map for success. Here the ids are returned as they are and no stored group is touched.
    if (!rsp)
        return QVariantMap();
    return QVariantMap{
        {QStringLiteral("groupID"), ra::idText(rsp->groupid())},
        {QStringLiteral("userIDs"), ra::idTexts(rsp->curuseridlist())},
    };
}

// ---- shield

std::optional<QByteArray> GKShieldGroupMessageAPI::packageRequestObject(const QVariant& object, quint16 seqNo)
{
    pb::IMGroupShieldReq req;
    req.set_userid(0);
    // Uses groupIdValue rather than uint32Value because the id may carry the "group_" prefix.
    req.set_groupid(ra::groupIdValue(ra::at(object, 0)));
    req.set_shieldstatus(ra::uint32Value(ra::at(object, 1)));
    return ra::protoPacket(*this, seqNo, req);
}

QVariant GKShieldGroupMessageAPI::analysisReturnData(const QByteArray& body)
{
    const auto rsp = pb::parse<pb::IMGroupShieldRsp>(body);
    // The code is passed on unjudged. Success is a valid 0, so testing the variant for truth would
    // mistake it for a failure; check validity first, then compare with 0.
    return rsp ? QVariant(uint(rsp->resultcode())) : QVariant();
}

QVariant GKReceiveGroupShieldNotifiyAPI::unrequestAnalysis(const QByteArray& body)
{
    // The notice has the same message type as the shield reply, but only the group id is taken
    // from it; the result code and the new status are not passed on.
    const auto rsp = pb::parse<pb::IMGroupShieldRsp>(body);
    return rsp ? QVariant(ra::idText(rsp->groupid())) : QVariant();
}

// ---- member-change notices

QVariant GKReceiveGroupMemberChangedAPI::unrequestAnalysis(const QByteArray& body)
{
    // Reads the same message as ReceiveGroupChangeAPI but keeps only the group and its current
    // members. The keys differ in spelling, "groupID" here and "groupid" there, so the two results
    // are not interchangeable.
    const auto notify = pb::parse<pb::IMGroupChangeMemberNotify>(body);
    if (!notify)
        return {};
    return QVariantMap{
        {QStringLiteral("groupID"), ra::idText(notify->groupid())},
        {QStringLiteral("userIDs"), ra::idTexts(notify->curuseridlist())},
    };
}

QVariant ReceiveGroupChangeAPI::unrequestAnalysis(const QByteArray& body)
{
    // Any change type other than ChangeTypeAdd is reported as "del". "userCntList" is filled from
    // the current members and "userChgList" from the changed ones.
    const auto notify = pb::parse<pb::IMGroupChangeMemberNotify>(body);
    if (!notify)
        return {};
    // A single chat's session key is the user's decimal id.
    return QVariantMap{
        {QStringLiteral("changeType"), notify->changetype() == pb::ChangeTypeAdd ? QStringLiteral("add") : QStringLiteral("del")},
        {QStringLiteral("groupid"), ra::idText(notify->groupid())},
        {QStringLiteral("userid"), ra::idText(notify->userid())},
        {QStringLiteral("userCntList"), ra::idTexts(notify->curuseridlist())},
        {QStringLiteral("userChgList"), ra::idTexts(notify->chguseridlist())},
    };
}

} // namespace velune
