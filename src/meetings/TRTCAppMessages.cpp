// The meeting messages of the group chats: the invitation this client sends, and what every
// received meeting message changes (the running meeting, the chat's meeting bar, the offer).

#include "meetings/TRTCApp.h"

#include "chat/pane/ChatMeetingBar.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "meetings/MeetingTexts.h"
#include "meetings/VLMeettingMsgWinCon.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velune {

namespace mt = meetingtexts;
namespace mj = modeljson;

// Builds what n_receiveMessageNotification() reads on the other side: exttyp 22 marks a meeting
// message and meetingState 2 takes its invitation branch. Null users are left out of both lists,
// so members and mentions stay in step: two valid users give two ids and two mentions joined by a
// space.
QJsonObject TRTCApp::invitationBody(const QString& meetingId, const QList<MTUserEntityPtr>& users,
                                    const QString& senderName)
{
    QJsonArray members;
    QStringList mentions;
    for (const auto& user : users) {
        if (!user)
            continue;
        members.append(user->ID());
        mentions << mt::kMentionFormat.arg(user->realName());
    }
    return {{QStringLiteral("exttyp"), QStringLiteral("22")},
            {QStringLiteral("meetingState"), QStringLiteral("2")},
            {QStringLiteral("meetingId"), meetingId},
            {QStringLiteral("members"), members},
            {QStringLiteral("name"), senderName},
            {QStringLiteral("content"), mt::kInviteContentFormat.arg(mentions.join(u' '))}};
}

void TRTCApp::sendAudioMessageToUsers(const QList<MTUserEntityPtr>& users)
{
    if (!m_meettingModel)
        return;
    const QString realName = m_shell.realName ? m_shell.realName() : QString();
    // The mobile number stands in when the real name is empty; with neither available the
    // invitation carries an empty name.
    const QString name = realName.isEmpty() && m_shell.mobile ? m_shell.mobile() : realName;
    const QJsonObject body = invitationBody(m_meettingModel->meetingId, users, name);
    sendMessageContent(QString::fromUtf8(QJsonDocument(body).toJson(QJsonDocument::Compact)));
}

void TRTCApp::sendMessageContent(const QString& json)
{
    if (!m_meettingModel || !m_meettingModel->session || !m_shell.sendText)
        return;
    // Keeps its own handle on the session, since the success callback may run after the meeting
    // has ended and m_meettingModel no longer leads to it.
    const MTSessionEntityPtr session = m_meettingModel->session;
    const QString sessionId = session->sessionID();
    const quint64 now = m_shell.serverSeconds ? m_shell.serverSeconds() : 0;
    auto message = MTMessageEntity::initWithServerMessageIDType(0, 17, 32, now, sessionId, ownImId(), sessionId, json, 0);
    // The reply can arrive after resetInstance() has dropped the controller, so the callback
    // checks this pointer before touching any member.
    QPointer<TRTCApp> self(this);
    m_shell.sendText(
        message, session,
        [self, session](const MTMessageEntityPtr& sent) {
            if (!self || !sent)
                return;
            // Both values are set before recordSent() so that the stored message already carries
            // them.
            sent->setSendState(1);
            sent->setMsgContentType(0);
            if (self->m_shell.recordSent)
                self->m_shell.recordSent(sent, session);
            // Posted after recordSent(), so a listener that reads the session again finds the new
            // last message. The first notice names the session, the second carries the message
            // itself.
            auto& center = NotificationCenter::defaultCenter();
            center.post(mt::kRecentContactsReload, nullptr, {{mt::kObjectKey, session->sessionID()}});
            center.post(mt::kUpdateWebViewMessage, nullptr, {{mt::kObjectKey, QVariant::fromValue(sent)}});
        },
        [] {});
}

// Sorts a group's meeting message by its meetingState. Messages of other session types, without an
// object as content or with another exttyp are ignored. The facts each state needs (pane in front,
// muted, listed, running here) are gathered once before the switch.
void TRTCApp::n_receiveMessageNotification(const MTMessageEntityPtr& message)
{
    if (!message || message->sessionType() != 2)
        return;
    const QJsonValue content = MTMessageEntity::contentDicByMsg(message.get());
    if (!content.isObject())
        return;
    const QJsonObject body = content.toObject();
    if (mj::integer(body, QStringLiteral("exttyp")) != 22)
        return;
    const QString group = message->sessionID();
    const QString own = ownImId();
    ChatMeetingBar* pane = m_shell.currentPane ? m_shell.currentPane() : nullptr;
    const bool shown = pane && pane->paneSessionID() == group;
    const bool muted = m_shell.mutedSessionIds && m_shell.mutedSessionIds().contains(group);
    const QJsonArray members = body.value(QStringLiteral("members")).toArray();
    // Member ids can come as numbers or as strings, so both forms are looked for: members ["1002"]
    // with own id "1002" sets listedAsText. State 2 accepts either form, while states 0 and 3 go
    // by listedAsNumber alone.
    const bool listedAsNumber = mj::containsNumber(members, own.toLongLong());
    bool listedAsText = false;
    for (const QJsonValue& member : members)
        listedAsText = listedAsText || (member.isString() && member.toString() == own);
    const bool runningHere = m_meettingModel && m_meettingModel->session && m_meettingModel->session->sessionID() == group;
    const QString sender = message->senderID();
    QPointer<TRTCApp> self(this);
    // True while the invitation window is open for this group. It is safe to call later from the
    // queue because it checks that the controller still exists and reads the members afresh.
    const auto offerIsFor = [self, group] {
        return self && self->m_meettingMsgWin && self->m_tempModel && self->m_tempModel->session &&
               self->m_tempModel->session->sessionID() == group;
    };

    switch (mj::integer(body, QStringLiteral("meetingState"))) {
    case 0:
        if (shown)
            pane->checkConferenceStatus();
        // An offer is opened only for a listed member who did not send the message, has not muted
        // the group and is in no meeting. The chat's bar above is updated regardless of these
        // conditions.
        if (!muted && sender != own && !m_meettingModel && listedAsNumber)
            refreshRoomInfo(group, sender);
        break;
    case 1:
        // The meeting is already over for the group, so this client just leaves ("0") instead of
        // ending it for everybody.
        if (runningHere)
            endAudioMeeting(QStringLiteral("0"));
        // By the time this runs the user may have switched chats, so the front pane is fetched
        // again. The bar is hidden only if the group was in front on arrival and still is.
        MainQueue::async([self, group, shown, offerIsFor] {
            ChatMeetingBar* front = self && self->m_shell.currentPane ? self->m_shell.currentPane() : nullptr;
            if (shown && front && front->paneSessionID() == group) {
                front->hideConferenceBar();
                front->setMeettingMTemp(std::nullopt);
            }
            if (offerIsFor())
                self->closeInvitationWindow();
        });
        break;
    case 2:
        // In this group's running meeting an invitation means changed members, so the room is
        // fetched again without a sender. Otherwise it may become an offer, but not while a
        // meeting of another group runs.
        if (runningHere)
            refreshRoomInfo(m_meettingModel->session->sessionID());
        else if (!muted && !m_meettingModel && (listedAsText || listedAsNumber))
            refreshRoomInfo(group, sender);
        if (shown)
            pane->checkConferenceStatus();
        break;
    case 3:
        // Closes the open offer when the own id is among the members. The condition is tested
        // again in the queue, since the window may have closed or been replaced by another group's
        // offer meanwhile.
        if (!members.isEmpty() && listedAsNumber && offerIsFor())
            MainQueue::async([self, offerIsFor] {
                if (offerIsFor())
                    self->closeInvitationWindow();
            });
        if (runningHere)
            refreshRoomInfo(m_meettingModel->session->sessionID());
        if (shown)
            pane->checkConferenceStatus();
        break;
    default:
        break;
    }
}

} // namespace velune
