/*
 * Shows search results in one list divided into sections for friends, workers, groups, chat
 * history and system notices. Typed text waits for a debounce timer, then runSearch asks the
 * sources, gathers their answers and posts the row counts when the last has come in. The owner
 * redraws with reloadData; rows are computed from the result lists and the shown counts, so a row
 * number is turned back into a result by the same arithmetic. Clicks go to the delegate, except on
 * chat history, which is opened here.
 */
#include "search/GKSearchViewController.h"

#include "core/Clock.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "search/SearchTexts.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace velune {

namespace st = searchtexts;

GKSearchViewController::GKSearchViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GKSearchViewController"));
    m_table = new QListWidget(this);
    m_table->setObjectName(QStringLiteral("searchTable"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The table takes no keyboard focus, so typing stays where it was while results are clicked.
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setStyleSheet(QStringLiteral("QListWidget { background: white; } QListWidget::item:selected { background: #F0F0F0; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_table);

    m_emptyImage = new QLabel(this);
    m_emptyImage->setObjectName(QStringLiteral("search2"));
    m_emptyImage->setFixedSize(95, 95);
    const QPixmap picture(QStringLiteral(":/velune/images/search2.png"));
    if (!picture.isNull())
        m_emptyImage->setPixmap(picture.scaled(95, 95, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_emptyLabel = new QLabel(st::kNoResults, this);
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    QFont font = m_emptyLabel->font();
    font.setPointSize(14);
    m_emptyLabel->setFont(font);
    m_emptyLabel->setStyleSheet(QStringLiteral("color: rgb(178, 178, 178);"));
    m_emptyImage->hide();
    m_emptyLabel->hide();

    connect(m_table, &QListWidget::itemClicked, this, [this] { clickTableView(); });
    connect(m_table, &QListWidget::itemDoubleClicked, this, [this] { doubleClickTableView(); });
    // Every section starts collapsed; the number counts the header row too.
    m_shown.fill(kCollapsedRows);
}

GKSearchViewController::~GKSearchViewController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

QString GKSearchViewController::sectionTitle(Section section)
{
    switch (section) {
    case Friends:
        return st::kFriends;
    case Workers:
        return st::kWorkers;
    case Groups:
        return st::kGroups;
    case ChatHistory:
        return st::kChatHistory;
    case SystemNotices:
        return st::kSystemNotices;
    case SectionCount:
        break;
    }
    return {};
}

void GKSearchViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_emptyImage->move((width() - m_emptyImage->width()) / 2, 40);
    // The label sits 16 below the picture: 40 + 95 + 16 puts its top at 151.
    m_emptyLabel->setGeometry(0, 40 + 95 + 16, width(), 20);
    // The list of further hits follows the width only and keeps the height it has.
    if (m_listVC)
        m_listVC->resize(width(), m_listVC->height());
}

// ---------------------------------------------------------------- searching

void GKSearchViewController::searchTextDidChanged(const QString& text, std::function<void(bool)> block)
{
    Request request{text, std::move(block)};
    // Empty text needs no debounce, as runSearch then asks none of the search sources.
    if (text.isEmpty()) {
        runSearch(request);
        return;
    }
    // A different text replaces the one waiting; the same text again waits beside it.
    if (m_searchDic && m_searchDic->text != text)
        m_pending.clear();
    // Timers that have already fired are dropped here, so the list does not grow with each key
    // press.
    m_pending.removeIf([](const std::shared_ptr<Timer>& t) { return !t->isActive(); });
    m_searchDic = request;
    std::shared_ptr<Timer> timer;
    // The timer's callback may outlive this widget; the weak pointer expires with it and is tested
    // before any member is touched.
    std::weak_ptr<bool> alive = m_alive;
    timer = Clock::instance().createTimer([this, alive, request] {
        if (!alive.expired())
            runSearch(request);
    });
    // The list keeps the timer alive until it fires or a different text clears it.
    m_pending << timer;
    timer->start(kDebounceMs, false);
}

void GKSearchViewController::clearLists()
{
    m_friends.clear();
    m_workers.clear();
    m_groups.clear();
    m_history.clear();
    m_notices.clear();
    // Expanded sections fold up again, since their shown counts belonged to the previous results.
    m_shown.fill(kCollapsedRows);
}

void GKSearchViewController::runSearch(const Request& request)
{
    // Each run takes a new number, and answers that carry an older one no longer touch the lists.
    const quint64 generation = ++m_generation;
    m_keyString = request.text;
    clearLists();
    if (request.text.isEmpty()) {
        // Empty text offers the file transfer user as the only friend. Without that user the lists
        // stay empty, and neither the block nor the count notification runs.
        const MTUserEntityPtr helper = m_sources.fileTransferUser ? m_sources.fileTransferUser() : nullptr;
        if (!helper)
            return;
        m_friends << helper;
        getAllTotalCount(true);
        if (request.block)
            request.block(true);
        return;
    }

    const QString text = request.text;
    // History hits are only searched for when there is also a way to open them.
    const bool history = m_sources.searchHistory && m_sources.openHistoryAt;
    // One count for each answer expected: users and groups always, history and notices when their
    // sources are set, so between 2 and 4. It is fixed before the first source is asked because a
    // source may answer at once. A new source needs its share here and exactly one call of leave.
    auto waiting = std::make_shared<int>(2 + (history ? 1 : 0) + (m_sources.searchSystemNotification ? 1 : 0));
    std::weak_ptr<bool> alive = m_alive;
    auto current = [this, alive, generation] { return !alive.expired() && generation == m_generation; };
    auto leave = [this, current, waiting, block = request.block] {
        // The count goes down for outdated answers as well; the counter belongs to this run, so it
        // cannot disturb a newer one. Only the last answer of the current run reports.
        if (--*waiting != 0 || !current())
            return;
        getAllTotalCount(true);
        if (block)
            block(true);
    };
    auto answerUsers = [this, current, leave](GKSearch::Found found) {
        if (current()) {
            m_friends.clear();
            m_workers.clear();
            for (const MTUserEntityPtr& user : found.users) {
                // A user without an fId is listed as a worker, any other as a friend; one user
                // found twice is listed once.
                QList<MTUserEntityPtr>& list = user->fId().isEmpty() ? m_workers : m_friends;
                if (!list.contains(user))
                    list << user;
            }
        }
        leave();
    };
    // A missing source is answered with an empty result, so the count still reaches zero.
    if (m_sources.searchContent)
        m_sources.searchContent(text, answerUsers);
    else
        answerUsers({});
    auto answerGroups = [this, current, leave](QList<MTGroupEntityPtr> groups) {
        if (current()) {
            m_groups.clear();
            for (const auto& group : groups)
                if (!m_groups.contains(group))
                    m_groups << group;
        }
        leave();
    };
    if (m_sources.searchGroup)
        m_sources.searchGroup(text, answerGroups);
    else
        answerGroups({});
    if (history)
        m_sources.searchHistory(text, [this, current, leave](QList<MTSearchHit> hits) {
            if (current())
                m_history = hits;
            leave();
        });
    if (m_sources.searchSystemNotification)
        m_sources.searchSystemNotification(text, [this, current, leave](QList<MTSessionEntityPtr> sessions) {
            if (current())
                m_notices = sessions;
            leave();
        });
}

// ---------------------------------------------------------------- rows

qint64 GKSearchViewController::resultsOfSection(Section section) const
{
    switch (section) {
    case Friends:
        return m_friends.size();
    case Workers:
        return m_workers.size();
    case Groups:
        return m_groups.size();
    case ChatHistory:
        return m_history.size();
    case SystemNotices:
        return m_notices.size();
    case SectionCount:
        break;
    }
    return 0;
}

// Rows include the section's header: no results give 0 rows, 2 give 3, and 3 give 4. Above 3 the
// section shows m_shown rows, which is either the collapsed number or all results plus the header.
qint64 GKSearchViewController::rowsOfSection(Section section) const
{
    const qint64 n = resultsOfSection(section);
    if (n == 0)
        return 0;
    if (n <= 3)
        return n + 1;
    return m_shown[section];
}

// Shows the empty picture and label exactly when no section has a result. With post set it also
// announces the rows of each section, headers included, so that a listener can work out the
// height.
qint64 GKSearchViewController::getAllTotalCount(bool post)
{
    qint64 total = 0;
    bool any = false;
    for (int s = 0; s < SectionCount; ++s) {
        total += rowsOfSection(Section(s));
        any = any || resultsOfSection(Section(s)) > 0;
    }
    m_emptyImage->setVisible(!any);
    m_emptyLabel->setVisible(!any);
    if (post)
        NotificationCenter::defaultCenter().post(st::kUpdateSearchViewHeight, nullptr,
                                                 {{QStringLiteral("fCount"), rowsOfSection(Friends)},
                                                  {QStringLiteral("wCount"), rowsOfSection(Workers)},
                                                  {QStringLiteral("gCount"), rowsOfSection(Groups)},
                                                  {QStringLiteral("cHCount"), rowsOfSection(ChatHistory)},
                                                  {QStringLiteral("sNCount"), rowsOfSection(SystemNotices)}});
    return total;
}

// Walks the sections and subtracts their rows. With 2 friends (3 rows), no workers and 1 group (2
// rows), row 4 starts from 3 and gives group position 0, while row 3 gives -1, a header. Returns
// false for headers, for rows past the end and for -1; section and position are only meaningful
// after true.
bool GKSearchViewController::locate(int row, Section& section, int& position) const
{
    int start = 0;
    for (int s = 0; s < SectionCount; ++s) {
        const int rows = int(rowsOfSection(Section(s)));
        if (row < start + rows) {
            section = Section(s);
            position = row - start - 1;
            return position >= 0;
        }
        start += rows;
    }
    return false;
}

bool GKSearchViewController::isHeaderRow(int row) const
{
    Section section;
    int position = 0;
    // A false from locate means a header or a row past the end; the total below tells the two
    // apart.
    if (row < 0 || locate(row, section, position))
        return false;
    qint64 total = 0;
    for (int s = 0; s < SectionCount; ++s)
        total += rowsOfSection(Section(s));
    return row < total;
}

void GKSearchViewController::reloadData()
{
    // Read before clear, which resets the current row.
    const int selected = m_table->currentRow();
    m_table->clear();
    for (int s = 0; s < SectionCount; ++s) {
        const auto section = Section(s);
        const int rows = int(rowsOfSection(section));
        for (int r = 0; r < rows; ++r) {
            // Creating the item with the table as its parent also appends it, so the items follow
            // the section order that locate relies on.
            auto* item = new QListWidgetItem(m_table);
            if (r == 0) {
                auto* header = new GKSearchMoreCell;
                header->setDelegate(this);
                header->setTitle(sectionTitle(section), resultsOfSection(section), m_shown[section]);
                item->setSizeHint(QSize(0, kHeaderRowHeight));
                // Enabled but not selectable, so a header cannot become the selected result.
                item->setFlags(Qt::ItemIsEnabled);
                // The table takes ownership of the row widget and deletes it with the item, so
                // nothing is freed here.
                m_table->setItemWidget(item, header);
                continue;
            }
            auto* cell = new GKSearchResultCell;
            // Row 0 is the header, so row 1 shows result 0.
            const int at = r - 1;
            switch (section) {
            case Friends:
                cell->configeWithFriendUser(m_friends.value(at), m_keyString);
                break;
            case Workers:
                cell->configeWithEmployeeUser(m_workers.value(at), m_keyString);
                break;
            case Groups:
                cell->configeWithGroupUser(m_groups.value(at), m_keyString);
                break;
            case ChatHistory: {
                const MTSearchHit hit = m_history.value(at);
                // One row stands for all the hits of an entry: the count goes with its message.
                cell->configeWithMessageArr(hit.count, hit.message, m_keyString);
                break;
            }
            case SystemNotices:
                cell->configeWithSystemNotifications(m_notices.value(at), m_keyString);
                break;
            case SectionCount:
                break;
            }
            item->setSizeHint(QSize(0, kResultRowHeight));
            m_table->setItemWidget(item, cell);
        }
    }
    // The selection returns by row number, not by result, and is dropped if that row is gone or is
    // now a header.
    if (selected >= 0 && selected < m_table->count() && !isHeaderRow(selected))
        m_table->setCurrentRow(selected);
}

void GKSearchViewController::moreDataClick(const QString& title)
{
    for (int s = 0; s < SectionCount; ++s) {
        // The header reports its title, so the titles must differ from one another for the right
        // section to open.
        if (sectionTitle(Section(s)) != title)
            continue;
        // A section with 7 results expands to 8 rows, header included; the next click folds it
        // again.
        m_shown[s] = m_shown[s] == kCollapsedRows ? resultsOfSection(Section(s)) + 1 : kCollapsedRows;
        // The rows are rebuilt before the delegate and the listeners hear of it, so they find the
        // table in its new state.
        reloadData();
        if (m_delegate)
            m_delegate->clickMoreBtn();
        getAllTotalCount(true);
        return;
    }
}

// ---------------------------------------------------------------- choosing

SearchPick GKSearchViewController::selectedObject()
{
    Section section;
    int position = 0;
    if (!locate(m_table->currentRow(), section, position))
        return {};
    switch (section) {
    case Friends:
        return m_friends.value(position);
    case Workers:
        return m_workers.value(position);
    case Groups:
        return m_groups.value(position);
    case SystemNotices:
        return m_notices.value(position);
    case ChatHistory:
        if (position < m_history.size())
            openHistoryEntry(m_history[position]);
        return {};
    case SectionCount:
        break;
    }
    return {};
}

void GKSearchViewController::removeShowMoreList()
{
    // Hidden at once but deleted later, so the list can be removed from within one of its own
    // handlers.
    if (m_listVC) {
        m_listVC->hide();
        m_listVC->deleteLater();
    }
    m_listVC = nullptr;
}

void GKSearchViewController::openHistoryEntry(const MTSearchHit& hit)
{
    if (!hit.message)
        return;
    const QString sessionId = hit.message->sessionID();
    MTSessionEntityPtr session = m_sources.sessionById ? m_sources.sessionById(sessionId) : nullptr;
    // A session that is not known yet is made from its ID: one containing "group" becomes type 2
    // with the origin ID taken out of it, any other becomes type 1 with the ID as it stands.
    if (!session) {
        const bool group = sessionId.contains(QLatin1String("group"));
        session = MTSessionEntity::initWithOriginID(group ? MTSessionEntity::getOriginIDFromSessionID(sessionId) : sessionId,
                                                    group ? 2 : 1);
    }
    // An entry with several hits opens a list of them over this view instead of jumping to a
    // message; a list shown earlier is removed first.
    if (hit.count > 1 && m_sources.makeShowMoreList) {
        removeShowMoreList();
        m_listVC = m_sources.makeShowMoreList(this, session, m_keyString);
        if (m_listVC) {
            // Starts with no height; resizeEvent leaves the height alone, so it has to be set
            // elsewhere.
            m_listVC->setGeometry(0, 0, width(), 0);
            m_listVC->show();
            m_listVC->raise();
        }
        return;
    }
    if (m_sources.openHistoryAt)
        m_sources.openHistoryAt(session, hit.message->messageServerID());
    // Posted for a single hit only, as the list above returns before it.
    NotificationCenter::defaultCenter().post(st::kClickSearchResultCell);
}

void GKSearchViewController::clickTableView()
{
    std::weak_ptr<bool> alive = m_alive;
    // The click is held back for kClickDelayMs so that a double click can still cancel it; the row
    // is read when the timer fires, not now.
    m_clickTimer = Clock::instance().createTimer([this, alive] {
        if (!alive.expired())
            singleClick();
    });
    m_clickTimer->start(kClickDelayMs, false);
}

void GKSearchViewController::singleClick()
{
    const SearchPick object = selectedObject();
    // The delegate is also called with an empty pick, as after a header or a chat history entry,
    // and has to accept one.
    if (m_delegate)
        m_delegate->selectTheSearchResultObject(object);
}

void GKSearchViewController::doubleClickTableView()
{
    // The first click of a double click has started this timer; left running, it would choose the
    // row a second time.
    if (m_clickTimer)
        m_clickTimer->stop();
    const SearchPick object = selectedObject();
    // Chat history ends here, as selectedObject has already opened the entry.
    if (std::holds_alternative<std::monostate>(object) || !m_delegate)
        return;
    // A double click hands users and groups over as an outline node, where a single click hands
    // over the entity itself. This lets the delegate tell the two apart by type.
    if (const auto* user = std::get_if<MTUserEntityPtr>(&object)) {
        auto node = OutlineviewData::create();
        node->user = *user;
        node->iD = (*user)->ID();
        node->name = (*user)->realName();
        // The same fId test that sorts users into the two sections in runSearch.
        node->type = (*user)->fId().isEmpty() ? OutlineviewData::Colleague : OutlineviewData::Friend;
        m_delegate->selectTheSearchResultObject(node);
    } else if (const auto* group = std::get_if<MTGroupEntityPtr>(&object)) {
        auto node = OutlineviewData::create();
        node->group = *group;
        node->iD = (*group)->ID();
        node->name = (*group)->name();
        node->type = OutlineviewData::Group;
        m_delegate->selectTheSearchResultObject(node);
    } else if (std::holds_alternative<MTSessionEntityPtr>(object)) {
        // Notices have no outline node, so the session is passed on as it is, just as with a
        // single click.
        m_delegate->selectTheSearchResultObject(object);
    } else {
        m_delegate->selectTheSearchResultObject(OutlineviewData::create());
    }
}

// Enter acts on the current row as a mouse would: like a click, with its delay, when isChat is
// set, otherwise like a double click.
void GKSearchViewController::clickTheEnterKeyByIsChat(bool isChat)
{
    if (isChat)
        clickTableView();
    else
        doubleClickTableView();
}

} // namespace velune
