#pragma once

#include "meetings/rtc/RtcEngine.h"
#include "model/ModelServices.h"

#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace velune {

// One member of a meeting: a kit user id ("<IM id>-<device>") while in the room, the bare IM
// id while invited or after leaving; state 0 invited, 1 in the room with audio on, 2 with
// audio off.
class GKMTUserModel {
public:
    GKMTUserModel(QString uid, qint32 state) : uid(std::move(uid)), state(state) {}
    std::shared_ptr<GKMTUserModel> mutableCopy() const { return std::make_shared<GKMTUserModel>(uid, state); }
    // The text before the first "-", or the whole uid.
    static QString imIdOf(const QString& uid);
    QString imId() const { return imIdOf(uid); }

    QString uid;
    qint32 state = 0;
};
using GKMTUserModelPtr = std::shared_ptr<GKMTUserModel>;

class RTCMeettingModel;
using RTCMeettingModelPtr = std::shared_ptr<RTCMeettingModel>;

// Everything about one meeting: the engine, the own room parameters, the group's session, the
// members in the room (display order) and those invited, name, id, report interval and
// initiator. Main thread only.
class RTCMeettingModel {
public:
    // Takes the process's engine (a fresh one after a room was left) and quiets its log.
    RTCMeettingModel();

    static QString ownImId();
    static QString ownKitUserId(); // "<own IM id>-mac"
    static QString kitUserIdOf(const QString& imId) { return imId + QStringLiteral("-mac"); }

    // A meeting announced by the room information of a group: the own entry on line, every
    // other listed id invited.
    static RTCMeettingModelPtr joinModel(const QJsonObject& roomInfo, const MTSessionEntityPtr& session);

    // A new model with a fresh engine and room parameters, and copies of the meeting's data
    // and of every member entry; no signature, application id, shared screen or mute state.
    RTCMeettingModelPtr mutableCopy() const;

    void setupTrtcAudio();
    void enterRoom();
    // Stops capture and audio, leaves the room and drops the process's engine.
    void exitRoom();
    void setUser(const QString& kitUserId, bool muted);
    void muteAllUserAudio(bool mute);
    void setMuteLocalAudio(bool mute);
    void setExperimentConfig(const QString& api, const QJsonObject& params);
    static QString jsonStringFrom(const QJsonObject& object);

    // ---- member lists
    // IM ids on line, then invited, each once.
    QStringList allMeetingImids() const;
    // Places an entry into the on-line list: the initiator first (a phone behind a desktop
    // entry), the own user's other devices right after the own entry, everybody else last.
    void addOnLineUser(const GKMTUserModelPtr& entry, const QString& kitUserId);
    void remoteUserEntered(const QString& kitUserId);
    // False when nobody of that kit user id was on line.
    bool remoteUserLeft(const QString& kitUserId);
    // The invited list follows the back end's ids (an empty list keeps it).
    void reconcileOffline(const QStringList& otherIds);
    // Invites the users not in the meeting yet.
    void addInvitees(const QList<MTUserEntityPtr>& users);
    // The volume of every on-line member for one report: the named ones in report order (the
    // unnamed one is the own user), then 0 for those missing.
    QList<QPair<QString, int>> volumesFor(const QList<rtc::TRTCVolumeInfo>& report) const;
    // "onlineNum" of the quit call: the on-line count, less the own entry when it is in the room.
    int quitOnlineNum() const;

    bool muteAll = false;
    std::shared_ptr<rtc::RtcEngine> trtcEngine;
    rtc::TRTCParams currentUserParam;
    qint64 scene = 0;
    MTSessionEntityPtr session;
    QList<GKMTUserModelPtr> onLineUserArray;
    QList<GKMTUserModelPtr> offLineUserArray;
    QString meetingName;
    QString meetingId;
    qint64 heartbeat = 60;
    QString initiatorID;
    std::optional<rtc::TRTCScreenCaptureSourceInfo> source;
    QString presentingScreenCaptureUid;
};

} // namespace velune
