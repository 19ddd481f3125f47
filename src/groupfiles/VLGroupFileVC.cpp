/*
 * Runs the group files window: a list of one folder or of search hits, read page by page from the
 * back end, with commands to upload, download, pin, rename and delete. m_allLevelParas holds the
 * path from the root to the level shown; opening a folder, going back and searching change this
 * path and then load the list from page 1. The replies fill m_dataArray, and reloadTable fits the
 * rows to it. The entry a command works on is kept as a copy in m_currentOperateFile and found
 * again by comparing whole records. Nothing is loaded until setGroupEntity has set a group.
 */
#include "groupfiles/VLGroupFileVC.h"

#include "chat/ChatServices.h"
#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/util/UtilHooks.h"
#include "core/util/UtilToolsFiles.h"
#include "groupfiles/GroupFileTexts.h"
#include "groupfiles/VLDownGroupFileVC.h"
#include "groupfiles/VLFileResumeManager.h"
#include "groupfiles/VLGroupFileCellView.h"
#include "groups/GKGroupHttp.h"
#include "model/MTGroupEntity.h"
#include "ui/Alerts.h"
#include "ui/VLTextPopoverManager.h"
#include "ui/PeerText.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QHash>
#include <QScrollBar>
#include <QSet>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace velune {

namespace gf = groupfiletexts;

namespace {
// The bottom of every path, with id 0 and level 0. It has the same keys as a folder record, so
// both can stand in m_allLevelParas and be read alike.
QVariantMap rootLevel() { return {{gf::kId, 0}, {gf::kName, gf::kAllFiles}, {gf::kLevel, 0}}; }

QPushButton* toolButton(QWidget* parent, const char* name, const QString& tip, QStyle::StandardPixmap icon)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(tip);
    button->setIcon(parent->style()->standardIcon(icon));
    button->setFlat(true);
    button->setFixedSize(30, 30);
    return button;
}
} // namespace

VLGroupFileVC::VLGroupFileVC(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLGroupFileVC"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("VLGroupFileVC { background-color: white; }"));
    m_backwardBtn = toolButton(this, "backwardBtn", QStringLiteral("返回上一级"), QStyle::SP_ArrowBack);
    m_fileNameTF = new QLabel(gf::kAllFiles, this);
    m_fileNameTF->setObjectName(QStringLiteral("fileNameTF"));
    m_fileNameTF->setStyleSheet(QStringLiteral("font-size: 15px; color: #030303;"));
    m_searchF = new QLineEdit(this);
    m_searchF->setObjectName(QStringLiteral("searchF"));
    m_searchF->setPlaceholderText(gf::kSearchPlaceholder);
    m_searchF->setFixedSize(180, 25);
    m_searchF->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgb(225,225,225); border-radius: 12px; padding: 0 10px; }"));
    m_uploadBtn = toolButton(this, "uploadBtn", QStringLiteral("上传文件"), QStyle::SP_ArrowUp);
    m_createFolderBtn = toolButton(this, "createFolderBtn", gf::kNewFolderName, QStyle::SP_FileDialogNewFolder);
    m_downManagerBtn = toolButton(this, "downManagerBtn", QStringLiteral("传输列表"), QStyle::SP_FileDialogDetailedView);
    m_refreshBtn = toolButton(this, "refreshBtn", QStringLiteral("刷新"), QStyle::SP_BrowserReload);
    m_countTF = new QLabel(this);
    m_countTF->setObjectName(QStringLiteral("countTF"));
    m_countTF->setAlignment(Qt::AlignCenter);
    m_countTF->setMinimumWidth(16);
    m_countTF->setStyleSheet(QStringLiteral("color: white; background-color: #f5533d; border-radius: 6px; padding: 0 4px;"));
    m_countTF->hide();
    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    // A range from 0 to 0 turns the bar into a busy indicator, since the length of a request is
    // unknown.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setFixedHeight(3);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->hide();
    m_tableView = new QListWidget(this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_noDataLab = new QLabel(gf::kNoFiles, this);
    m_noDataLab->setObjectName(QStringLiteral("noDataLab"));
    m_noDataLab->setAlignment(Qt::AlignCenter);
    m_noDataLab->setStyleSheet(QStringLiteral("color: #b2b2b2; font-size: 14px;"));
    m_noDataLab->hide();

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 10, 16, 10);
    bar->setSpacing(8);
    bar->addWidget(m_backwardBtn);
    bar->addWidget(m_fileNameTF);
    bar->addStretch();
    bar->addWidget(m_searchF);
    bar->addWidget(m_uploadBtn);
    bar->addWidget(m_createFolderBtn);
    bar->addWidget(m_refreshBtn);
    bar->addWidget(m_downManagerBtn);
    bar->addWidget(m_countTF);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: #efefef;"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(bar);
    layout->addWidget(line);
    layout->addWidget(m_progressIndicator);
    // The list and the label below have the same stretch; loadPage hides the list when it shows
    // the label, which then takes its place.
    layout->addWidget(m_tableView, 1);
    layout->addWidget(m_noDataLab, 1);

    m_backwardBtn->setEnabled(false);
    connect(m_backwardBtn, &QPushButton::clicked, this, [this] { clickBackward(); });
    connect(m_uploadBtn, &QPushButton::clicked, this, [this] { clickUpload(); });
    connect(m_createFolderBtn, &QPushButton::clicked, this, [this] { clickCreateFolder(); });
    connect(m_downManagerBtn, &QPushButton::clicked, this, [this] { clickDownManager(); });
    connect(m_refreshBtn, &QPushButton::clicked, this, [this] { clickRefresh(); });
    connect(m_searchF, &QLineEdit::returnPressed, this, [this] { search(m_searchF->text()); });
    connect(m_tableView, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { openRow(m_tableView->row(item)); });
    // Load more once the end of the list is reached.
    connect(m_tableView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // A list that fits its view has a maximum of 0, so value > 0 keeps it from asking for
        // pages here; loadMoreIfRoom deals with such a list.
        if (value == m_tableView->verticalScrollBar()->maximum() && value > 0)
            loadNextPage();
    });

    auto& center = NotificationCenter::defaultCenter();
    // A notification without a group id concerns every group and hides the badge. One for another
    // group is ignored; one for this group makes the badge count again.
    center.addObserver(this, gf::kTaskCountChange, [this](const Notification& n) {
        const QString groupId = n.userInfo.value(gf::kGroupId).toString();
        if (!groupId.isEmpty() && groupId != m_groupId)
            return;
        MainQueue::async([alive = QPointer<VLGroupFileVC>(this), all = groupId.isEmpty()] {
            if (!alive)
                return;
            if (all)
                alive->m_countTF->hide();
            else
                alive->updateBadge();
        });
    });
    // Despite its name this notification also reports failures. kSuccess loads the list again,
    // kMessage carries a text to show in a sheet, and kError stands for a failed connection.
    // Without any of them nothing is shown.
    center.addObserver(this, gf::kUploadSuccess, [this](const Notification& n) {
        const QVariantMap info = n.userInfo;
        if (info.value(gf::kGroupId).toString() != m_groupId)
            return;
        MainQueue::async([alive = QPointer<VLGroupFileVC>(this), info] {
            if (!alive)
                return;
            if (info.value(gf::kSuccess).toBool()) {
                alive->m_curPage = 1;
                alive->loadFileQuery();
            } else if (info.contains(gf::kMessage)) {
                alive->sheet(gf::kUploadTitle.arg(info.value(gf::kName).toString()), info.value(gf::kMessage).toString());
            } else if (info.contains(gf::kError)) {
                alive->sheet(gf::kTip, gf::kNetworkFailed);
            }
        });
    });
}

VLGroupFileVC::~VLGroupFileVC()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    // The list request would otherwise run on with nobody to show its answer.
    if (m_currentTask)
        m_currentTask->cancel();
}

// Sends a change to the back end. Neither callback runs once this widget is gone, which is why the
// callers' lambdas may capture a bare this. The success callback means just that a reply came, so
// each caller still has to ask GKGroupHttp::accepted. A cancelled request stays silent, and
// another failure without a handler of its own shows the network message.
void VLGroupFileVC::post(const QString& path, const QJsonObject& params, std::function<void(const QJsonObject&)> success,
                         std::function<void()> failure)
{
    QPointer<VLGroupFileVC> self(this);
    GKHttpModule::httpsPostWithUrl(
        GKGroupHttp::url(path), GKGroupHttp::indentedEnvelope(params),
        [self, success](const QJsonObject& reply) {
            if (self && success)
                success(reply);
        },
        [self, failure](const WebError& error) {
            if (!self || error.kind == WebError::Cancelled)
                return;
            if (failure)
                failure();
            else
                self->hud(gf::kNetworkFailed);
        });
}

void VLGroupFileVC::hud(const QString& text)
{
    m_lastHud = text;
    VLTextPopoverManager::instance().showHudWithText(text, this);
}

// Title and text go into m_lastHud joined by a line break, so the last message can be read there
// whether it came as a hud or as a sheet.
void VLGroupFileVC::sheet(const QString& title, const QString& text)
{
    m_lastHud = title + u'\n' + text;
    Alerts::instance().showSheet(title, text, gf::kGotIt, window());
}

bool VLGroupFileVC::canManage() const { return m_groupEntity && m_groupEntity->selfIsManager(); }
// isHidden looks at the button's own flag, so the answer does not depend on the window being on
// screen.
bool VLGroupFileVC::folderButtonEnabled() const { return !m_createFolderBtn->isHidden() && m_createFolderBtn->isEnabled(); }
bool VLGroupFileVC::backEnabled() const { return m_backwardBtn->isEnabled(); }
bool VLGroupFileVC::noDataShown() const { return !m_noDataLab->isHidden(); }
QString VLGroupFileVC::levelName() const { return m_fileNameTF->text(); }
// updateBadge hides the badge at a count of 0, so a group without tasks reads as -1 here and not
// as 0.
int VLGroupFileVC::badgeCount() const { return m_countTF->isHidden() ? -1 : m_countTF->text().toInt(); }

QVariantMap VLGroupFileVC::levelShown() const
{
    return m_allLevelParas.isEmpty() ? rootLevel() : m_allLevelParas.last().toMap();
}

// Does nothing for a member who is no manager; loadGroupManager hides both buttons for them.
void VLGroupFileVC::setManagerButtons(bool upload, bool folder)
{
    if (!canManage())
        return;
    m_uploadBtn->setEnabled(upload);
    m_createFolderBtn->setEnabled(folder);
}

void VLGroupFileVC::updateBadge()
{
    const int count = VLFileResumeManager::sharedManager().taskCountBId(m_groupId);
    m_countTF->setText(QString::number(count));
    m_countTF->setVisible(count > 0);
}

// Another group resets path, search field, rows and badge before anything is requested. The group
// already shown keeps its place, and just its managers and list are fetched again. A null group
// changes nothing.
void VLGroupFileVC::setGroupEntity(const MTGroupEntityPtr& group)
{
    if (!group)
        return;
    if (!m_groupEntity || m_groupEntity->ID() != group->ID()) {
        m_groupEntity = group;
        // Requests, history and task counts go by this prefixed form: group 12 becomes "group_12".
        // The comparison above uses the bare id.
        m_groupId = QStringLiteral("group_") + group->ID();
        // The group's transfer records are read ahead, off the GUI thread, for the transfers panel.
        VLFileResumeManager::sharedManager().history().load(m_groupId);
        window()->setWindowTitle(gf::kWindowTitle.arg(ModelServices::groups().groupDisplayName(group)));
        m_searchF->clear();
        m_currentOperateFile.clear();
        m_fileNameTF->setText(gf::kAllFiles);
        m_backwardBtn->setEnabled(false);
        updateBadge();
        m_allLevelParas = {rootLevel()};
        // Emptied at once, so that the former group's entries are not left standing while the
        // answer is on its way.
        m_dataArray.clear();
        reloadTable();
        m_curPage = 1;
    }
    loadGroupManager();
}

// Fetches the managers first and the list after them, because reloadTable asks canManage whether a
// row gets its menu button.
void VLGroupFileVC::loadGroupManager()
{
    if (m_groupId.isEmpty())
        return;
    QPointer<VLGroupFileVC> self(this);
    GKGroupHttp::loadGroupManagerByGroup(m_groupEntity, [self](const QJsonObject&) {
        if (!self)
            return;
        const bool manager = self->canManage();
        self->m_uploadBtn->setVisible(manager);
        self->m_createFolderBtn->setVisible(manager);
        if (manager) {
            // Search hits are no folder to put things into, so both buttons are off during a
            // search. A new folder also needs the shown level to lie below kMaxFolderLevel.
            self->m_uploadBtn->setEnabled(!self->m_isSearching);
            self->m_createFolderBtn->setEnabled(!self->m_isSearching &&
                                                self->levelShown().value(gf::kLevel).toInt() < kMaxFolderLevel);
        }
        self->loadFileQuery();
    });
}

// Requests one page: page 1 replaces the entries held, and a later page is added behind them.
void VLGroupFileVC::loadPage(int page)
{
    if (m_groupId.isEmpty())
        return;
    QJsonObject params{{QStringLiteral("groupid"), m_groupId}, {QStringLiteral("curPage"), page},
                       {QStringLiteral("row"), kPageRows}};
    const QVariantMap level = levelShown();
    // Text in the field comes first, then the term stored in a search level, then the folder. The
    // second case arises when a folder is opened from the hits, which clears the field, and the
    // user goes back to them. Without a term the folder's id goes out as the parent: 7 inside
    // folder 7, and 0 at the root.
    if (!m_searchF->text().isEmpty())
        params.insert(gf::kName, m_searchF->text());
    else if (level.contains(QStringLiteral("search")))
        params.insert(gf::kName, level.value(QStringLiteral("search")).toString());
    else if (!m_allLevelParas.isEmpty())
        params.insert(gf::kParent, level.value(gf::kId).toLongLong());
    // The visible bar also tells loadNextPage that a request is running.
    m_progressIndicator->show();
    // Only the newest request's answer is shown; older ones land on a level no longer there.
    const quint64 generation = ++m_generation;
    QPointer<VLGroupFileVC> self(this);
    m_currentTask = GKHttpModule::httpsPostWithUrl(
        GKGroupHttp::url(gf::kQueryPath), GKGroupHttp::indentedEnvelope(params),
        [self, generation, page](const QJsonObject& reply) {
            // An outdated answer leaves even the progress bar alone, since the bar now belongs to
            // the newer request.
            if (!self || generation != self->m_generation)
                return;
            self->m_progressIndicator->hide();
            if (!GKGroupHttp::accepted(reply)) {
                self->hud(reply.value(gf::kMessage).toString());
                return;
            }
            // Moved on just when the reply is accepted, so a page that failed is the one asked for
            // next time.
            self->m_curPage = page;
            const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
            self->m_totalCount = data.value(QStringLiteral("total")).toInteger();
            const QJsonArray rows = data.value(QStringLiteral("rows")).toArray();
            // Cleared when the answer is there and not when it is requested, so the old rows stay
            // in view until then.
            if (page == 1)
                self->m_dataArray.clear();
            for (const QJsonValue& row : rows)
                self->m_dataArray << row.toObject().toVariantMap();
            self->reloadTable();
            // An empty later page leaves the rows already loaded on show.
            self->m_noDataLab->setVisible(page == 1 && rows.isEmpty());
            self->m_tableView->setVisible(!self->m_noDataLab->isVisible());
            // A page too short to fill the view gives no scroll bar, and then scrolling could not
            // ask for more. An empty page must end the chain: if the total were still higher than
            // the entries held, the same request would repeat without end.
            if (!rows.isEmpty())
                self->loadMoreIfRoom();
        },
        [self, generation](const WebError& error) {
            if (!self || generation != self->m_generation)
                return;
            self->m_progressIndicator->hide();
            // clickBackward cancels on purpose, so a cancelled request is no failure to report.
            if (error.kind != WebError::Cancelled)
                self->hud(gf::kNetworkFailed);
        });
}

// Stops while a request is running and once all entries are held: with a total of 45 it still asks
// at 30 entries but not at 45.
void VLGroupFileVC::loadNextPage()
{
    if (m_progressIndicator->isVisible() || m_dataArray.size() >= m_totalCount)
        return;
    loadPage(m_curPage + 1);
}

// Asks for the next page while the rows do not fill the view. At 72 pixels a row, 6 rows take 432
// of a 500 pixel view and more is loaded; 7 rows take 504 and it stops. loadPage calls it after
// each page that brought rows, so the pages follow one another until the view is full or the total
// is reached.
void VLGroupFileVC::loadMoreIfRoom()
{
    if (!m_tableView->isVisible())
        return;
    int used = 0;
    for (int i = 0; i < m_tableView->count(); ++i)
        used += m_tableView->item(i)->sizeHint().height();
    if (used <= m_tableView->viewport()->height())
        loadNextPage();
}

void VLGroupFileVC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A taller window may uncover empty space below the last row, where no scroll event would ask
    // for more.
    loadMoreIfRoom();
}

namespace {

// Which of the rows shown (by their entry's position before) stay: the longest run that keeps
// its order, so one entry moved (pinned to the top) costs one row, not every row it passed.
QSet<int> keptRows(const QList<int>& before)
{
    // Patience sort over the positions before; -1 is an entry that is new.
    QList<int> tails;    // index into before of the smallest tail of each run length
    // For each entry, the index of the one before it in its run, or -1 where a run begins.
    QList<int> previous(before.size(), -1);
    for (int i = 0; i < before.size(); ++i) {
        if (before.at(i) < 0)
            continue;
        // Finds the shortest run whose last position is not smaller than this one. Replacing that
        // tail with a smaller one leaves more room for later entries, and passing every tail makes
        // the longest run one longer. The tails stay sorted by position, which the binary search
        // relies on.
        const auto at = std::lower_bound(tails.begin(), tails.end(), before.at(i),
                                         [&](int t, int value) { return before.at(t) < value; });
        if (at != tails.begin())
            previous[i] = *(at - 1);
        if (at == tails.end())
            tails.append(i);
        else
            *at = i;
    }
    // With before = 2, 0, 1, 3, the third row having moved to the top, the run followed back from
    // its end is 3, 1, 0. Rows 0, 1 and 3 are kept, and just the one from row 2 is built anew. The
    // set holds rows of the old list, not indexes into the new one.
    QSet<int> kept;
    for (int i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = previous.at(i))
        kept.insert(before.at(i));
    return kept;
}

} // namespace

void VLGroupFileVC::reloadTable()
{
    // The same order as in loadPage: the typed text, else the term of the search level shown, so
    // the colouring matches the request.
    const QString highlight = !m_searchF->text().isEmpty() ? m_searchF->text()
                                                            : levelShown().value(QStringLiteral("search")).toString();
    const bool manager = canManage();
    // An entry shown already keeps its row and cell (and with them the selection and the place
    // in the list); only new entries get a cell and only changed ones are filled again.
    const QList<VLGroupFileCellView*> shown = rows();
    QHash<qint64, int> rowOfId;
    for (int row = 0; row < shown.size(); ++row)
        rowOfId.insert(shown.at(row)->contentDic().value(gf::kId).toLongLong(), row);
    // For each entry of the new list, the row it had until now, or -1 when it had none. An id is
    // used up once matched, so no row is claimed twice.
    QList<int> before;
    for (const QVariant& entry : std::as_const(m_dataArray)) {
        const auto it = rowOfId.constFind(entry.toMap().value(gf::kId).toLongLong());
        before << (it == rowOfId.cend() ? -1 : *it);
        if (it != rowOfId.cend())
            rowOfId.erase(it); // a repeated entry is a row of its own
    }
    const QSet<int> kept = keptRows(before);
    // Goes from the bottom up, so that removing a row does not shift the ones still to be checked.
    // takeItem hands the item over, so it is deleted here.
    for (int row = int(shown.size()) - 1; row >= 0; --row)
        if (!kept.contains(row))
            delete m_tableView->takeItem(row);

    // The kept rows now stand in their new order. When entry i is reached, rows 0 to i-1 are
    // finished, so a kept entry is found exactly at row i and a new one is inserted there. In the
    // example above a cell goes in at 0, and the others are met at 1, 2 and 3.
    for (int i = 0; i < m_dataArray.size(); ++i) {
        const QVariantMap record = m_dataArray.at(i).toMap();
        const bool moreHidden = !manager || record.value(gf::kState).toInt() != 0;
        if (kept.contains(before.at(i))) {
            auto* cell = qobject_cast<VLGroupFileCellView*>(m_tableView->itemWidget(m_tableView->item(i)));
            // Filling a cell looks on the disk and in the transfer queue, so an unchanged entry is
            // spared it. A new search term alone also calls for a refill, as the colouring depends
            // on it.
            if (cell->contentDic() != record || cell->searchStr() != highlight) {
                cell->setSearchStr(highlight);
                cell->setContentDic(record);
            }
            cell->setMoreHidden(moreHidden);
            continue;
        }
        auto* item = new QListWidgetItem;
        // Must agree with the fixed height of the cell; loadMoreIfRoom adds up these hints.
        item->setSizeHint(QSize(0, 72));
        m_tableView->insertItem(i, item);
        auto* cell = new VLGroupFileCellView;
        cell->setSearchStr(highlight);
        cell->setContentDic(record);
        cell->setMoreHidden(moreHidden);
        // Reads the record at the click, not now, because the cell can be given a newer one later.
        // The cell owns the block, so the captured pointer is valid whenever it runs.
        cell->setDownloadBlock([this, cell] {
            if (!m_downGroupFileVC)
                m_downGroupFileVC = new VLDownGroupFileVC(this);
            m_downGroupFileVC->setGroupId(m_groupId);
            m_downGroupFileVC->startNewDownload(cell->contentDic());
        });
        cell->setMoreBlock([this, cell] {
            m_currentOperateFile = cell->contentDic();
            // One menu serves all rows and is built at the first use; the entry it applies to is
            // the copy just stored.
            if (!m_moreMenu) {
                m_moreMenu = new QMenu(this);
                m_moreMenu->setObjectName(QStringLiteral("moreMenu"));
                for (const auto& [text, action] : {std::pair{gf::kPin, "pin"}, std::pair{gf::kDelete, "delete"},
                                                   std::pair{gf::kRename, "rename"}}) {
                    QAction* a = m_moreMenu->addAction(text);
                    const QString name = QString::fromLatin1(action);
                    connect(a, &QAction::triggered, this, [this, name] {
                        // The list may have been loaded again while the menu was open, so the row
                        // is looked up by its whole record. If the entry has changed or gone, the
                        // choice does nothing.
                        for (int r = 0; r < m_dataArray.size(); ++r)
                            if (m_dataArray.at(r).toMap() == m_currentOperateFile)
                                return operateRow(r, name);
                    });
                }
            }
            // The pin action has to stay first in the menu, because its text is changed here to
            // suit the entry.
            m_moreMenu->actions().first()->setText(m_currentOperateFile.value(gf::kTopTime).toLongLong() == 0 ? gf::kPin
                                                                                                           : gf::kUnpin);
            QPushButton* more = cell->moreBtn();
            m_moreMenu->popup(more->mapToGlobal(QPoint(0, more->height() / 2)));
        });
        // The cell was made without a parent; from here on the list owns it.
        m_tableView->setItemWidget(item, cell);
    }
}

QList<VLGroupFileCellView*> VLGroupFileVC::rows() const
{
    QList<VLGroupFileCellView*> out;
    for (int i = 0; i < m_tableView->count(); ++i)
        if (auto* cell = qobject_cast<VLGroupFileCellView*>(m_tableView->itemWidget(m_tableView->item(i))))
            out << cell;
    return out;
}

// Opens a folder; files, deleted folders and rows out of range are ignored.
void VLGroupFileVC::openRow(int row)
{
    if (row < 0 || row >= m_dataArray.size())
        return;
    const QVariantMap record = m_dataArray.at(row).toMap();
    if (record.value(gf::kFolder).toInt() == 0 || record.value(gf::kState).toInt() != 0)
        return;
    // The old rows stay until the answer comes, so a second click on the same folder is possible.
    // Without this check the folder would be put on the path twice.
    for (const QVariant& level : m_allLevelParas)
        if (level.toMap().value(gf::kId).toLongLong() == record.value(gf::kId).toLongLong())
            return;
    peertext::setLabel(m_fileNameTF, record.value(gf::kName).toString());
    m_backwardBtn->setEnabled(true);
    // Must be empty before the request, since loadPage would otherwise search for the text instead
    // of reading the folder.
    m_searchF->clear();
    // The record itself serves as the level: its id is the parent for queries, uploads and new
    // folders.
    m_allLevelParas << record;
    setManagerButtons(true, record.value(gf::kLevel).toInt() < kMaxFolderLevel);
    m_curPage = 1;
    loadFileQuery();
}

// Goes up one level. From root, hits, folder the first click returns to the hits, whose term is
// still stored in their level, and the second to the root, where the button goes off. The root
// itself is not removed.
void VLGroupFileVC::clickBackward()
{
    if (m_allLevelParas.isEmpty())
        return;
    // Text left in the field would take precedence in loadPage and bring the search back.
    if (!m_searchF->text().isEmpty())
        m_searchF->clear();
    if (m_allLevelParas.size() > 1)
        m_allLevelParas.removeLast();
    if (m_allLevelParas.size() < 2)
        m_backwardBtn->setEnabled(false);
    const QVariantMap level = levelShown();
    const bool searchLevel = level.contains(QStringLiteral("search"));
    m_isSearching = searchLevel;
    setManagerButtons(!searchLevel, !searchLevel && level.value(gf::kLevel).toInt() < kMaxFolderLevel);
    peertext::setLabel(m_fileNameTF, level.value(gf::kName).toString());
    // Stops the answer for the level being left; the bar is hidden here because a cancelled
    // request is not waited for.
    if (m_currentTask) {
        m_progressIndicator->hide();
        m_currentTask->cancel();
    }
    m_curPage = 1;
    loadFileQuery();
}

// Starts a search, or ends the current one when the text is blank. A blank text outside a search
// just loads the level shown again.
void VLGroupFileVC::search(const QString& given)
{
    const QString text = given.trimmed();
    // loadPage reads the field and not the argument, so the trimmed text has to stand there.
    if (m_searchF->text() != text)
        m_searchF->setText(text);
    if (!text.isEmpty()) {
        // A search sends no parent and so is not tied to the open folder. The path starts from the
        // root again, and going back from the hits leads there, not to an earlier search.
        if (m_allLevelParas.size() > 1)
            m_allLevelParas = {rootLevel()};
        m_isSearching = true;
        setManagerButtons(false, false);
        const QString title = gf::kSearchResult.arg(text);
        peertext::setLabel(m_fileNameTF, title);
        m_backwardBtn->setEnabled(true);
        // Stores the term in the level, where it outlasts the clearing of the field.
        m_allLevelParas << QVariantMap{{gf::kId, 0}, {gf::kName, title}, {gf::kLevel, 0}, {QStringLiteral("search"), text}};
    } else if (m_isSearching) {
        m_isSearching = false;
        m_fileNameTF->setText(gf::kAllFiles);
        setManagerButtons(true, true);
        if (m_allLevelParas.size() > 1)
            m_allLevelParas = {rootLevel()};
        m_backwardBtn->setEnabled(false);
    }
    m_curPage = 1;
    loadFileQuery();
}

void VLGroupFileVC::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        search(m_searchF->text());
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void VLGroupFileVC::clickRefresh()
{
    m_curPage = 1;
    loadFileQuery();
}

void VLGroupFileVC::clickUpload()
{
    QPointer<VLGroupFileVC> self(this);
    ChatServices::hooks().chooseFiles(window(), false, {}, [self](const QStringList& paths) {
        // An empty list means that nothing was chosen.
        if (paths.isEmpty())
            return;
        // The first path is the one uploaded. The timer is bound to this widget and does not fire
        // once the widget is gone.
        QTimer::singleShot(500, self, [self, path = paths.first()] {
            if (self)
                self->uploadPath(path);
        });
    });
}

void VLGroupFileVC::uploadPath(const QString& path)
{
    // The file is looked at off the GUI thread; the upload starts with the answer.
    QPointer<VLGroupFileVC> self(this);
    UtilTools::canSendFileWithPath(path, this, [self, path](bool allowed, qint64 size) {
        if (!self || !allowed)
            return;
        // An empty file is turned down here with a message and never reaches the transfer queue.
        if (size == 0) {
            self->hud(gf::kEmptyFile);
            return;
        }
        const QVariantMap level = self->levelShown();
        // An entry lies one level below the folder that holds it: 1 in the root, 2 in a folder of
        // level 1. nameConfirmed counts a new folder the same way.
        VLFileResumeManager::sharedManager().uploadFileByPath(path, self->m_groupId, level.value(gf::kId),
                                                              level.value(gf::kLevel).toInt() + 1);
    });
}

// Goes through the cell, so a file already on disk is shown in its folder as with a click.
void VLGroupFileVC::downloadRow(int row)
{
    const QList<VLGroupFileCellView*> cells = rows();
    if (row >= 0 && row < cells.size())
        cells.at(row)->clickDownloadBtn();
}

void VLGroupFileVC::clickDownManager()
{
    if (!m_downGroupFileVC)
        m_downGroupFileVC = new VLDownGroupFileVC(this);
    m_downGroupFileVC->setGroupId(m_groupId);
    m_downGroupFileVC->setDataArray(VLFileResumeManager::sharedManager().history().current(m_groupId));
    // Places the panel right under the button with their right edges in line: if the button's
    // lower right corner is at 900, 60, a panel 300 wide starts at 600, 60.
    const QPoint below = m_downManagerBtn->mapToGlobal(QPoint(m_downManagerBtn->width(), m_downManagerBtn->height()));
    m_downGroupFileVC->move(below - QPoint(m_downGroupFileVC->width(), 0));
    m_downGroupFileVC->show();
}

// Changes one value of the operated entry without asking the back end for the list again. If no
// entry equals the stored copy any more, none is changed. reloadTable then refills just the cells
// whose record differs.
void VLGroupFileVC::replaceOperated(const QString& key, const QVariant& value)
{
    for (QVariant& entry : m_dataArray)
        if (entry.toMap() == m_currentOperateFile) {
            // The variant holds the map by value, so the changed copy has to be stored back.
            QVariantMap copy = entry.toMap();
            copy.insert(key, value);
            entry = copy;
            break;
        }
    reloadTable();
}

// Checks the row and the manager's right itself, so it does not depend on the menu button having
// been hidden. A rename goes on in the name dialog, and the other two actions are sent from here.
void VLGroupFileVC::operateRow(int row, const QString& action)
{
    if (row < 0 || row >= m_dataArray.size() || !canManage())
        return;
    m_currentOperateFile = m_dataArray.at(row).toMap();
    const QJsonObject base{{QStringLiteral("groupid"), m_groupId},
                           {gf::kId, QJsonValue::fromVariant(m_currentOperateFile.value(gf::kId))},
                           {QStringLiteral("updater"), GKClientState::shareInstance().userID()}};
    if (action == QLatin1String("pin")) {
        QJsonObject params = base;
        params.insert(gf::kParent, QJsonValue::fromVariant(m_currentOperateFile.value(gf::kParent)));
        // Turns the pin over: 1 pins an entry whose pin time is 0, and 0 releases a pinned one.
        params.insert(QStringLiteral("top"), m_currentOperateFile.value(gf::kTopTime).toLongLong() == 0 ? 1 : 0);
        post(gf::kUpdatePath, params, [this](const QJsonObject& reply) {
            if (!GKGroupHttp::accepted(reply))
                return hud(reply.value(gf::kMessage).toString());
            // Pinning can move the entry, and the order is the back end's, so the list is read
            // again. Rename and delete leave the order alone and change just the entry held here.
            m_curPage = 1;
            loadFileQuery();
        });
    } else if (action == QLatin1String("delete")) {
        // Another row's menu can overwrite m_currentOperateFile before the reply comes. The copy
        // is put back first, so that the right entry is changed.
        const QVariantMap operated = m_currentOperateFile;
        post(gf::kDeletePath, base, [this, operated](const QJsonObject& reply) {
            if (!GKGroupHttp::accepted(reply))
                return hud(reply.value(gf::kMessage).toString());
            m_currentOperateFile = operated;
            // The entry stays in the list with state 1, greyed and with its deleted mark.
            replaceOperated(gf::kState, 1);
        });
    } else if (action == QLatin1String("rename")) {
        showNameDialog(false);
    }
}

void VLGroupFileVC::clickCreateFolder()
{
    if (canManage() && folderButtonEnabled())
        showNameDialog(true);
}

// Prepares the one name dialog for a new folder or a rename. The title set here is also what
// nameConfirmed reads to tell the two apart.
void VLGroupFileVC::showNameDialog(bool create)
{
    if (!m_folderVC) {
        m_folderVC = new VLCreateFolderVC(this);
        m_folderVC->setSureBlock([this] { nameConfirmed(); });
    }
    m_renaming = !create;
    QLineEdit* input = m_folderVC->inputTF();
    if (create) {
        input->setText(gf::kNewFolderName);
        input->setPlaceholderText(QString());
        input->selectAll();
        m_folderVC->titleTF()->setText(gf::kCreatePrompt);
    } else {
        const QString name = m_currentOperateFile.value(gf::kName).toString();
        input->setText(name);
        input->setPlaceholderText(name);
        const int dot = name.lastIndexOf(u'.');
        const bool folder = m_currentOperateFile.value(gf::kFolder).toInt() != 0;
        // Selects the part that is usually retyped: "report" of "report.pdf", and "a.tar" of
        // "a.tar.gz". A folder such as "v1.2" or a name with its only dot in front, such as
        // ".profile", is selected whole.
        input->setSelection(0, dot > 0 && !folder ? dot : name.size());
        m_folderVC->titleTF()->setText(gf::kRenamePrompt);
    }
    // Returns at once; the answer comes through the sure block.
    m_folderVC->open();
}

void VLGroupFileVC::nameConfirmed()
{
    const QString name = m_folderVC->inputTF()->text();
    // The create prompt must contain gf::kFolderMark and the rename prompt must not, or the wrong
    // request would be sent.
    const bool create = m_folderVC->titleTF()->text().contains(gf::kFolderMark);
    const bool folderName = create || m_currentOperateFile.value(gf::kFolder).toInt() != 0;
    // Returns without accepting, so the dialog stays open with the name typed.
    if (const auto refusal = VLCreateFolderVC::refusalOf(name, folderName)) {
        hud(*refusal);
        return;
    }
    // Closed before the back end has answered; a refusal from there is reported afterwards, in a
    // sheet for a new folder and as a hud for a rename.
    m_folderVC->accept();
    const QVariantMap level = levelShown();
    if (create) {
        // A folder is registered through the same path as an upload, as an entry of size 0 with
        // the folder mark set.
        const QJsonObject params{{gf::kParent, level.value(gf::kId).toLongLong()},
                                 {QStringLiteral("groupid"), m_groupId},
                                 {gf::kName, name},
                                 {gf::kCreator, GKClientState::shareInstance().userID()},
                                 {gf::kFolder, 1},
                                 {gf::kSize, 0},
                                 {gf::kSrcId, UtilTools::userCenterId()},
                                 {gf::kUrl, QString()},
                                 {gf::kLevel, level.value(gf::kLevel).toInt() + 1}};
        post(gf::kUploadPath, params,
             [this, name](const QJsonObject& reply) {
                 if (!GKGroupHttp::accepted(reply))
                     return sheet(gf::kUploadTitle.arg(name), reply.value(gf::kMessage).toString());
                 // The new folder's id is not known here, so its record has to come from the list.
                 m_curPage = 1;
                 loadFileQuery();
             },
             [this] { sheet(gf::kTip, gf::kNetworkFailed); });
        return;
    }
    const QJsonObject params{{QStringLiteral("groupid"), m_groupId},
                             {gf::kId, QJsonValue::fromVariant(m_currentOperateFile.value(gf::kId))},
                             {gf::kParent, QJsonValue::fromVariant(m_currentOperateFile.value(gf::kParent))},
                             {gf::kName, name},
                             {QStringLiteral("updater"), GKClientState::shareInstance().userID()}};
    // Kept for the reply, as with a delete: the current entry may be another one by then.
    const QVariantMap operated = m_currentOperateFile;
    post(gf::kUpdatePath, params, [this, operated, name](const QJsonObject& reply) {
        if (!GKGroupHttp::accepted(reply))
            return hud(reply.value(gf::kMessage).toString());
        m_currentOperateFile = operated;
        replaceOperated(gf::kName, name);
    });
}

// The window flag makes this a window of its own even with a parent. The content's window() is
// then this widget, so the title set in setGroupEntity appears here.
VLGroupFileWindowC::VLGroupFileWindowC(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("VLGroupFileWindowC"));
    resize(760, 560);
    m_content = new VLGroupFileVC(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content);
}

void VLGroupFileWindowC::closeDirectly()
{
    // Must be set before close(), which runs closeEvent at once and would otherwise ask again.
    m_closing = true;
    close();
}

// Closes straight away when the group has no tasks or the user has agreed. Otherwise the event is
// refused now, because the sheet answers later, and its first button closes the window through
// closeDirectly. The tasks belong to the shared manager, and nothing here ends them.
void VLGroupFileWindowC::closeEvent(QCloseEvent* event)
{
    if (m_closing || VLFileResumeManager::sharedManager().taskCountBId(m_content->groupId()) == 0) {
        QWidget::closeEvent(event);
        return;
    }
    event->ignore();
    QPointer<VLGroupFileWindowC> self(this);
    Alerts::instance().showSheet(groupfiletexts::kTip, groupfiletexts::kTasksGoOn, {groupfiletexts::kOk}, this,
                                 [self](int response) {
                                     if (self && response == Alerts::kFirstButton)
                                         self->closeDirectly();
                                 });
}

} // namespace velune
