#include "shell/main/VLRecentContactsViewController.h"

#include "core/GKClientState.h"
#include "core/LaterTurns.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "shell/main/GKRecentContactsCell.h"
#include "shell/main/ShellSessions.h"
#include "shell/main/ShellTexts.h"
#include "ui/AvatarViews.h"
#include "ui/ImageResources.h"
#include "ui/TableCells.h"

#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollBar>

namespace velune {

namespace st = shelltexts;

namespace {

QString objectText(const Notification& note)
{
    return note.userInfo.value(st::kObjectKey).toString();
}

} // namespace

// ---- model ------------------------------------------------------------------------------------

int RecentSessionsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

int RecentSessionsModel::rowOf(const QString& id) const
{
    if (m_rowsStale) {
        m_rows.clear();
        m_rows.reserve(m_ids.size());
        for (int row = 0; row < m_ids.size(); ++row)
            m_rows.insert(m_ids.at(row), row);
        m_rowsStale = false;
    }
    return m_rows.value(id, -1);
}

QVariant RecentSessionsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_ids.size())
        return {};
    if (role == Qt::UserRole)
        return m_ids.at(index.row());
    if (role == Qt::SizeHintRole)
        return QSize(0, VLRecentContactsViewController::kRowHeight);
    return {};
}

bool RecentSessionsModel::reload(QStringList* arrived)
{
    QStringList ids = ShellSessions::instance().sessions();
    if (ids == m_ids)
        return true;
    m_rowsStale = true;
    // A few sessions come, go or move at a time; a new sign-in's list is set whole.
    constexpr int kMostSteps = 32;
    const QSet<QString> next(ids.cbegin(), ids.cend());
    int steps = 0;
    for (int row = int(m_ids.size()) - 1; row >= 0 && steps <= kMostSteps; --row) {
        if (next.contains(m_ids.at(row)))
            continue;
        beginRemoveRows({}, row, row);
        m_ids.removeAt(row);
        endRemoveRows();
        ++steps;
    }
    for (int row = 0; row < ids.size() && steps <= kMostSteps; ++row) {
        if (row < m_ids.size() && m_ids.at(row) == ids.at(row))
            continue;
        ++steps;
        // The row here went down: it goes to its place at once.
        if (row + 1 < m_ids.size() && m_ids.at(row + 1) == ids.at(row)) {
            const int to = int(ids.indexOf(m_ids.at(row)));
            if (to > row && to < m_ids.size()) {
                beginMoveRows({}, row, row, {}, to + 1);
                m_ids.move(row, to);
                endMoveRows();
                continue;
            }
        }
        const int from = int(m_ids.indexOf(ids.at(row), row + 1));
        if (from > row) {
            beginMoveRows({}, from, from, {}, row);
            m_ids.move(from, row);
            endMoveRows();
        } else {
            beginInsertRows({}, row, row);
            m_ids.insert(row, ids.at(row));
            endInsertRows();
            if (arrived)
                arrived->append(ids.at(row));
        }
    }
    if (m_ids == ids)
        return true;
    beginResetModel();
    m_ids = std::move(ids);
    endResetModel();
    return false;
}

void RecentSessionsModel::moveRow(int from, int to)
{
    if (from == to || from < 0 || to < 0 || from >= m_ids.size() || to >= m_ids.size())
        return;
    m_rowsStale = true;
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    m_ids.move(from, to);
    endMoveRows();
}

// ---- list -------------------------------------------------------------------------------------

namespace {

// Says when the rows were laid out, so that the cells go where their rows are now.
class RecentListView : public QListView {
public:
    RecentListView(std::function<void()> laidOut, QWidget* parent) : QListView(parent), m_laidOut(std::move(laidOut)) {}

protected:
    void updateEditorGeometries() override
    {
        QListView::updateEditorGeometries();
        m_laidOut();
    }

private:
    std::function<void()> m_laidOut;
};

} // namespace

VLRecentContactsViewController::VLRecentContactsViewController(RecentContactsHost* host, QWidget* parent)
    : QWidget(parent), m_host(host)
{
    setObjectName(QStringLiteral("VLRecentContactsViewController"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(249, 249, 249));
    setPalette(p);

    m_searchArea = new QWidget(this);
    m_searchArea->setObjectName(QStringLiteral("searchArea"));
    auto* topLine = new QWidget(m_searchArea);
    topLine->setObjectName(QStringLiteral("topLine"));
    topLine->setAutoFillBackground(true);
    QPalette lp = topLine->palette();
    lp.setColor(QPalette::Window, QColor(239, 239, 239));
    topLine->setPalette(lp);

    m_addChatRoomBtn = new QPushButton(m_searchArea);
    m_addChatRoomBtn->setObjectName(QStringLiteral("addChatRoomBtn"));
    m_addChatRoomBtn->setIcon(controlIconNamed(QStringLiteral("newgroupchat")));
    m_addChatRoomBtn->setIconSize(QSize(18, 18));
    m_addChatRoomBtn->setToolTip(QStringLiteral("发起群聊"));
    m_addChatRoomBtn->setFixedSize(28, 28);
    m_addChatRoomBtn->hide();
    connect(m_addChatRoomBtn, &QPushButton::clicked, this, [this] {
        if (m_newGroup)
            m_newGroup(window());
    });

    m_model = new RecentSessionsModel(this);
    m_table = new RecentListView([this] { placeCells(); }, this);
    m_table->setObjectName(QStringLiteral("tableView"));
    m_table->setModel(m_model);
    // A row that goes frees its cell for another.
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this](const QModelIndex&, int first, int last) {
        const QStringList ids = m_model->ids();
        for (int row = first; row <= last && row < ids.size(); ++row)
            releaseCell(ids.at(row));
    });
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        for (const QString& id : m_cells.keys())
            releaseCell(id);
    });
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setUniformItemSizes(true);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setDragEnabled(false);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setItemDelegate(new GKRowDelegate(RowViewStyle::Base, m_table));
    m_table->setContextMenuPolicy(Qt::DefaultContextMenu);
    m_table->viewport()->installEventFilter(this);
    QPalette tp = m_table->palette();
    tp.setColor(QPalette::Base, QColor(249, 249, 249));
    m_table->setPalette(tp);
    connect(m_table, &QListView::clicked, this, [this] { p_clickTheTableView(); });
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        configureRowsInView();
        placeCells();
    });

    m_menu = new QMenu(this);
    const QList<std::pair<QString, std::function<void()>>> entries = {
        {QString(), nullptr},
        {QString(), nullptr},
        {st::kMenuPin, [this] { topSession(); }},
        {st::kMenuUnpin, [this] { cancelTopSession(); }},
        {QString(), nullptr},
        {st::kMenuMute, [this] { shieldSession(); }},
        {st::kMenuUnmute, [this] { cancelShieldSession(); }},
        {QString(), nullptr},
        {st::kMenuRemove, [this] { removeSession(m_menu); }},
        {QString(), nullptr},
        {st::kMenuViewContact, [this] { viewContact(); }},
    };
    for (const auto& [title, act] : entries) {
        QAction* action = title.isEmpty() ? m_menu->addSeparator() : m_menu->addAction(title);
        if (act)
            connect(action, &QAction::triggered, this, act);
        m_items.append(action);
    }
    resize(275, 600);
}

VLRecentContactsViewController::~VLRecentContactsViewController()
{
    NotificationCenter::defaultCenter().removeObserver(this);
}

void VLRecentContactsViewController::initialData()
{
    if (m_initialised)
        return;
    m_initialised = true;
    makeCellsAhead();
    NotificationCenter& center = NotificationCenter::defaultCenter();
    center.addObserver(this, st::kClickChatIcon, [this](const Notification&) { notificationClickChatIcon(); });
    center.addObserver(this, st::kClickChatIconJustScroll,
                       [this](const Notification&) { notificationClickChatIconJustScroll(); });
    center.addObserver(this, st::kAppIMConnectFailure, [this](const Notification& note) {
        changeUILayout(note.userInfo.value(st::kObjectKey).toBool());
    });
    center.addObserver(this, st::kRecentContactsReload,
                       [this](const Notification& note) { n_receiveReloadRecentContacts(note); });
    center.addObserver(this, st::kReceiveMessage, [this](const Notification& note) { n_receiveMessageNotification(note); });
    center.addObserver(this, st::kReLoginReload, [this](const Notification&) { updateData(); });
    center.addObserver(this, st::kRecentContactsMessageUpdate,
                       [this](const Notification& note) { messageCancelNotification(note); });
    center.addObserver(this, st::kTopOrShieldSession,
                       [this](const Notification& note) { notificationTopOrShieldSession(note); });
    connect(&GKClientState::shareInstance(), &GKClientState::dataStateChanged, this,
            [this](quint64 now, quint64 before) {
                const bool newServer = (now & GKClientState::DataServerSessions) && !(before & GKClientState::DataServerSessions);
                const bool newTemp = (now & GKClientState::DataTemporaryGroups) && !(before & GKClientState::DataTemporaryGroups);
                if (!(before & GKClientState::DataLocalSessions) && (now & GKClientState::DataServerSessions)) {
                    updateData();
                } else if (newServer || newTemp) {
                    // The rows change under the search, so the search starts again.
                    if (auto* field = qobject_cast<QLineEdit*>(m_searchField.data()))
                        field->clear();
                    updateData();
                }
            });
}

void VLRecentContactsViewController::updateData()
{
    m_pendingAll = true;
    queueRefresh();
}

void VLRecentContactsViewController::updateRows(const QStringList& ids)
{
    for (const QString& id : ids)
        m_pendingIds.insert(id);
    queueRefresh();
}

void VLRecentContactsViewController::queueRefresh()
{
    // One queued refresh answers every request made before it runs: it reads the sessions as
    // they are then. A login's burst of changes would otherwise rebuild every row each time.
    if (m_reloadQueued)
        return;
    m_reloadQueued = true;
    QPointer<VLRecentContactsViewController> self(this);
    MainQueue::async([self] {
        if (!self)
            return;
        self->m_reloadQueued = false;
        self->refresh();
    });
}

void VLRecentContactsViewController::refresh()
{
    const bool all = std::exchange(m_pendingAll, false);
    const QSet<QString> ids = std::exchange(m_pendingIds, {});
    if (all) {
        reloadData();
        return;
    }
    if (ids.isEmpty() && m_model->ids() == ShellSessions::instance().sessions())
        return;
    const int scroll = m_table->verticalScrollBar()->value();
    QStringList arrived;
    if (!m_model->reload(&arrived)) {
        reloadData();
        return;
    }
    // Only the rows named and the rows that came are drawn again; the others keep their cells.
    for (const QString& id : ids + QSet<QString>(arrived.cbegin(), arrived.cend()))
        if (const int row = m_model->rowOf(id); row >= 0)
            configureRow(row);
    markCurrentRow();
    m_table->verticalScrollBar()->setValue(scroll);
    configureRowsInView();
    emit reloaded();
}

void VLRecentContactsViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // What changed while hidden is drawn now, for the rows in view.
    configureRowsInView();
}

void VLRecentContactsViewController::reloadData()
{
    const int scroll = m_table->verticalScrollBar()->value();
    m_model->reload();
    // Every cell is out of date; the rows on show are drawn in this pass, the rows beside them
    // and the other sessions' summaries in the passes after, so that a long list's reload
    // holds the window for a screenful of rows only.
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it)
        m_staleRows.insert(it.key());
    markCurrentRow();
    m_table->verticalScrollBar()->setValue(scroll);
    if (isVisible()) {
        const auto [first, last] = rowsOnShow();
        for (int row = first; row <= last && row < m_model->rowCount(); ++row)
            configureRow(row, true);
    }
    queueRestOfReload();
    emit reloaded();
}

void VLRecentContactsViewController::queueRestOfReload()
{
    if (m_restQueued)
        return;
    m_restQueued = true;
    LaterTurns::post(this, [this] {
        m_restQueued = false;
        configureRowsInView();
        LaterTurns::post(this, [this] { summariseRowsNotDrawn(); });
    });
}

void VLRecentContactsViewController::summariseRowsNotDrawn()
{
    // What the rest of the client reads of a session is its summary, drawn or not.
    ShellSessions& sessions = ShellSessions::instance();
    for (const QString& id : m_model->ids()) {
        if (m_cells.contains(id) && !m_staleRows.contains(id))
            continue;
        if (const MTSessionEntityPtr session = sessions.getSessionBySessionID(id))
            GKRecentContactsCell::setLastStringWithSession(*session);
    }
}

void VLRecentContactsViewController::reloadRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    configureRow(row);
}

GKRecentContactsCell* VLRecentContactsViewController::drawnCell(int row) const
{
    if (row < 0 || row >= m_model->rowCount())
        return nullptr;
    return m_cells.value(m_model->ids().at(row));
}

GKRecentContactsCell* VLRecentContactsViewController::cellAtRow(int row) const
{
    GKRecentContactsCell* cell = drawnCell(row);
    if (row >= 0 && row < m_model->rowCount() && (!cell || m_staleRows.contains(m_model->ids().at(row)))) {
        // A row out of view is drawn when it is asked for.
        const_cast<VLRecentContactsViewController*>(this)->configureRow(row, true);
        cell = drawnCell(row);
    }
    return cell;
}

int VLRecentContactsViewController::spareBudget() const
{
    const auto [first, last] = rowsInView();
    return last - first + 1 + 4;
}

GKRecentContactsCell* VLRecentContactsViewController::cellForRow(int row)
{
    const QString id = m_model->ids().at(row);
    if (GKRecentContactsCell* cell = m_cells.value(id))
        return cell;
    GKRecentContactsCell* cell = m_spareCells.isEmpty() ? nullptr : m_spareCells.takeLast();
    if (!cell) {
        // The cell of the row farthest from the view.
        const auto [first, last] = rowsInView();
        QString farthest;
        int distance = 0;
        for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
            const int at = m_model->rowOf(it.key());
            const int d = at < first ? first - at : at - last;
            if (d > distance) {
                distance = d;
                farthest = it.key();
            }
        }
        if (!farthest.isEmpty()) {
            m_staleRows.remove(farthest);
            cell = m_cells.take(farthest);
        }
    }
    if (!cell)
        cell = newCell();
    m_cells.insert(id, cell);
    const QRect rect = m_table->visualRect(m_model->index(row));
    cell->setGeometry(rect);
    cell->setVisible(rect.intersects(m_table->viewport()->rect()));
    return cell;
}

GKRecentContactsCell* VLRecentContactsViewController::newCell()
{
    auto* cell = new GKRecentContactsCell(m_table->viewport());
    QFont initials = cell->avatar()->defaultNameLabel()->font();
    initials.setPointSize(20);
    cell->avatar()->defaultNameLabel()->setFont(initials);
    return cell;
}

void VLRecentContactsViewController::makeCellsAhead()
{
    // A screenful of cells is made ahead, one a pass, while the list waits for its sessions:
    // made and polished in the pass that first draws a long list, they held it for long.
    LaterTurns::post(this, [this] {
        const auto [first, last] = rowsOnShow();
        if (m_spareCells.size() + m_cells.size() > last - first)
            return;
        GKRecentContactsCell* cell = newCell();
        cell->hide();
        cell->ensurePolished();
        m_spareCells.append(cell);
        makeCellsAhead();
    });
}

void VLRecentContactsViewController::releaseCell(const QString& id)
{
    GKRecentContactsCell* cell = m_cells.take(id);
    m_staleRows.remove(id);
    if (!cell)
        return;
    cell->hide();
    if (m_spareCells.size() + m_cells.size() < spareBudget())
        m_spareCells.append(cell);
    else
        cell->deleteLater();
}

void VLRecentContactsViewController::placeCells()
{
    // Laying the rows out to learn where they are says so again.
    if (m_placing || m_cells.isEmpty())
        return;
    m_placing = true;
    const QRect shown = m_table->viewport()->rect();
    for (auto it = m_cells.cbegin(); it != m_cells.cend(); ++it) {
        const int row = m_model->rowOf(it.key());
        const QRect rect = row < 0 ? QRect() : m_table->visualRect(m_model->index(row));
        it.value()->setGeometry(rect);
        it.value()->setVisible(rect.isValid() && rect.intersects(shown));
    }
    m_placing = false;
}

std::pair<int, int> VLRecentContactsViewController::rowsOnShow() const
{
    const int height = m_table->viewport()->height() > 0 ? m_table->viewport()->height() : kMinRowsInView * kRowHeight;
    const int scroll = m_table->verticalScrollBar()->value();
    return {std::max(0, scroll / kRowHeight), std::max(0, (scroll + height - 1) / kRowHeight)};
}

std::pair<int, int> VLRecentContactsViewController::rowsInView() const
{
    // Rows are all one height; a margin on each side covers a scroll that is under way.
    const int height = std::max({m_table->viewport()->height(), m_table->height(), kMinRowsInView * kRowHeight});
    const int first = std::max(0, m_table->verticalScrollBar()->value() / kRowHeight - 2);
    return {first, first + height / kRowHeight + 4};
}

void VLRecentContactsViewController::configureRowsInView()
{
    if (!isVisible())
        return;
    const auto [first, last] = rowsInView();
    const QStringList ids = m_model->ids();
    for (int row = first; row <= last && row < ids.size(); ++row)
        if (m_staleRows.contains(ids.at(row)) || !m_cells.contains(ids.at(row)))
            configureRow(row, true);
}

QString VLRecentContactsViewController::sessionIdAtRow(int row) const
{
    const QStringList ids = ShellSessions::instance().sessions();
    return row >= 0 && row < ids.size() ? ids.at(row) : QString();
}

bool VLRecentContactsViewController::inRange(qint64 row) const
{
    return row >= 0 && row < ShellSessions::instance().sessions().size();
}

void VLRecentContactsViewController::configureRow(int row, bool evenOutOfView)
{
    ShellSessions& sessions = ShellSessions::instance();
    const QStringList ids = sessions.sessions();
    if (ids.isEmpty() || row < 0 || row >= ids.size())
        return;
    // The session module's row; the model may not have followed it yet.
    const QString id = ids.at(row);
    row = m_model->rowOf(id);
    if (row < 0)
        return;
    const MTSessionEntityPtr session = sessions.getSessionBySessionID(id);
    if (!session)
        return;
    const QModelIndex index = m_model->index(row);
    if (!evenOutOfView) {
        const auto [first, last] = rowsInView();
        if (!isVisible() || row < first || row > last) {
            // Out of view only the session learns its summary (what the rest of the client
            // reads); the cell is drawn when the row scrolls in or is asked for.
            GKRecentContactsCell::setLastStringWithSession(*session);
            if (m_cells.contains(id))
                m_staleRows.insert(id);
            if (id == sessions.currentChatingSessionID())
                m_table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
    m_staleRows.remove(id);
    GKRecentContactsCell* cell = cellForRow(row);
    cell->setIsSelected(true);
    cell->configeCellWithObject(session);
    QPointer<VLRecentContactsViewController> self(this);
    cell->setDelSessionBlock([self, id] {
        if (!self)
            return;
        const qint64 at = ShellSessions::instance().indexForShowSessionID(id);
        if (at >= 0) {
            self->m_selectMenuIndex = at;
            self->removeSession(nullptr);
        }
    });
    if (id == sessions.currentChatingSessionID())
        m_table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
}

void VLRecentContactsViewController::markCurrentRow()
{
    const qint64 row = ShellSessions::instance().indexForShowSessionID(ShellSessions::instance().currentChatingSessionID());
    if (row >= 0 && row < m_model->rowCount())
        m_table->selectionModel()->select(m_model->index(int(row)), QItemSelectionModel::ClearAndSelect);
    else
        m_table->selectionModel()->clearSelection();
}

void VLRecentContactsViewController::recentContactsVCSelectCellBySessionId(const QString& id)
{
    // The rows follow the module first (a removal just made), so the index is the session's.
    if (!m_model->reload())
        reloadData();
    const int row = m_model->rowOf(id);
    if (row < 0)
        return;
    const QModelIndex index = m_model->index(row);
    m_table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    // The rows scrolled into view are drawn as they come; a row drawn before is drawn again.
    const bool drawn = m_cells.contains(id);
    m_table->scrollTo(index);
    configureRowsInView();
    if (drawn || !m_cells.contains(id))
        configureRow(int(ShellSessions::instance().indexForShowSessionID(id)));
}

void VLRecentContactsViewController::p_clickTheTableView()
{
    const QModelIndexList selected = m_table->selectionModel()->selectedRows();
    if (selected.isEmpty())
        return;
    const int row = selected.first().row();
    if (!inRange(row))
        return;
    const QString id = ShellSessions::instance().sessions().at(row);
    if (ShellSessions::instance().getUnreadMessageCountForSessionID(id) != 0)
        --m_unreadIndex;
    if (m_host)
        m_host->openSessionChatWithSessionID(id);
}

// ---- context menu -----------------------------------------------------------------------------

void VLRecentContactsViewController::menuWillOpen(int clickedRow)
{
    if (m_host)
        m_host->closeGroupInfoView();
    if (clickedRow < 0) {
        for (QAction* item : std::as_const(m_items))
            item->setVisible(false);
        return;
    }
    if (!inRange(clickedRow))
        return;
    m_selectMenuIndex = clickedRow;
    for (int i = 0; i < m_items.size(); ++i) {
        if (i != Pin && i != Unpin && i != Mute && i != Unmute && i != ViewContact)
            m_items[i]->setVisible(true);
    }
    ShellSessions& sessions = ShellSessions::instance();
    const QString id = sessions.sessions().at(clickedRow);
    const MTSessionEntityPtr session = sessions.getSessionBySessionID(id);
    const bool pinned = sessions.getTopSessionIDs().contains(id);
    m_items[Pin]->setVisible(!pinned);
    m_items[Unpin]->setVisible(pinned);
    const bool muted = sessions.getShieldSessionIDs().contains(id);
    m_items[Mute]->setVisible(!muted);
    m_items[Unmute]->setVisible(muted);
    bool viewable = false;
    if (session && session->sessionType() == 1 && session->originID().toLongLong() >= 1000) {
        const MTUserEntityPtr user = ModelServices::users().getLocalAllUserByOriginID(session->originID());
        viewable = !(user && user->cType() == 1);
    }
    m_items[ViewContact]->setVisible(viewable);
}

bool VLRecentContactsViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table->viewport() && event->type() == QEvent::ContextMenu) {
        auto* menuEvent = static_cast<QContextMenuEvent*>(event);
        const QModelIndex index = m_table->indexAt(menuEvent->pos());
        menuWillOpen(index.isValid() ? index.row() : -1);
        m_menu->popup(menuEvent->globalPos());
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VLRecentContactsViewController::moveAfterSort(const QString& id)
{
    ShellSessions& sessions = ShellSessions::instance();
    if (sessions.indexForShowSessionID(id) < 0)
        return;
    const int oldRow = int(m_model->ids().indexOf(id));
    sessions.sortSessions();
    const qint64 newRow = sessions.indexForShowSessionID(id);
    if (newRow < 0)
        return;
    // The model follows the module's new order; the one moved row is redrawn.
    if (oldRow < 0 || newRow >= m_model->rowCount()) {
        reloadData();
        return;
    }
    // The row's cell follows its index; only that row is drawn again.
    if (oldRow != newRow)
        m_model->moveRow(oldRow, int(newRow));
    if (m_model->ids() != sessions.sessions()) {
        reloadData();
        return;
    }
    reloadRow(int(newRow));
    markCurrentRow();
}

void VLRecentContactsViewController::topSession()
{
    if (!inRange(m_selectMenuIndex))
        return;
    const QString id = ShellSessions::instance().sessions().at(m_selectMenuIndex);
    QPointer<VLRecentContactsViewController> self(this);
    ShellSessions::instance().moveSessionIDToTop(id, [self, id](bool ok) {
        if (!ok)
            return;
        MainQueue::async([self, id] {
            if (self)
                self->moveAfterSort(id);
        });
    });
}

void VLRecentContactsViewController::cancelTopSession()
{
    if (!inRange(m_selectMenuIndex))
        return;
    const QString id = ShellSessions::instance().sessions().at(m_selectMenuIndex);
    QPointer<VLRecentContactsViewController> self(this);
    ShellSessions::instance().cancelTopSession(id, [self, id](bool ok) {
        if (!ok)
            return;
        MainQueue::async([self, id] {
            if (self)
                self->moveAfterSort(id);
        });
    });
}

void VLRecentContactsViewController::shieldSession()
{
    if (!inRange(m_selectMenuIndex))
        return;
    const QString id = ShellSessions::instance().sessions().at(m_selectMenuIndex);
    QPointer<VLRecentContactsViewController> self(this);
    ShellSessions::instance().shieldSessionID(id, true, [self](bool ok) {
        if (!ok || !self)
            return;
        ShellSessions::instance().updateUnreadMessageCount();
        self->reloadData();
    });
}

void VLRecentContactsViewController::cancelShieldSession()
{
    if (!inRange(m_selectMenuIndex))
        return;
    const QString id = ShellSessions::instance().sessions().at(m_selectMenuIndex);
    QPointer<VLRecentContactsViewController> self(this);
    ShellSessions::instance().shieldSessionID(id, false, [self](bool ok) {
        if (!ok || !self)
            return;
        ShellSessions::instance().updateUnreadMessageCount();
        self->reloadData();
    });
}

void VLRecentContactsViewController::viewContact()
{
    if (!inRange(m_selectMenuIndex))
        return;
    const QString id = ShellSessions::instance().sessions().at(m_selectMenuIndex);
    if (id.startsWith(QLatin1String("group")) || !m_host)
        return;
    const MTSessionEntityPtr session = ShellSessions::instance().getSessionBySessionID(id);
    const QString origin = session ? session->originID() : id;
    m_host->showUserInfoWindowInObj(this, ModelServices::users().getLocalAllUserByOriginID(origin));
}

void VLRecentContactsViewController::removeSession(QObject* sender)
{
    if (!inRange(m_selectMenuIndex))
        return;
    ShellSessions& sessions = ShellSessions::instance();
    const QString id = sessions.sessions().at(m_selectMenuIndex);
    const MTSessionEntityPtr session = sessions.getSessionBySessionID(id);
    if (!session)
        return;
    const bool fromMenu = sender != nullptr;
    QPointer<VLRecentContactsViewController> self(this);
    sessions.deleteSessionID(session->originID(), session->sessionType(), [self, id, fromMenu](bool ok) {
        if (!ok)
            return;
        ShellSessions& sessions = ShellSessions::instance();
        if (sessions.getTopSessionIDs().contains(id))
            sessions.cancelTopSession(id, nullptr);
        sessions.removeSessionResources(id);
        ShellChatPanes::instance().removeChattingWindowForSessionID(id);
        if (self && self->m_host) {
            self->m_host->removeSessionFromSessionId(id, fromMenu);
            self->m_host->stopChattingTaskBySessionId(id);
        }
    });
}

// ---- unread rows ------------------------------------------------------------------------------

void VLRecentContactsViewController::notificationClickChatIcon()
{
    ShellSessions& sessions = ShellSessions::instance();
    for (const QString& id : sessions.sessions()) {
        if (sessions.getUnreadMessageCountForSessionID(id) == 0)
            continue;
        const qint64 row = sessions.indexForShowSessionID(id);
        if (row >= 0 && row < m_model->rowCount()) {
            reloadRow(int(row));
            const QModelIndex index = m_model->index(int(row));
            m_table->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
            m_table->scrollTo(index);
            if (m_host)
                m_host->openSessionChatWithSessionID(id);
        }
        return;
    }
}

void VLRecentContactsViewController::notificationClickChatIconJustScroll()
{
    ShellSessions& sessions = ShellSessions::instance();
    QList<qint64> rows;
    for (const QString& id : sessions.sessions()) {
        if (sessions.getUnreadMessageCountForSessionID(id) == 0)
            continue;
        const qint64 row = sessions.indexForShowSessionID(id);
        // Every unread session must have a row in the table, or nothing moves.
        if (row < 0 || row >= m_model->rowCount())
            return;
        rows.append(row);
    }
    const quint64 n = quint64(rows.size());
    if (n == 0)
        return;
    m_unreadIndex = qint64((quint64(m_unreadIndex) + n) % n);
    const int row = int(rows.at(m_unreadIndex));
    m_lastScrolledRow = row;
    const QRect rect = m_table->visualRect(m_model->index(row));
    QScrollBar* bar = m_table->verticalScrollBar();
    const int target = std::clamp(bar->value() + rect.top(), bar->minimum(), bar->maximum());
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(200);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    m_unreadIndex = qint64((quint64(m_unreadIndex) + 1) % n);
}

// ---- notifications ----------------------------------------------------------------------------

void VLRecentContactsViewController::n_receiveReloadRecentContacts(const Notification& note)
{
    ShellSessions& sessions = ShellSessions::instance();
    if (note.userInfo.value(st::kTypeKey).toString() == st::kDeleteSession)
        sessions.deleteSessionForSessionID(objectText(note));
    sessions.sortSessions();
    // A notice that names its session redraws that row only.
    const QString id = objectText(note);
    if (id.isEmpty())
        updateData();
    else
        updateRows({id});
}

void VLRecentContactsViewController::n_receiveMessageNotification(const Notification& note)
{
    const MTMessageEntityPtr message = note.userInfo.value(st::kObjectKey).value<MTMessageEntityPtr>();
    if (!message)
        return;
    ShellSessions& sessions = ShellSessions::instance();
    const QString id = message->sessionID();
    if (id == sessions.currentChatingSessionID())
        return;
    const qint64 row = sessions.indexForShowSessionID(id);
    if (row >= 0)
        reloadRow(int(row));
}

void VLRecentContactsViewController::messageCancelNotification(const Notification& note)
{
    const QVariantMap recall = note.userInfo.value(st::kObjectKey).toMap();
    if (recall.isEmpty())
        return;
    ShellSessions& sessions = ShellSessions::instance();
    const QString id = recall.value(QStringLiteral("sessionid")).toString();
    if (sessions.sessions().contains(id)) {
        const qint64 row = sessions.indexForShowSessionID(id);
        if (row >= 0)
            reloadRow(int(row));
    } else {
        sessions.sortSessions();
        updateData();
    }
}

void VLRecentContactsViewController::notificationTopOrShieldSession(const Notification& note)
{
    ShellSessions& sessions = ShellSessions::instance();
    const QString id = objectText(note);
    const QString type = note.userInfo.value(st::kTypeKey).toString();
    const qint64 row = sessions.indexForShowSessionID(id);
    if (row < 0)
        return;
    QPointer<VLRecentContactsViewController> self(this);
    auto after = [self, id](bool ok) {
        if (!ok)
            return;
        MainQueue::async([self, id] {
            if (self)
                self->moveAfterSort(id);
        });
    };
    if (type == QLatin1String("top"))
        sessions.moveSessionIDToTop(id, after);
    else if (type == QLatin1String("cancelTop"))
        sessions.cancelTopSession(id, after);
    else if (type == QLatin1String("shield"))
        reloadRow(int(row));
}

void VLRecentContactsViewController::setNewGroupAction(std::function<void(QWidget*)> action)
{
    m_newGroup = std::move(action);
    m_addChatRoomBtn->setVisible(bool(m_newGroup));
    resizeEvent(nullptr);
}

void VLRecentContactsViewController::mousePressEvent(QMouseEvent* event)
{
    QWidget::mousePressEvent(event);
    // A click beside the rows ends editing in the search field.
    if (QWidget* focused = window()->focusWidget())
        focused->clearFocus();
}

void VLRecentContactsViewController::setSearchField(QWidget* field)
{
    m_searchField = field;
    resizeEvent(nullptr);
}

void VLRecentContactsViewController::changeUILayout(bool)
{
    // The connection bar has a row of its own above the list; the list only goes to its top.
    m_table->verticalScrollBar()->setValue(0);
}

void VLRecentContactsViewController::resizeEvent(QResizeEvent*)
{
    m_searchArea->setGeometry(0, 0, width(), m_tableTop);
    // The field and the button share one row; neither covers the other.
    constexpr int fieldTop = 22, fieldHeight = 26, gap = 8;
    m_addChatRoomBtn->move(width() - 12 - m_addChatRoomBtn->width(), fieldTop + (fieldHeight - m_addChatRoomBtn->height()) / 2);
    if (m_searchField) {
        const int right = m_addChatRoomBtn->isVisibleTo(this) ? m_addChatRoomBtn->x() - gap : width() - 12;
        m_searchField->setGeometry(12, fieldTop, std::max(0, right - 12), fieldHeight);
    }
    if (QWidget* line = m_searchArea->findChild<QWidget*>(QStringLiteral("topLine")))
        line->setGeometry(0, m_tableTop - 1, width(), 1);
    m_table->setGeometry(0, m_tableTop, width(), std::max(0, height() - m_tableTop));
    configureRowsInView();
}

} // namespace velune
