/*
 * Draws the two kinds of row in the search results: section headers with an expand button, and
 * results with an avatar and one or two lines of rich text. A configure call on a result cell
 * starts by clearing the avatar and advancing a configuration number, then picks the avatar,
 * builds the lines as HTML with the key marked, and ends by showing either the single label or the
 * pair. The number lets a cell be filled again while a user look-up is still running, since a late
 * answer is compared with it before it touches the labels. Header cells hold no results and pass a
 * click on to their delegate by title.
 */
#include "search/SearchCells.h"

#include "core/UtilTools.h"
#include "core/cloud/CloudTools.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "search/GKSearch.h"
#include "search/SearchIndex.h"
#include "search/SearchRowTexts.h"
#include "search/SearchTexts.h"
#include "ui/AvatarViews.h"
#include "ui/RichTextHtml.h"
#include "web/UserData.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velune {

namespace st = searchtexts;

namespace {

QString highlighted(const QString& text, const QString& key, std::optional<int> type = std::nullopt)
{
    return highlightedHtml(text, key, type, 15);
}

// Makes a label that reads its text as HTML, so whatever is set on it has to be escaped or built
// as markup beforehand. Mouse events pass through it to the widgets beneath, which lets a click on
// the text count as a click on the row.
QLabel* rowLabel(QWidget* parent, int pointSize, const char* colour)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::RichText);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    label->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(colour)));
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

} // namespace

// ---------------------------------------------------------------- header row

GKSearchMoreCell::GKSearchMoreCell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SearchMoreCellIdentifier"));
    m_titleLabel = new QLabel(this);
    m_titleLabel->setStyleSheet(QStringLiteral("color: #999999;"));
    m_moreBtn = new QPushButton(this);
    m_moreBtn->setFlat(true);
    m_moreBtn->setCursor(Qt::PointingHandCursor);
    m_moreBtn->setStyleSheet(QStringLiteral("QPushButton { color: #FF9800; border: none; }"));
    // Stays hidden until setTitle reports more than three results.
    m_moreBtn->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 10, 0);
    layout->addWidget(m_titleLabel);
    layout->addStretch();
    layout->addWidget(m_moreBtn);
    // Queued: the table rebuilds its rows, this one included, when a section opens.
    connect(m_moreBtn, &QPushButton::clicked, this, [this] { moreDataClick(); }, Qt::QueuedConnection);
}

// The count decides whether there is a button, the shown rows decide its text. A collapsed section
// shows four rows, the header and three results, so with 7 hits a shown value of 4 offers the 7,
// while 5 or more offers to collapse.
void GKSearchMoreCell::setTitle(const QString& title, qint64 count, qint64 shown)
{
    m_count = count;
    m_title = title;
    m_titleLabel->setText(title);
    if (count > 3) {
        m_moreBtn->setText(shown < 5 ? st::kMoreFormat.arg(count) : st::kCollapse);
        m_moreBtn->show();
    } else {
        m_moreBtn->hide();
    }
}

// The title is the only thing that tells the delegate which section to open, so it has to be the
// text last given to setTitle. The delegate is not owned and may be null.
void GKSearchMoreCell::moreDataClick()
{
    if (m_delegate)
        m_delegate->moreDataClick(m_title);
}

// ---------------------------------------------------------------- result row

GKSearchResultCell::GKSearchResultCell(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SearchResultCellIdentifier"));
    m_avatar = new VLDefaultAvatorImageView(this);
    m_avatar->setFixedSize(30, 30);
    m_name = rowLabel(this, 13, "#030303");
    m_employeeName = rowLabel(this, 13, "#030303");
    m_department = rowLabel(this, 11, "#999999");
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    // The stretches above and below keep the visible lines centred; hidden labels take no space,
    // so one line and two lines both sit in the middle.
    lines->addStretch();
    lines->addWidget(m_name);
    lines->addWidget(m_employeeName);
    lines->addWidget(m_department);
    lines->addStretch();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 10, 0);
    layout->setSpacing(10);
    layout->addWidget(m_avatar);
    layout->addLayout(lines, 1);
}

// Runs before the null check in the configure methods, so even a call without an object makes
// pending answers for the previous result stale.
void GKSearchResultCell::prepareAvatar()
{
    ++m_configuration;
    m_avatar->ClearProfileContent();
    // Half of the 30-pixel side set in the constructor, which rounds the square into a circle.
    m_avatar->setStyleSheet(QStringLiteral("border-radius: 15px;"));
}

// Takes finished HTML, as twoLines does. The two methods hide each other's labels, because a cell
// may have shown the other layout before.
void GKSearchResultCell::singleLine(const QString& html)
{
    m_name->setText(html);
    m_name->show();
    m_employeeName->hide();
    m_department->hide();
}

void GKSearchResultCell::twoLines(const QString& first, const QString& second)
{
    m_name->hide();
    m_employeeName->setText(first);
    m_department->setText(second);
    m_employeeName->show();
    m_department->show();
}

void GKSearchResultCell::configeWithFriendUser(const MTUserEntityPtr& user, const QString& key)
{
    prepareAvatar();
    if (!user)
        return;
    m_avatar->setUser(*user);
    singleLine(highlighted(search::friendRowName(user->realName(), user->remarkName(), key), key));
}

void GKSearchResultCell::configeWithEmployeeUser(const MTUserEntityPtr& user, const QString& key)
{
    prepareAvatar();
    if (!user)
        return;
    m_avatar->setUser(*user);
    search::ColleagueFacts facts;
    facts.companyAccount = UserData::instance().cUserType == QLatin1String("2");
    facts.userId = user->userId();
    facts.realName = user->realName();
    facts.empname = user->empname();
    facts.departmentName = user->departmentName();
    facts.position = user->position();
    // A company entry may come without a user; its id is then left empty.
    for (const UserCompanyInfo& info : VLUserModule::shareInstance().getUserCompanyInfoWithUserId(user->ID()))
        facts.companies << search::RowCompany{info.companyName, info.user ? info.user->userId() : QString()};
    twoLines(highlighted(search::colleagueRowName(user->realName(), user->remarkName(), key), key),
             highlighted(search::colleagueRowDetail(facts), key));
}

void GKSearchResultCell::configeWithGroupUser(const MTGroupEntityPtr& group, const QString& key)
{
    prepareAvatar();
    if (!group)
        return;
    m_avatar->setGroup(*group);
    const QString name = ModelServices::groups().groupDisplayName(group);
    // Names the members that match the key, so a group found through a member shows why it is
    // listed. With no such member the name stands alone on one line.
    const QStringList members = GKSearch::instance().memberHits(group->ID(), key);
    if (!members.isEmpty())
        twoLines(highlighted(name, key), highlighted(st::kMembersFormat.arg(members.join(QStringLiteral("、"))), key));
    else
        singleLine(highlighted(name, key));
}

// The first line names the chat, trying a group, then a roster user, then a temporary user fetched
// later. The second line is the message itself for a single hit, or a summary with the number of
// hits from two upwards.
void GKSearchResultCell::configeWithMessageArr(quint64 count, const MTMessageEntityPtr& message, const QString& key)
{
    prepareAvatar();
    if (!message)
        return;
    const QString sessionId = message->sessionID();
    QString first;
    if (sessionId.contains(QLatin1String("group"))) {
        // Keeps what follows the prefix: group_42 gives 42.
        const QString groupId = sessionId.mid(sessionId.indexOf(QLatin1String("group_")) + 6);
        if (const auto group = ModelServices::groups().getOriginEntityWithOriginID(groupId)) {
            m_avatar->setGroup(*group);
            // Escaped by hand because this line skips the highlighting yet lands in a rich text
            // label.
            first = ModelServices::groups().groupDisplayName(group).toHtmlEscaped();
        } else {
            m_avatar->setImageWithURL(QString(), QStringLiteral("group44"), false, false);
            first = st::kLeftGroup;
        }
    } else if (const auto peer = VLUserModule::shareInstance().getOriginEntityWithOriginID(sessionId, false).user) {
        m_avatar->setUser(*peer);
        first = peer->showName().toHtmlEscaped();
    } else {
        m_avatar->setImageWithURL(QString(), QStringLiteral("commonIconHead44"), false, false);
        // A peer outside the roster: the temporary user fills the row when he arrives, unless
        // the row shows another result by then.
        QPointer<GKSearchResultCell> self(this);
        // Taken by value now and compared when the answer comes. If the cell was configured again
        // meanwhile, say from 5 to 6, the answer is dropped; the guarded pointer covers a cell
        // already deleted.
        const quint64 configuration = m_configuration;
        VLTempUserModule::shareInstance().getTempUserForImid(sessionId, [self, configuration, sessionId](const QHash<QString, MTUserEntityPtr>& users, bool) {
            const auto user = users.value(sessionId);
            if (!self || !user || self->m_configuration != configuration)
                return;
            self->m_avatar->setUser(*user);
            self->m_employeeName->setText(user->showName().toHtmlEscaped());
        });
    }
    QString second;
    if (count < 2) {
        // Cut first, highlighted second: the cut measures plain text, and markup would add to the
        // width and could be split in the middle of a tag.
        const QString text = handelHighlightStr(search::rowMessageText(message->getSearchTextWitMessageContent()), key);
        second = highlighted(text, key, int(message->msgContentType()));
    } else {
        // Only the displayed key changes: a&nbspb reads as a b.
        const QString k = QString(key).replace(QStringLiteral("&nbsp"), QStringLiteral(" "));
        const QString quoted = QStringLiteral("“%1”").arg(k);
        const QString whole = st::kHitsFormat.arg(count).arg(k);
        // Looks for the key together with its quotes, since the bare key could match elsewhere in
        // the sentence: with 12 hits for the key 2, it could land on the digit in the count.
        const qsizetype at = whole.indexOf(quoted);
        // The three pieces are escaped separately, so the span stays markup while a key such as
        // a<b appears as typed.
        second = whole.left(at).toHtmlEscaped() + QStringLiteral("<span style=\"color:#FF9800\">") +
                 quoted.toHtmlEscaped() + QStringLiteral("</span>") + whole.mid(at + quoted.size()).toHtmlEscaped();
    }
    twoLines(first, second);
}

void GKSearchResultCell::configeWithSystemNotifications(const MTSessionEntityPtr& session, const QString& key)
{
    prepareAvatar();
    if (!session)
        return;
    // A session without an avatar of its own gets an image chosen from the session instead.
    if (!session->avatar().isEmpty())
        m_avatar->setImageWithURL(UtilTools::imageUrlStrForThumb(session->avatar(), QString(), 50, 50), QStringLiteral("defaultNotify"),
                                  false, true, true, QString(), 1);
    else
        m_avatar->setImageWithURL(QString(), MTSessionEntity::getSystemNotificationImgBySesssion(session.get()), false, false);
    twoLines(highlighted(session->name(), key), highlighted(session->lastMsg(), key));
}

QString GKSearchResultCell::handelHighlightStr(const QString& text, const QString& key) const
{
    // The font must be that of the label that shows the text, or the measured width would not
    // match the drawn one.
    const QFontMetricsF metrics(m_department->font());
    return search::cutAroundFirstHit(text, key, kCutLimit, kCutTail,
                                     [&metrics](const QString& t) { return metrics.horizontalAdvance(t); });
}

} // namespace velune
