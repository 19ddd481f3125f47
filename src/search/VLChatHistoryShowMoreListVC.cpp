/*
 * Shows the hits of one search key inside one chat and opens the history window at the hit that is
 * clicked. The constructor builds the widgets, picks a heading name and starts the database
 * search; the search callback then fills the table and writes the heading with the hit count. A
 * name fetched for someone outside the roster may arrive before or after the hits, and both orders
 * end in the same heading. The host learns of the count, a click and the way back through
 * notifications.
 */
#include "search/VLChatHistoryShowMoreListVC.h"

#include "core/NotificationCenter.h"
#include "im/GKTimeManager.h"
#include "login/VLTempUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "msgview/history/VLChatHistoryWindowC.h"
#include "search/SearchIndex.h"
#include "search/SearchRowTexts.h"
#include "search/SearchTexts.h"
#include "ui/AvatarViews.h"
#include "ui/RichTextHtml.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace velune {

namespace st = searchtexts;

VLChatHistoryShowMoreLisCell::VLChatHistoryShowMoreLisCell(QWidget* parent) : HistoryHitRow(parent)
{
    m_time->setStyleSheet(QStringLiteral("color: #B2B2B2;"));
    m_content->setStyleSheet(QStringLiteral("color: #999999;"));
    // The row widget covers its list item, so mouse events have to pass through it; otherwise the
    // table would not see the click that becomes itemClicked.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VLChatHistoryShowMoreLisCell::setMessage(const MTMessageEntityPtr& message, const QString& key)
{
    m_message = message;
    if (!message)
        return;
    if (!showSender(*message)) {
        m_icon->setImageWithURL(QString(), QStringLiteral("commonIconHead44"), false, false);
        m_name->setText(QString());
    }
    // Measured in the label's own font, because the cut limits are widths and not character
    // counts. With 300 points of text before the hit, the row shows "...", the last 80 points or
    // so, then the hit.
    const QFontMetricsF metrics(m_content->font());
    const QString text = search::cutAroundFirstHit(search::rowMessageText(message->getSearchTextWitMessageContent()), key,
                                                   kCutLimit, kCutTail,
                                                   [&metrics](const QString& t) { return metrics.horizontalAdvance(t); });
    m_content->setText(highlightedHtml(text, key, int(message->msgContentType()), 15));
    setTimeStamp(message->messageTime());
}

VLChatHistoryShowMoreListVC::VLChatHistoryShowMoreListVC(const MTSessionEntityPtr& session, const QString& searchKey,
                                                         QWidget* parent)
    : ShowMoreListBase(parent), m_session(session), m_searchKey(searchKey)
{
    setObjectName(QStringLiteral("VLChatHistoryShowMoreListVC"));
    // A QWidget subclass paints a style sheet background only with this attribute. The selector
    // names the object, which keeps the white off the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#VLChatHistoryShowMoreListVC { background: white; }"));
    auto* back = new QPushButton(QStringLiteral("<"), this);
    back->setObjectName(QStringLiteral("goBack"));
    back->setFlat(true);
    back->setFixedSize(24, 24);
    m_title = new QLabel(this);
    // Group names are the users' own text.
    m_title->setTextFormat(Qt::PlainText);
    m_table = new QListWidget(this);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setStyleSheet(QStringLiteral("QListWidget::item:selected { background: #F0F0F0; }"));
    auto* head = new QHBoxLayout;
    head->setContentsMargins(6, 4, 6, 4);
    head->addWidget(back);
    head->addWidget(m_title, 1);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(head);
    layout->addWidget(m_table, 1);
    connect(back, &QPushButton::clicked, this, [this] { clickGoBack(); });
    connect(m_table, &QListWidget::itemClicked, this, [this] { p_clickTheTableView(); });
    // Comes last because it starts the search, whose callback fills m_table and writes m_title.
    handleTitle();
}

// m_alive is the only strong reference; destroying it expires the weak copies held by pending
// callbacks, which then return before touching the list.
VLChatHistoryShowMoreListVC::~VLChatHistoryShowMoreListVC() = default;

void VLChatHistoryShowMoreListVC::handleTitle()
{
    if (!m_session)
        return;
    QString name = m_session->storedName();
    if (m_session->sessionType() == 2) {
        if (name.isEmpty() || name == search::kDefaultGroupName) {
            // The group id is what follows the prefix: "group_77" is looked up as "77". A group
            // that is not found gets the text for a group already left.
            const QString id = m_session->sessionID().mid(m_session->sessionID().indexOf(QLatin1String("group_")) + 6);
            const auto group = ModelServices::groups().getOriginEntityWithOriginID(id);
            name = group ? ModelServices::groups().groupDisplayName(group) : st::kLeftGroup;
        }
    } else if (name.isEmpty()) {
        if (const auto user = ModelServices::users().getLocalAllUserByOriginID(m_session->sessionID()))
            name = user->showName();
        else
            name = m_session->name();
    }
    m_name = name;
    if (name.isEmpty() && m_session->sessionType() != 2)
        askTempUserName();
    // Passes m_name and not the local name, so that a name askTempUserName has already delivered
    // is kept.
    searchByName(m_name);
}

void VLChatHistoryShowMoreListVC::askTempUserName()
{
    // Someone outside the roster: the heading takes the person's name when it arrives.
    const QString id = m_session->sessionID();
    std::weak_ptr<bool> alive = m_alive;
    VLTempUserModule::shareInstance().getTempUserForImid(id, [this, alive, id](const QHash<QString, MTUserEntityPtr>& users, bool) {
        const MTUserEntityPtr user = users.value(id);
        if (alive.expired() || !user || user->showName().isEmpty())
            return;
        m_name = user->showName();
        // Until the search has answered there is no count to show; its callback will write the
        // heading with the new m_name.
        if (m_searched)
            showTitle();
    });
}

void VLChatHistoryShowMoreListVC::showTitle()
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside a name is not taken
    // for a placeholder.
    m_title->setText(QStringLiteral("%1（%2条）").arg(m_name, QString::number(m_searchResult.size())));
}

void VLChatHistoryShowMoreListVC::searchByName(const QString& name)
{
    if (m_searchKey.isEmpty() || !m_session)
        return;
    if (!name.isEmpty())
        m_name = name;
    std::weak_ptr<bool> alive = m_alive;
    MTDatabaseUtil::instance().searchHistoryBySessionId(
        m_session->sessionID(), m_searchKey, [this, alive](QList<MTMessageEntityPtr> hits) {
            if (alive.expired())
                return;
            // Rows are added in the order of m_searchResult, so a row number is also an index into
            // it; p_clickTheTableView relies on that.
            m_searchResult = hits;
            m_table->clear();
            for (const auto& hit : hits) {
                auto* item = new QListWidgetItem(m_table);
                auto* cell = new VLChatHistoryShowMoreLisCell;
                cell->setMessage(hit, m_searchKey);
                item->setSizeHint(QSize(0, kRowHeight));
                m_table->setItemWidget(item, cell);
            }
            m_searched = true;
            showTitle();
            NotificationCenter::defaultCenter().post(st::kUpdateSearchViewHeight, nullptr,
                                                     {{QStringLiteral("moreCount"), quint64(hits.size())}});
            if (m_table->count() > 0) {
                m_table->setCurrentRow(0);
                m_table->scrollToItem(m_table->item(0));
            }
        });
}

void VLChatHistoryShowMoreListVC::p_clickTheTableView()
{
    const int row = m_table->currentRow();
    if (row < 0 || row >= m_searchResult.size())
        return;
    VLChatHistoryWindowC::showHistoryAtMessage(m_session, m_searchResult[row]->messageServerID());
    NotificationCenter::defaultCenter().post(st::kClickSearchResultCell);
}

void VLChatHistoryShowMoreListVC::clickGoBack()
{
    NotificationCenter::defaultCenter().post(st::kUpdateSearchViewHeightMoreBack);
    hide();
    // This runs inside the clicked signal of the back button, a child of this widget. Deleting at
    // once would destroy the sender during its own signal, so the list only hides now.
    deleteLater();
}

} // namespace velune
