/*
 * Keeps the state of one meeting and turns room events and back-end replies into two member lists,
 * on line and invited. An entry object moves between the lists as its user enters or leaves, and
 * its uid changes between the kit form with a device suffix and the bare IM id. Audio setup,
 * entering, muting and leaving go through the engine pointer taken at construction and do nothing
 * to the engine when it is null. enterRoom() passes the room parameters as they stand, so room id,
 * application id and signature have to be filled in before it.
 */
#include "meetings/RTCMeettingModel.h"

#include "core/DeploymentSettings.h"
#include "core/GKClientState.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

namespace velune {

namespace mj = modeljson;

// "12-mac" gives "12", and so does "12-ios"; a bare "12" comes back unchanged. Comparing these
// results is how the lists recognise one user on several devices.
QString GKMTUserModel::imIdOf(const QString& uid)
{
    const qsizetype dash = uid.indexOf(u'-');
    return dash < 0 ? uid : uid.left(dash);
}

RTCMeettingModel::RTCMeettingModel() : trtcEngine(rtc::RtcEngines::sharedInstance())
{
    // Only a starting value: the signature's reply overwrites it before the room is entered.
    currentUserParam.sdkAppId = quint32(DeploymentSettings::instance().integer(QStringLiteral("meetings.sdkAppId")));
    currentUserParam.userId = ownKitUserId();
    currentUserParam.role = 20;
    // 6: the kit writes no log of its own.
    if (trtcEngine)
        trtcEngine->setLogLevel(6);
}

QString RTCMeettingModel::ownImId() { return GKClientState::shareInstance().userID(); }

QString RTCMeettingModel::ownKitUserId() { return kitUserIdOf(ownImId()); }

RTCMeettingModelPtr RTCMeettingModel::joinModel(const QJsonObject& data, const MTSessionEntityPtr& session)
{
    auto model = std::make_shared<RTCMeettingModel>();
    model->scene = 2;
    model->session = session;
    model->meetingId = mj::text(data, QStringLiteral("meetingId"));
    model->initiatorID = mj::text(data, QStringLiteral("uimid"));
    model->heartbeat = mj::integer(data, QStringLiteral("heartbeat"));
    // toUInt() yields 0 for text that is not an unsigned 32-bit number, the same value as without
    // a session.
    model->currentUserParam.roomId = session ? session->originID().toUInt() : 0;
    model->meetingName = mj::text(data, QStringLiteral("meetingName"));
    model->onLineUserArray.append(std::make_shared<GKMTUserModel>(ownKitUserId(), 2));
    const qint64 own = ownImId().toLongLong();
    // The own id is compared as a number and left out because its entry is already on line. With
    // own id 12 and otherids 12 and 15, only 15 becomes invited.
    for (const QJsonValue& value : data.value(QStringLiteral("otherids")).toArray()) {
        const QString id = mj::text(value);
        if (!id.isEmpty() && mj::integer(value) != own)
            model->offLineUserArray.append(std::make_shared<GKMTUserModel>(id, 0));
    }
    return model;
}

RTCMeettingModelPtr RTCMeettingModel::mutableCopy() const
{
    auto copy = std::make_shared<RTCMeettingModel>();
    copy->scene = scene;
    copy->session = session;
    copy->meetingId = meetingId;
    copy->initiatorID = initiatorID;
    copy->heartbeat = heartbeat;
    copy->currentUserParam.roomId = currentUserParam.roomId;
    copy->meetingName = meetingName;
    // Entries are cloned, not shared, because entering and leaving rewrite uid and state in place;
    // a shared entry would change in both models. The session pointer is shared.
    for (const auto& entry : onLineUserArray)
        copy->onLineUserArray.append(entry->mutableCopy());
    for (const auto& entry : offLineUserArray)
        copy->offLineUserArray.append(entry->mutableCopy());
    return copy;
}

void RTCMeettingModel::setupTrtcAudio()
{
    if (!trtcEngine)
        return;
    trtcEngine->setLogCompressEnabled(true);
    // Remote audio is received at once, video never.
    trtcEngine->setDefaultStreamRecvMode(true, false);
    setExperimentConfig(QStringLiteral("enableAudioAGC"), {{QStringLiteral("enable"), 1}});
    setExperimentConfig(QStringLiteral("enableAudioANS"), {{QStringLiteral("enable"), 1}});
    setExperimentConfig(QStringLiteral("enableAudioAEC"), {{QStringLiteral("enable"), 1}});
    setExperimentConfig(QStringLiteral("setAudioSampleRate"), {{QStringLiteral("sampleRate"), 48000}});
}

void RTCMeettingModel::enterRoom()
{
    // Must come before entering: the default receive mode only takes effect for a room entered
    // afterwards.
    setupTrtcAudio();
    if (trtcEngine)
        trtcEngine->enterRoom(currentUserParam, scene);
}

void RTCMeettingModel::exitRoom()
{
    // Capture and microphone stop while the room is still held. The delegate goes last, so later
    // engine callbacks no longer reach an object that has let go of this meeting.
    if (trtcEngine) {
        trtcEngine->stopScreenCapture();
        trtcEngine->stopLocalAudio();
        trtcEngine->exitRoom();
        trtcEngine->setDelegate(nullptr);
    }
    // Only the process's current engine goes; a model of an older meeting holds its own.
    if (trtcEngine && trtcEngine == rtc::RtcEngines::sharedInstance())
        rtc::RtcEngines::destroySharedInstance();
}

void RTCMeettingModel::setUser(const QString& kitUserId, bool muted)
{
    if (trtcEngine)
        trtcEngine->muteRemoteAudio(kitUserId, muted);
}

void RTCMeettingModel::muteAllUserAudio(bool mute)
{
    if (trtcEngine)
        trtcEngine->muteAllRemoteAudio(mute);
}

void RTCMeettingModel::setMuteLocalAudio(bool mute)
{
    if (!trtcEngine)
        return;
    // Muting stops the microphone capture itself, so unmuting has to start it again.
    if (mute)
        trtcEngine->stopLocalAudio();
    else
        trtcEngine->startLocalAudio();
}

void RTCMeettingModel::setExperimentConfig(const QString& api, const QJsonObject& params)
{
    if (trtcEngine)
        trtcEngine->callExperimentalAPI(jsonStringFrom({{QStringLiteral("api"), api}, {QStringLiteral("params"), params}}));
}

QString RTCMeettingModel::jsonStringFrom(const QJsonObject& object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QStringList RTCMeettingModel::allMeetingImids() const
{
    QStringList ids;
    // Going through the on-line list first fixes the order of the result. A user on line with two
    // devices has two entries but gives one id.
    for (const auto* list : {&onLineUserArray, &offLineUserArray})
        for (const auto& entry : *list)
            if (const QString id = entry->imId(); !ids.contains(id))
                ids << id;
    return ids;
}

void RTCMeettingModel::addOnLineUser(const GKMTUserModelPtr& entry, const QString& kitUserId)
{
    const QString imId = GKMTUserModel::imIdOf(kitUserId);
    // This branch comes first, so an own user who is also the initiator is placed here and not by
    // the own-user rule below. With initiator 7 and "7-mac" in front, "7-ios" goes to index 1,
    // while "7-pc" goes to index 0. If the initiator is not in front yet, either device takes
    // index 0.
    if (imId == initiatorID) {
        const bool desktop = kitUserId.contains(QLatin1String("mac")) || kitUserId.contains(QLatin1String("pc"));
        const bool initiatorFirst = !onLineUserArray.isEmpty() && onLineUserArray.first()->imId() == initiatorID;
        onLineUserArray.insert(initiatorFirst && !desktop ? 1 : 0, entry);
        return;
    }
    if (imId == ownImId()) {
        // Another device of the own user goes behind the own entry; without one it is not shown.
        for (qsizetype i = 0; i < onLineUserArray.size(); ++i)
            if (onLineUserArray.at(i)->imId() == imId) {
                onLineUserArray.insert(i + 1, entry);
                return;
            }
        return;
    }
    onLineUserArray.append(entry);
}

void RTCMeettingModel::remoteUserEntered(const QString& kitUserId)
{
    const QString imId = GKMTUserModel::imIdOf(kitUserId);
    for (qsizetype i = 0; i < offLineUserArray.size(); ++i) {
        const auto entry = offLineUserArray.at(i);
        if (entry->imId() != imId)
            continue;
        // The invited entry itself is reused and takes the full kit id, which remoteUserLeft()
        // later needs for its exact match. The local shared pointer keeps it alive when it is
        // taken off the invited list.
        entry->uid = kitUserId;
        entry->state = 1;
        addOnLineUser(entry, kitUserId);
        offLineUserArray.removeAt(i);
        return;
    }
    // Reached by somebody who was not invited, and by a second device of a member whose invited
    // entry was already used up by the first.
    addOnLineUser(std::make_shared<GKMTUserModel>(kitUserId, 1), kitUserId);
}

bool RTCMeettingModel::remoteUserLeft(const QString& kitUserId)
{
    const QString imId = GKMTUserModel::imIdOf(kitUserId);
    GKMTUserModelPtr leaving;
    // Matches the whole kit id, so only the device that left is taken. Its uid goes back to the
    // bare IM id, the form used in the invited list.
    for (const auto& entry : onLineUserArray)
        if (entry->uid == kitUserId) {
            entry->uid = imId;
            entry->state = 0;
            leaving = entry;
        }
    if (!leaving)
        return false;
    // Counted before the removal, so the leaving entry is included and 2 means one other device
    // remains. If "9-mac" and "9-ios" are on line and "9-ios" leaves, the count is 2 and user 9
    // does not return to the invited list.
    int count = 0;
    for (const auto& entry : onLineUserArray)
        if (entry->imId() == imId)
            ++count;
    onLineUserArray.removeOne(leaving);
    // Still in the room on another device: only that device's entry goes.
    if (count >= 2)
        return true;
    if (imId == initiatorID)
        offLineUserArray.prepend(leaving);
    else
        offLineUserArray.append(leaving);
    return true;
}

void RTCMeettingModel::reconcileOffline(const QStringList& otherIds)
{
    if (otherIds.isEmpty())
        return;
    offLineUserArray.removeIf([&](const GKMTUserModelPtr& entry) { return !otherIds.contains(entry->imId()); });
    // Taken after the pruning and including on-line members, so somebody already in the room is
    // not listed as invited too. With 4 and 5 invited and ids 5 and 6 from the back end, 4 goes, 5
    // stays and 6 is appended. The added set catches an id repeated within otherIds, because this
    // list is not updated in the loop.
    const QStringList present = allMeetingImids();
    QSet<QString> added;
    for (const QString& id : otherIds)
        if (!id.isEmpty() && !present.contains(id) && !added.contains(id)) {
            added.insert(id);
            offLineUserArray.append(std::make_shared<GKMTUserModel>(id, 0));
        }
}

void RTCMeettingModel::addInvitees(const QList<MTUserEntityPtr>& users)
{
    for (const auto& user : users) {
        // The ids are collected anew on each pass, so a user named twice in the list is found the
        // second time and skipped.
        if (!user || user->ID().isEmpty() || allMeetingImids().contains(user->ID()))
            continue;
        offLineUserArray.append(std::make_shared<GKMTUserModel>(user->ID(), 0));
    }
}

QList<QPair<QString, int>> RTCMeettingModel::volumesFor(const QList<rtc::TRTCVolumeInfo>& report) const
{
    QList<QPair<QString, int>> volumes;
    QStringList missing;
    for (const auto& entry : onLineUserArray)
        if (!missing.contains(entry->uid))
            missing << entry->uid;
    for (const auto& info : report) {
        // A null id stands for the own user; an empty but non-null one is kept as it is. With
        // "1-mac" (own) and "2-mac" on line and a report of one unnamed entry at 30, the result is
        // "1-mac" 30, then "2-mac" 0.
        const QString uid = info.userId.isNull() ? currentUserParam.userId : info.userId;
        volumes.append({uid, int(info.volume)});
        missing.removeAll(uid);
    }
    for (const QString& uid : missing)
        volumes.append({uid, 0});
    return volumes;
}

int RTCMeettingModel::quitOnlineNum() const
{
    const int count = int(onLineUserArray.size());
    // Looks only at the first entry's state and takes off at most one: three entries give 2, an
    // empty list gives 0.
    return count > 0 && onLineUserArray.first()->state != 0 ? count - 1 : count;
}

} // namespace velune
