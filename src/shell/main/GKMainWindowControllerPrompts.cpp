// The main window's badges and prompts: unread totals, and the banners and sounds of new messages.

#include "shell/main/GKMainWindowController.h"

#include "core/Clock.h"
#include "core/DeploymentSettings.h"
#include "core/GKClientState.h"
#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "login/VLUserConfig.h"
#include "im/ImLoginSequence.h"
#include "login/GKLoginManager.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "shell/main/ShellDesktop.h"
#include "shell/main/ShellSessions.h"
#include "shell/main/ShellTexts.h"
#include "shell/settings/GKInterfaceController.h"
#include "login/GKUserPreferences.h"
#include "ui/Alerts.h"
#include "ui/AvatarViews.h"
#include "core/legacy/LegacySupport.h"
#include "ui/SmallViews.h"
#include "ui/VLTextPopoverManager.h"
#include "web/GKHttpModule.h"
#include "web/UserData.h"

#include <QApplication>
#include <QRegularExpression>

namespace velune {

namespace st = shelltexts;
namespace mj = modeljson;

QString GKMainWindowController::badgeText(quint64 count)
{
    if (count == 0)
        return QStringLiteral("");
    return count >= 100 ? st::kTooManyUnread : QString::number(count);
}

void GKMainWindowController::renderTotalUnreadedCount(quint64 count)
{
    StatusItem::instance().setBadge(badgeText(count));
    StatusItem::instance().setTitle(badgeText(count));
}

void GKMainWindowController::setFriendUnreadedCount(quint64 count)
{
    m_leftBar->setMessageCount(qint64(count), 1);
}

// ---- new messages -----------------------------------------------------------------------------

void GKMainWindowController::n_receiveMessageNotification(const MTMessageEntityPtr& message)
{
    if (!message || UserData::instance().cUserId.isEmpty())
        return;
    const bool inFront = m_hooks.appIsActiveAndMainWindowIsKey ? m_hooks.appIsActiveAndMainWindowIsKey()
                                                                : (QApplication::activeWindow() == this);
    if (inFront)
        return;
    bool mentionsMe = false;
    if (message->sessionType() == 2 && message->senderID() != GKClientState::shareInstance().userID()) {
        const QString content = mj::text(mj::parseObject(message->jsonMsgContent()), QStringLiteral("content"));
        const QString name = UserData::instance().cRealName;
        // An empty own name would make every "@" a mention.
        mentionsMe = !content.isEmpty()
                     && (content.contains(st::kAtAll) || (!name.isEmpty() && content.contains(QLatin1Char('@') + name)));
    }
    if (mentionsMe || !ShellSessions::instance().getShieldSessionIDs().contains(message->sessionID()))
        p_promptNewMessage(message);
}

void GKMainWindowController::p_promptNewMessage(const MTMessageEntityPtr& message)
{
    if (!m_hooks.playNewMessageSound || m_hooks.playNewMessageSound())
        GKCommonApi::playSound(QStringLiteral("message.wav"));
    if (m_hooks.showBubbleHint && !m_hooks.showBubbleHint())
        return;
    const QString sender = message->senderID();
    const qint64 senderId = sender.toLongLong();
    if (senderId > 999) {
        if (sender == GKClientState::shareInstance().userID())
            return;
        MTUserEntityPtr user = ModelServices::users().getOriginEntityWithOriginID(sender);
        if (!user)
            user = ModelServices::users().getTempUserByImId(sender);
        if (!user)
            return;
        const QString title = user->showNickNameByMessage(message.get());
        QString content;
        if (message->msgType() == 2 || message->msgType() == 18) {
            content = st::kBannerVoice;
        } else {
            content = message->messageContent();
            const QJsonValue parsed = mj::parse(message->jsonMsgContent());
            if (parsed.isObject()) {
                const QJsonObject d = parsed.toObject();
                if (d.contains(QLatin1String("real_content"))) {
                    content = mj::text(d, QStringLiteral("content"));
                } else {
                    const QJsonValue ext = d.value(QLatin1String("exttyp"));
                    switch (ext.isNull() ? 0 : mj::integer(ext)) {
                    case 10: content = st::kBannerFile; break;
                    case 11: content = st::kBannerCard; break;
                    case 12: content = st::kBannerLongText; break;
                    case 15: {
                        const UserData& me = UserData::instance();
                        const QString own = me.cRealName.isEmpty() ? me.cMobile : me.cRealName;
                        content = mj::text(d, QStringLiteral("content"));
                        if (own != mj::text(d, QStringLiteral("name")))
                            content = st::kOther.arg(content);
                        break;
                    }
                    case 16: content = st::kBannerVideo; break;
                    case 17: content = st::kBannerLocation; break;
                    case 18: content = st::kBannerOa; break;
                    case 21: content = st::kBannerChatRecord; break;
                    case 22: {
                        const QJsonArray members = d.value(QLatin1String("members")).toArray();
                        if (mj::integer(d, QStringLiteral("meetingState")) == 3 && !members.isEmpty()
                            && !mj::containsNumber(members, GKClientState::shareInstance().userID().toLongLong()))
                            return;
                        content = mj::text(d, QStringLiteral("content"));
                        break;
                    }
                    case 23:
                    case 24: content = mj::text(d, QStringLiteral("content")); break;
                    default:
                        if (!d.contains(QLatin1String("content")) && message->isGroupMessage())
                            content = st::kBannerGroupMessage;
                        break;
                    }
                }
            }
        }
        notifyUserNewMsg(message->sessionID(), title, content);
        return;
    }
    QString title;
    if (senderId == 10)
        title = st::kApprovalAssistant;
    else if (senderId == 21)
        title = st::kOaNotice;
    else if (const MTSessionEntityPtr session = ShellSessions::instance().getSessionBySessionID(sender))
        title = session->name();
    notifyUserNewMsg(message->sessionID(), title, message->messageContent());
}

void GKMainWindowController::notifyUserNewMsg(const QString& sessionId, const QString& title,
                                              const std::optional<QString>& content)
{
    if (!content)
        return;
    Banner banner;
    const MTSessionEntityPtr session = ShellSessions::instance().getSessionBySessionID(sessionId);
    const bool group = session && session->sessionType() == 2;
    if (group) {
        QString name = session->storedName();
        if (name.isEmpty() || name == st::kDefaultGroupName || name == st::kGroupChat) {
            const MTGroupEntityPtr entity = ModelServices::groups().getOriginEntityWithOriginID(session->originID());
            name = entity ? entity->name() : QString();
            if (name.isEmpty() || name == st::kDefaultGroupName)
                name = st::kGroupChat;
        }
        banner.title = name;
    } else {
        banner.title = title.isNull() || title == QLatin1String("null") ? QString() : title;
    }

    const QString opening = QString::fromLatin1("&$#@~^@[{:");
    const QString closing = QString::fromLatin1(":}]&$~@#@");
    const QString c = *content;
    QString body = c;
    const QJsonValue parsed = mj::parse(c);
    if (parsed.isObject()) {
        const QJsonObject d = parsed.toObject();
        if (d.contains(QLatin1String("exttyp"))) {
            if (mj::integer(d, QStringLiteral("exttyp")) == 21)
                body = st::kChatRecord;
        } else if (mj::integer(d, QStringLiteral("type")) == 6) {
            body = st::kNotice.arg(mj::text(d.value(QLatin1String("notice_content")).toObject(), QStringLiteral("title")));
        } else if (!mj::text(d, QStringLiteral("type")).isEmpty()) {
            body = st::kGroupNotice;
        }
    } else if (!parsed.isUndefined() || !c.contains(opening)) {
        if (c.endsWith(QLatin1String(".spx")) || c.endsWith(QLatin1String(".wav")))
            body = st::kVoice;
    } else {
        body = c.mid(c.lastIndexOf(opening) + opening.size());
        if (body.contains(closing))
            body = st::kImage;
    }
    static const QRegularExpression image(QStringLiteral("&\\$#@~\\^@\\[\\{:[\\w|\\W]+?:\\}\\]&\\$~@#@"));
    body.replace(image, st::kImage);
    banner.informativeText = group ? st::kSenderPrefix.arg(title, body) : body;
    banner.userInfo = {{QStringLiteral("sessionId"), sessionId}, {QStringLiteral("userkey"), UserData::instance().cUserId}};
    BannerSink::instance().deliver(banner);
}

void GKMainWindowController::userNotificationCenterDidActivate(const QVariantMap& userInfo)
{
    const QString key = userInfo.value(QStringLiteral("userkey")).toString();
    // Banners of another account are ignored.
    if (userInfo.isEmpty() || key.isEmpty() || key != UserData::instance().cUserId)
        return;
    show();
    raise();
    activateWindow();
    const QString id = userInfo.value(QStringLiteral("sessionId")).toString();
    if (id == kFriendRequestSessionID) {
        closeCurrentContactDetailView();
        m_leftBar->changeLeftBarItemUIByTag(1);
        changeChatAndContactsUIByIndex(1);
        return;
    }
    if (id.isEmpty())
        return;
    ShellSessions& sessions = ShellSessions::instance();
    if (m_selectedIndexInLeftBar == 0 && id == sessions.currentChatingSessionID()) {
        openSessionChatWithSessionID(id);
        return;
    }
    m_leftBar->changeLeftBarItemUIByTag(0);
    changeChatAndContactsUIByIndex(0);
    openSessionChatWithSessionID(id);
    if (sessions.sessions().contains(id)) {
        NotificationCenter::defaultCenter().post(st::kRecentContactsReload, nullptr, {{st::kObjectKey, id}});
        recentContactsSelectCellBySessionID(id);
    } else {
        NotificationCenter::defaultCenter().post(st::kRecentContactsReload, nullptr,
                                                 {{st::kObjectKey, id}, {st::kTypeKey, st::kAddSession}});
    }
}

} // namespace velune
