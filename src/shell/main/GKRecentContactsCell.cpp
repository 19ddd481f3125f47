/*
 * Draws one row of the recent chats: avatar, name, badges, time and a one-line summary of the last
 * message. configeCellWithObject drives it: it sets name and avatar, has setLastStringWithSession
 * turn the stored message into plain text, adds the muted, mention or draft marks and lays the row
 * out. Summarising also changes the session: the text replaces its last message, and for service
 * accounts the page address and flags are copied from the message. Parsed messages sit in a static
 * cache shared by the rows, without a lock, so this code belongs on the GUI thread. A row can be
 * given another session, so late answers are checked against the id it shows.
 */
#include "shell/main/GKRecentContactsCell.h"

#include "core/GKClientState.h"
#include "core/text/UtilToolsMarkers.h"
#include "core/util/StringAddition.h"
#include "core/util/UtilToolsText.h"
#include "im/GKTimeManager.h"
#include "login/VLTempUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "shell/main/ShellSessions.h"
#include "shell/main/ShellTexts.h"
#include "ui/AvatarViews.h"
#include "web/UserData.h"
#include "ui/PeerText.h"

#include <QEnterEvent>
#include <QPainter>
#include <QPointer>
#include <QAbstractTextDocumentLayout>
#include <QTextDocument>

namespace velune {

namespace mj = modeljson;
namespace st = shelltexts;

namespace {

QColor grey(int value)
{
    return QColor(value, value, value);
}

QFont systemFont(double points)
{
    QFont font;
    font.setPointSizeF(points);
    return font;
}

// An unknown name gives a null pixmap, which callers can test to fall back on text. The aspect
// ratio is kept, so the result may be smaller than the size asked for in one direction.
QPixmap namedPixmap(const QString& name, const QSize& size)
{
    const QImage image = RemoteImageSources::instance().named(name);
    if (image.isNull())
        return {};
    return QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

// A nil text or the text "null" shows as nothing.
QString shownText(const QString& text)
{
    return text.isNull() || text == QLatin1String("null") ? QString(QLatin1String("")) : text;
}

bool hasKey(const QJsonObject& d, const char* key)
{
    return d.contains(QLatin1String(key));
}

// Counts texts handed to the parser, not summaries made: a cache hit or a plain text leaves it
// unchanged.
int g_lastMessagesRead = 0;

// A session's last message and its extension as read, kept until either text changes: every
// reload of the list summarises each session again.
struct ReadLastMessage {
    // The two texts are what the entry is checked against. The message comes from the extension if
    // that held anything, otherwise from the last message; the extension object comes from the
    // extension text alone.
    QString lastMsg;
    QString extendInfo;
    QJsonValue message;
    QJsonObject extension;
};

// Only a text that opens a dictionary or a list can read as one; the rest (what a summary
// leaves behind) is not handed to the parser.
QJsonValue readJson(const QString& text)
{
    // Leading spaces and byte order marks are skipped and the first other character decides: "
    // {…}" is parsed, "hello" stops at its first letter. Empty and plain texts give Undefined,
    // which callers see as neither object nor list.
    for (const QChar c : text) {
        if (c.isSpace() || c == QChar(0xFEFF))
            continue;
        if (c != u'{' && c != u'[')
            break;
        ++g_lastMessagesRead;
        return mj::parse(text);
    }
    return QJsonValue(QJsonValue::Undefined);
}

// The reference points into the static hash and may dangle after the next insertion, so a caller
// has to copy what it needs before another session is read. Entries are replaced per session id
// and not removed here.
const ReadLastMessage& readLastMessage(const MTSessionEntity& session)
{
    static QHash<QString, ReadLastMessage> read;
    auto it = read.find(session.sessionID());
    // The summary is written back as the last message, so the first lookup after it misses once.
    // With '{"content":"hi"}' shortened to "hi", the next call stores an entry for "hi" without
    // parsing that text, and later calls hit.
    if (it != read.end() && it->lastMsg == session.lastMsg() && it->extendInfo == session.extendInfo())
        return *it;
    ReadLastMessage r{session.lastMsg(), session.extendInfo(), readJson(session.extendInfo()), {}};
    r.extension = r.message.toObject();
    // An empty object or list counts as no extension, so "{}" falls back to the last message just
    // as an empty text does.
    if (!(r.message.isObject() && !r.message.toObject().isEmpty()) && !(r.message.isArray() && !r.message.toArray().isEmpty()))
        r.message = readJson(r.lastMsg);
    return *read.insert(session.sessionID(), std::move(r));
}

QString senderName(const MTUserEntityPtr& user, const MTSessionEntity& session)
{
    return user ? user->showNickNameBySession(&session) : QString();
}

// The summary for a message extension by its "exttyp".
QString extensionSummary(const QJsonObject& d, MTSessionEntity& session, const QString& lastMsg)
{
    // An explicit null counts as 0, which matches no case and falls through to the ordinary
    // messages below.
    const QJsonValue ext = d.value(QLatin1String("exttyp"));
    const qint64 e = ext.isNull() ? 0 : mj::integer(ext);
    switch (e) {
    case 10: {
        const QString name = mj::text(d, QStringLiteral("file_name"));
        return st::kFile.arg(name.isNull() || name == QLatin1String("null") ? QString() : name);
    }
    case 11:
        return mj::text(d, QStringLiteral("content"));
    case 12:
        return st::kLongText;
    case 15: {
        const UserData& me = UserData::instance();
        // The user's own name is the real name, or the mobile number while that is empty. If the
        // message carries the same name its content is shown as it is, otherwise wrapped in
        // st::kOther.
        const QString own = me.cRealName.isEmpty() ? me.cMobile : me.cRealName;
        const QString content = mj::text(d, QStringLiteral("content"));
        return mj::text(d, QStringLiteral("name")) == own ? content : st::kOther.arg(content);
    }
    case 16:
        return st::kVideo;
    case 17:
        return st::kLocation;
    case 18:
        return mj::text(d, QStringLiteral("title"));
    case 21:
        return st::kChatRecord;
    case 22:
        return st::kMeeting;
    case 23:
        // Empty on purpose or not, an empty summary makes setLastStringWithSession return before
        // it adds a sender.
        return QStringLiteral("");
    case 24: {
        const QString c = mj::text(d, QStringLiteral("content"));
        // The content is classified again by its own text: 1 is a single image, 200 is text with
        // images in it, whose addresses are replaced by words, and the rest is shown unchanged.
        const quint64 kind = MTMessageEntity::isImageTextTypeOrImageByContent(QJsonValue(c));
        if (kind == 1)
            return st::kImage;
        if (kind == 200)
            return UtilTools::p_replaceImageUrlToText(c);
        return c;
    }
    case 26:
        return st::kGroupTypeChanged;
    default:
        break;
    }

    // Ordinary messages and those of service accounts.
    if (session.sessionType() == 1) {
        // For single sessions this does more than produce text: the message's avatar, name and
        // page data are stored in the session as well.
        if (mj::has(d, QStringLiteral("avatar")))
            session.setAvatar(mj::text(d, QStringLiteral("avatar")));
        const qint64 origin = session.originID().toLongLong();
        if (origin > 999) {
            // A person's name is filled in only while none is stored. A user with a real name gets
            // the name from the message, one without gets the display name, and an unknown user
            // leaves it unset.
            if (session.storedName().isNull()) {
                const MTUserEntityPtr user = ModelServices::users().getLocalAllUserByOriginID(session.originID());
                if (user && !user->realName().isEmpty())
                    session.setName(mj::text(d, QStringLiteral("name")));
                else if (user)
                    session.setName(user->showName());
            }
        } else {
            // Name, address and company keep their old values if the message lacks them, while the
            // three flags are set again from each message. openServiceAccount later reads these
            // fields to open the page.
            if (mj::has(d, QStringLiteral("name")))
                session.setName(mj::text(d, QStringLiteral("name")));
            if (mj::has(d, QStringLiteral("pcurl")))
                session.setAppurl(mj::text(d, QStringLiteral("pcurl")));
            session.setIsSsourl(mj::integer(d, QStringLiteral("isSsourl")));
            // Two spellings of the key are accepted. The first wins whenever it is present, even
            // if its value is 0.
            session.setIsShowCompanyList(hasKey(d, "showCompanyList")
                                             ? mj::integer(d, QStringLiteral("showCompanyList"))
                                             : mj::integer(d, QStringLiteral("isShowCompanyList")));
            session.setIsDiffGroup(mj::integer(d, QStringLiteral("diffGroup")));
            if (mj::has(d, QStringLiteral("companyId")))
                session.setCompanyId(mj::text(d, QStringLiteral("companyId")));
        }
        return mj::has(d, QStringLiteral("content")) ? mj::text(d, QStringLiteral("content")) : lastMsg;
    }
    if (session.sessionType() == 2) {
        // Type 6 has to be tested first, because the next test accepts every non-empty type and
        // would show the general group notice instead.
        if (mj::integer(d, QStringLiteral("type")) == 6)
            return st::kNotice.arg(mj::text(d.value(QLatin1String("notice_content")).toObject(), QStringLiteral("title")));
        if (!mj::text(d, QStringLiteral("type")).isEmpty())
            return st::kGroupNotice;
        QString s = mj::text(d, QStringLiteral("content"));
        const QJsonArray mentioned = d.value(QLatin1String("at_imid")).toArray();
        if (!mentioned.isEmpty()) {
            // A throwaway message that carries only the session's id and type, so that mentions
            // can be renamed in the context of this group. Each pass works on the text left by the
            // one before.
            MTMessageEntity renamer;
            renamer.setSessionID(session.sessionID());
            renamer.setSessionType(session.sessionType());
            for (const QJsonValue& id : mentioned)
                s = renamer.changeMsgContentName(s, mj::text(id), nullptr);
        }
        return s;
    }
    return mj::text(d, QStringLiteral("content"));
}

// Picks the text for a recalled message, the first match winning: recalled by a manager, deleted
// (shown as nothing), recalled by the user, then the message's own content.
QString recallSummary(const QJsonObject& d, const MTSessionEntity& session)
{
    if (hasKey(d, "manager_withdraw"))
        return st::kManagerRecalled;
    if (mj::integer(d, QStringLiteral("delete")) != 0)
        return QStringLiteral("");
    if (mj::text(d, QStringLiteral("name")) == UserData::instance().cRealName)
        return st::kYouRecalled;
    QString s = mj::text(d, QStringLiteral("content"));
    if (session.sessionType() == 2) {
        // In groups the sender is named as this session shows them. If the sender is not known
        // locally, the content of the message stays.
        const MTUserEntityPtr sender =
            ModelServices::users().getOriginEntityWithOriginID(mj::text(d, QStringLiteral("fromUserId")));
        if (sender)
            s = st::kSomeoneRecalled.arg(senderName(sender, session));
    }
    return s;
}

} // namespace

// ---- the summary label ------------------------------------------------------------------------

RichTextLabel::RichTextLabel(QWidget* parent) : QWidget(parent) {}

void RichTextLabel::setAttributedString(const RichText& text)
{
    m_text = text;
    update();
}

// Builds the document with the same margin, font and text as paintEvent and makes the same
// comparison, so the answer agrees with whether "…" is drawn. Change both together.
bool RichTextLabel::isCut() const
{
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font());
    m_text.writeTo(document);
    return document.idealWidth() > width();
}

void RichTextLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QTextDocument document;
    document.setDocumentMargin(0);
    document.setDefaultFont(font());
    m_text.writeTo(document);
    // defaultTextOption returns a copy, so the changed option has to be set back to take effect.
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    document.setDefaultTextOption(option);
    // A line too long for the row ends in "…" instead of being cut off.
    const QString ellipsis = QStringLiteral("…");
    const int ellipsisWidth = fontMetrics().horizontalAdvance(ellipsis);
    const bool cut = document.idealWidth() > width();
    painter.save();
    // With a width of 200, an ellipsis of 12 and a text of 260, the text is clipped at 188 and the
    // ellipsis fills the rest. The lower bound of 0 covers a label narrower than the ellipsis.
    painter.setClipRect(QRect(0, 0, cut ? std::max(0, width() - ellipsisWidth) : width(), height()));
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The palette colour applies to text without a colour of its own, so marks such as the mention
    // prefix keep theirs.
    context.palette.setColor(QPalette::Text, m_colour);
    painter.translate(0, (height() - document.size().height()) / 2);
    document.documentLayout()->draw(&painter, context);
    // Drops the clip and the vertical shift; with the clip still set the ellipsis below would fall
    // outside it and not appear.
    painter.restore();
    if (cut) {
        painter.setPen(m_colour);
        painter.setFont(font());
        painter.drawText(QRect(width() - ellipsisWidth, 0, ellipsisWidth, height()), Qt::AlignLeft | Qt::AlignVCenter, ellipsis);
    }
}

namespace {
// The session's name, ending in "…" where the row has no room for all of it.
class ElidedNameLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Shortening happens only while painting. text() and the size hint keep the full name, which
    // layoutRow relies on when the row grows wider again.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(palette().color(foregroundRole()));
        const QRect area = contentsRect();
        painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
    }
};
} // namespace

// ---- the row ----------------------------------------------------------------------------------

GKRecentContactsCell::GKRecentContactsCell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("RecentContactCellIdentifier"));
    setAttribute(Qt::WA_Hover);
    m_avatar = new VLDefaultAvatorImageView(this);
    m_avatar->setObjectName(QStringLiteral("avatorImageview"));
    m_avatar->setFixedSize(44, 44);
    m_name = new ElidedNameLabel(this);
    m_name->setFont(systemFont(14));
    m_groupBadge = new QLabel(this);
    m_groupBadge->hide();
    m_topIcon = new QLabel(this);
    m_topIcon->setFixedSize(10, 10);
    m_topIcon->setStyleSheet(QStringLiteral("background: rgb(254,134,4); border-radius: 5px;"));
    m_topIcon->hide();
    m_lastMessage = new RichTextLabel(this);
    m_lastMessage->setFont(systemFont(12));
    m_time = new QLabel(this);
    m_time->setFont(systemFont(13));
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The colour of a row the list draws (it draws every row as selected), set before the
    // cell is polished.
    m_time->setStyleSheet(QStringLiteral("color: %1;").arg(grey(155).name()));
    m_unread = new QLabel(this);
    m_unread->setAlignment(Qt::AlignCenter);
    m_unread->setFont(systemFont(11));
    // The radius is half the 16 pixel height that layoutRow gives the badge, which makes a single
    // digit round.
    m_unread->setStyleSheet(QStringLiteral("background: rgb(248,62,62); color: white; border-radius: 8px;"));
    m_unread->hide();
    m_shieldIcon = new QLabel(this);
    m_shieldIcon->setFixedSize(14, 14);
    m_shieldIcon->hide();
    m_delete = new QPushButton(this);
    m_delete->setFlat(true);
    m_delete->setFixedSize(16, 16);
    m_delete->setText(QStringLiteral("×"));
    m_delete->setAttribute(Qt::WA_Hover);
    // Enter and leave events of the button go to the button and not to the row, so the row has to
    // watch them through a filter.
    m_delete->installEventFilter(this);
    m_delete->hide();
    setDeleteImage(QStringLiteral("btnIconDeleteNormal16"));
    connect(m_delete, &QPushButton::clicked, this, [this] { clickDelSession(); });
    resize(275, kRowHeight);
}

QString GKRecentContactsCell::unreadBadgeText(quint64 count)
{
    // 98 is still shown as a number, 99 is the first count that is not.
    return count > 98 ? st::kTooManyUnread : QString::number(count);
}

// Fills the row from a session and may be called again with another one, so each part is set or
// reset. The id is stored first because the badges, the draft and the late user answer are looked
// up by it. A null session leaves the row as it was.
void GKRecentContactsCell::configeCellWithObject(const MTSessionEntityPtr& session)
{
    if (!session)
        return;
    m_sessionID = session->sessionID();
    // The row may have been left in its hover state by its last use, so the button is hidden and
    // given its normal image.
    m_delete->hide();
    customCouseExited(m_delete);
    const QColor textColour = m_isSelected ? grey(155) : grey(178);
    // A style sheet set again polishes the label again, on every reload of the list.
    const QString timeStyle = QStringLiteral("color: %1;").arg(textColour.name());
    if (m_time->styleSheet() != timeStyle)
        m_time->setStyleSheet(timeStyle);
    m_lastMessage->setTextColor(textColour);

    setNameAvatarAndBadge(session);

    QString summary = setLastStringWithSession(*session);
    setTimeStamp(session->timeInterval());

    ShellSessions& sessions = ShellSessions::instance();
    m_topIcon->setVisible(sessions.getTopSessionIDs().contains(m_sessionID));

    const quint64 n = sessions.getUnreadMessageCountForSessionID(m_sessionID);
    if (sessions.getShieldSessionIDs().contains(m_sessionID)) {
        // A muted session shows its count inside the summary instead of the red badge. The label's
        // text is cleared too, since layoutRow takes the badge width from it.
        m_unread->hide();
        m_unread->clear();
        if (n < 1) {
            setShieldIcon(m_isSelected ? QStringLiteral("noDisturbSelected") : QStringLiteral("noDisturbNormal"));
        } else {
            setShieldIcon(QStringLiteral("noReadDisturb"));
            summary = st::kMutedUnread.arg(n).arg(summary);
        }
        m_shieldIcon->show();
    } else {
        m_shieldIcon->hide();
        if (n != 0) {
            m_unread->setText(unreadBadgeText(n));
            m_unread->show();
        } else {
            m_unread->hide();
            m_unread->clear();
        }
    }

    const QString t = StringAddition::trim(summary);
    RichText shown;
    // A mention takes precedence over a draft, so a draft in the same session is not shown until
    // the flag is cleared.
    if (session->isAtMy() != 0) {
        RichText marked(st::kAtMe.arg(shownText(t)));
        // Colours a fixed six characters from the start of the finished text. The number is
        // independent of st::kAtMe, so look at both when changing either.
        marked.setForeground(0, 6, kMarkColour);
        shown = UtilTools::changeEmotionTextToImageAttriStrByContent(marked.string(), &marked, 15);
    } else {
        // The open chat's draft is left out, as it stands in that chat's own input; its row keeps
        // showing the last message.
        const RichText draft = m_sessionID == sessions.currentChatingSessionID()
                                   ? RichText()
                                   : ShellChatPanes::instance().draftForSessionID(m_sessionID);
        if (!draft.isEmpty())
            shown = drafContentByAttStr(draft);
        else
            shown = UtilTools::changeEmotionTextToImageAttriStrByContent(shownText(t), nullptr, 15);
    }
    m_lastMessage->setAttributedString(shown);
    // Comes last because time, name and badges may all have changed their widths, and the summary
    // takes the room they leave.
    layoutRow();
}

void GKRecentContactsCell::setNameAvatarAndBadge(const MTSessionEntityPtr& session)
{
    if (session->sessionType() == 2) {
        setSessionAvatar(*session);
        const MTGroupEntityPtr group = ModelServices::groups().getOriginEntityWithOriginID(session->originID());
        // Without a local group entity the stored name is used, but the default group name counts
        // as no name and gives way to the general one.
        if (!group) {
            setGroupBadge({});
            const QString name = session->storedName();
            peertext::setLabel(m_name, !name.isEmpty() && name != st::kDefaultGroupName ? name : st::kGroupChat);
            return;
        }
        // The first match wins: a group type of 1 decides the badge before the second type is
        // looked at.
        if (group->groupType() == 1)
            setGroupBadge(QStringLiteral("quanyuanqun"));
        else if (group->vlGroupType() == 5)
            setGroupBadge(QStringLiteral("Group_typeTax"));
        else if (group->vlGroupType() == 3)
            setGroupBadge(QStringLiteral("Group_typeEnterprise"));
        else if (group->vlGroupType() == 4)
            setGroupBadge(QStringLiteral("Group_TaxEnterprise"));
        else if (group->vlGroupType() == 6)
            setGroupBadge(QStringLiteral("Group_typeInternel"));
        else
            setGroupBadge({});
        // The same name as everywhere else; an unnamed group is named after its members.
        peertext::setLabel(m_name, ModelServices::groups().groupDisplayName(group));
        return;
    }

    setGroupBadge({});
    const QString origin = session->originID();
    if (origin.toLongLong() > 999) {
        if (const MTUserEntityPtr user = ModelServices::users().getLocalAllUserByOriginID(origin)) {
            peertext::setLabel(m_name, user->showName());
            // The leading "user" keeps this list apart from the one in setSessionAvatar, which
            // starts with a number, so the two kinds of picture cannot be mistaken for each other.
            const QStringList source{QStringLiteral("user"), user->avatar(), user->realName(), user->simpPy()};
            if (source != m_avatarSource) {
                m_avatarSource = source;
                m_avatar->profileImageWithURLString(user->avatar(), user->realName(), user->simpPy());
            }
            return;
        }
        // Forgets the last source, so that the next avatar set on this row is not skipped as
        // already shown.
        m_avatarSource.clear();
        // Unknown: ask the user centre; the answer is applied only while this row still shows
        // the same session, so a reused row never takes another session's name.
        QPointer<GKRecentContactsCell> self(this);
        const QString asked = m_sessionID;
        VLTempUserModule::shareInstance().getUserInfoWithImid(
            {origin}, [self, asked](QList<MTUserEntityPtr> users, bool) {
                // The pointer is null if the row was destroyed meanwhile, and the id differs if it
                // was given another session. An empty list or a null first user leaves the row as
                // it is.
                if (!self || self->m_sessionID != asked || users.isEmpty() || !users.first())
                    return;
                self->m_avatarSource.clear();
                const MTUserEntityPtr& user = users.first();
                if (!user->realName().isEmpty()) {
                    peertext::setLabel(self->m_name, user->realName());
                    self->m_avatar->profileImageWithURLString(user->avatar(), user->realName(), user->simpPy());
                } else {
                    self->m_name->setText(QStringLiteral(""));
                    self->m_avatar->ClearProfileContent();
                    // Looked up again by id, because the session may have been removed while the
                    // request was under way.
                    if (MTSessionEntityPtr session = ShellSessions::instance().getSessionBySessionID(asked))
                        self->m_avatar->setSession(*session);
                }
            });
        return;
    }
    setSessionAvatar(*session);
    m_name->setText(MTSessionEntity::getSystemNotificationNameBySesssion(session.get()));
}

void GKRecentContactsCell::setSessionAvatar(const MTSessionEntity& session)
{
    // The picture already shown (or on its way) stays: set again it would be read again.
    const QStringList source{QString::number(session.sessionType()), session.sessionID(), session.avatar()};
    // Type, id and avatar together decide: a new avatar for the same session gets through, an
    // unchanged reload does not.
    if (source == m_avatarSource)
        return;
    m_avatarSource = source;
    m_avatar->ClearProfileContent();
    m_avatar->setSession(session);
}

int GKRecentContactsCell::lastMessagesRead()
{
    return g_lastMessagesRead;
}

// Turns the last message into the row's text. The kind found by the content check comes first,
// then recalls, then the extension's type; a group message from someone else finally gets the
// sender's name in front.
QString GKRecentContactsCell::setLastStringWithSession(MTSessionEntity& session)
{
    const QString lastMsg = session.lastMsg();
    const ReadLastMessage& read = readLastMessage(session);
    // Copied out of the cache at once, as the reference does not outlive another insertion.
    const QJsonValue dv = read.message;
    const QJsonObject extension = read.extension;
    const bool hasDic = dv.isObject() || dv.isArray();
    // Parsed content is classified by its fields, plain content by its text. A summary written
    // back earlier takes the second way if the session has no extension.
    const quint64 k = hasDic ? MTMessageEntity::msgContentTypeByDic(dv, session.sessionType() == 2)
                             : MTMessageEntity::isImageTextTypeOrImageByContent(QJsonValue(lastMsg));
    const QJsonObject d = dv.toObject();

    QString s = lastMsg;
    if (k == 200) {
        s = UtilTools::p_replaceImageUrlToText(hasKey(d, "content") ? mj::text(d, QStringLiteral("content")) : lastMsg);
    } else if (k == 2) {
        s = st::kVoice;
    } else if (k == 1) {
        s = st::kImage;
    } else if (dv.isObject()) {
        // The key "real_content" is what marks a recalled message; other objects are summarised by
        // their type.
        s = hasKey(d, "real_content") ? recallSummary(d, session) : extensionSummary(d, session, lastMsg);
    }
    // Stored before the sender is added. If "hi" is stored and "Ann: hi" returned, the next call
    // starts from "hi" again and the name is not put in front twice.
    session.setLastMsg(s);

    if (session.sessionType() != 2 || s.isEmpty())
        return s;
    // An extension with a "type" is a notice of the group and not something a member said, so no
    // sender is named.
    if (!session.extendInfo().isEmpty() && hasKey(extension, "type"))
        return s;
    const qint64 from = session.latestMsgFromUserId();
    // No name is added for an unknown sender, given as 0, or for the user's own messages.
    if (from == 0 || from == GKClientState::shareInstance().userID().toLongLong())
        return s;
    // A recall text already says who recalled the message, so a sender in front would repeat it.
    if (s.contains(st::kRecalledMarker) && hasKey(extension, "real_content"))
        return s;
    const MTUserEntityPtr sender = ModelServices::users().getLocalAllUserByOriginID(QString::number(from));
    if (sender)
        s = st::kSenderPrefix.arg(sender->showNickNameBySessionId(session.sessionID()), s);
    return s;
}

// Rebuilds a draft for the row: the st::kDraft mark in its own colour, then the typed parts in
// grey at 12 points, whatever format they had in the input.
RichText GKRecentContactsCell::drafContentByAttStr(const RichText& draft)
{
    RichText result(st::kDraft);
    result.setForeground(0, st::kDraft.size(), kMarkColour);
    const QColor draftGrey = UtilTools::colorWithHexColorString(QStringLiteral("0xb2b2b2"));
    auto appendText = [&](const QString& text) {
        RichText piece(text);
        piece.setForeground(0, piece.length(), draftGrey);
        piece.setFont(0, piece.length(), systemFont(12));
        result.append(piece);
    };
    for (const TextRun& run : draft.runs()) {
        if (run.kind == TextRun::Kind::Emotion) {
            // A new run takes over the emotion's data at 15 by 15, so the draft itself, still
            // needed by the input, keeps its size. Other attachments are replaced by the word for
            // an image.
            TextRun emotion;
            emotion.kind = TextRun::Kind::Emotion;
            emotion.emotionFileName = run.emotionFileName;
            emotion.emotionPath = run.emotionPath;
            emotion.emotionText = run.emotionText;
            emotion.image = run.image;
            emotion.size = QSizeF(15, 15);
            result.append(RichText::attachment(emotion));
        } else if (run.isAttachment()) {
            appendText(st::kImage);
        } else {
            appendText(run.text);
        }
    }
    return result;
}

void GKRecentContactsCell::setTimeStamp(quint64 seconds)
{
    const QString text = GKAddition::transformToFuzzyDate(QDateTime::fromSecsSinceEpoch(qint64(seconds)));
    // An unchanged text keeps its label and width. An empty text is let through, because a new
    // label is empty as well and still needs its width fixed.
    if (text == m_time->text() && !text.isEmpty())
        return;
    m_time->setText(text);
    m_time->setFixedWidth(int(StringAddition::widthByFont(text, systemFont(13), 18) + 5));
}

void GKRecentContactsCell::clickDelSession()
{
    if (m_delSessionBlock)
        m_delSessionBlock();
}

void GKRecentContactsCell::setGroupBadge(const QString& image)
{
    m_groupBadgeName = image;
    // The name keeps 3 pixels free behind it without a badge and 32 with one; layoutRow subtracts
    // this from the name's room.
    m_nameTrailing = image.isEmpty() ? 3 : 32;
    if (image.isEmpty()) {
        m_groupBadge->hide();
        return;
    }
    m_groupBadge->setPixmap(namedPixmap(image, QSize(26, 14)));
    m_groupBadge->setFixedSize(26, 14);
    m_groupBadge->show();
}

void GKRecentContactsCell::setShieldIcon(const QString& name)
{
    m_shieldIconName = name;
    const QPixmap pixmap = namedPixmap(name, QSize(14, 14));
    // If the picture is missing a bell character stands in. A QLabel holds either text or a
    // pixmap, so each call replaces what the other kind left behind.
    if (pixmap.isNull())
        m_shieldIcon->setText(QStringLiteral("🔕"));
    else
        m_shieldIcon->setPixmap(pixmap);
}

void GKRecentContactsCell::setDeleteImage(const QString& name)
{
    // Hovering calls this over and over, and the picture is scaled only when the name changes. If
    // it cannot be found, the button keeps what it showed before, at first the "×".
    if (name == m_deleteImageName)
        return;
    m_deleteImageName = name;
    const QPixmap pixmap = namedPixmap(name, QSize(16, 16));
    if (!pixmap.isNull()) {
        m_delete->setText(QString());
        m_delete->setIcon(pixmap);
    }
}

// The owner tells the two hover areas apart: entering the row shows the delete button, entering
// the button swaps its image.
void GKRecentContactsCell::customCouseEntered(QObject* owner)
{
    if (owner == this)
        m_delete->show();
    else if (owner == m_delete)
        setDeleteImage(QStringLiteral("btnIconDeleteHover16"));
}

void GKRecentContactsCell::customCouseExited(QObject* owner)
{
    if (owner == this)
        m_delete->hide();
    else if (owner == m_delete)
        setDeleteImage(QStringLiteral("btnIconDeleteNormal16"));
}

void GKRecentContactsCell::enterEvent(QEnterEvent*)
{
    customCouseEntered(this);
}

void GKRecentContactsCell::leaveEvent(QEvent*)
{
    customCouseExited(this);
}

bool GKRecentContactsCell::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_delete) {
        if (event->type() == QEvent::Enter)
            customCouseEntered(m_delete);
        else if (event->type() == QEvent::Leave)
            customCouseExited(m_delete);
    }
    // The event is observed and not consumed, so the button still gets its own enter and leave
    // handling.
    return QWidget::eventFilter(watched, event);
}

void GKRecentContactsCell::resizeEvent(QResizeEvent*)
{
    layoutRow();
}

// Places the children from right to left where widths depend on each other: the time before the
// name, and the unread badge or muted icon before the summary.
void GKRecentContactsCell::layoutRow()
{
    const int w = width();
    m_avatar->move(12, (kRowHeight - 44) / 2);
    const int textX = 66;
    const int right = w - 12;
    m_time->adjustSize();
    m_time->setFixedHeight(18);
    m_time->move(right - m_time->width(), 14);
    m_delete->move(right - 16, 40);

    const int nameRight = m_time->x() - 4;
    // isHidden reports an explicit hide, whereas isVisible would also be false while the row
    // itself is not on screen yet, and the badge would be left out of the sum.
    const int badge = m_groupBadge->isHidden() ? 0 : m_groupBadge->width();
    // In a row of 275 with a time 60 wide and no badge, the time starts at 203, the name must end
    // by 199, and 199 - 66 - 3 leaves 130 pixels. A shorter name takes only its own width, so that
    // the badge follows it directly.
    const int nameWidth = std::max(0, std::min(m_name->sizeHint().width(), nameRight - textX - m_nameTrailing - badge));
    m_name->setGeometry(textX, 12, nameWidth, 20);
    m_groupBadge->move(textX + nameWidth + 3, 15);
    m_topIcon->move(w - 14, 4);

    // Badge: round for one digit, as wide as its text otherwise.
    const QString unread = m_unread->text();
    const int badgeWidth = unread.size() <= 1 ? 16 : QFontMetrics(m_unread->font()).horizontalAdvance(unread) + 10;
    m_unread->setFixedSize(badgeWidth, 16);
    const int summaryY = 38;
    const int summaryH = 20;
    m_unread->move(right - badgeWidth, summaryY + (summaryH - 16) / 2);
    m_shieldIcon->move(right - 14, summaryY + (summaryH - 14) / 2);
    // The summary ends 4 pixels before the unread badge, else before the muted icon, else before
    // the margin. At a width of 275 a one-digit badge starts at 247, so the summary ends at 243
    // and is 177 wide.
    const int summaryRight = (!m_unread->isHidden() ? m_unread->x() : !m_shieldIcon->isHidden() ? m_shieldIcon->x() : right) - 4;
    m_lastMessage->setGeometry(textX, summaryY, std::max(0, summaryRight - textX), summaryH);
}

} // namespace velune
