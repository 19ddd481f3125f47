/*
 * Shows a group's transfers as a popup list whose rows update themselves from notifications. The
 * list turns history entries into shared record maps and hands each map to one row, so what a row
 * writes into its record is still there when the list is rebuilt. Progress changes only the row's
 * own widgets, while a state change is written to the record and then announced, which makes the
 * list rebuild its rows. Notifications are matched to rows by address and, where one is given, by
 * id. Delete and show requests go to the shared transfer manager and its history.
 */
#include "groupfiles/VLDownGroupFileVC.h"

#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/util/UtilToolsFiles.h"
#include "files/FileDesktop.h"
#include "groupfiles/GroupFileTexts.h"
#include "groupfiles/VLFileResumeManager.h"
#include "ui/Alerts.h"
#include "ui/PeerText.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace velune {

namespace gf = groupfiletexts;

namespace {
constexpr int kRowHeight = 72;

// The stored percent is a fraction from 0 to 1, not a value up to 100: 0.25 of a 4000000 byte file
// gives 1000000 bytes done. A record without progress yet counts as 0. The total comes from the
// size text that setContentDic stored, so that must have run first.
QString transferredText(const QVariantMap& record)
{
    const double percent = record.value(gf::kPercent).toDouble();
    const qint64 done = qint64(percent * double(record.value(gf::kSize).toLongLong()));
    return QStringLiteral("%1/%2").arg(UtilTools::vlByteCountFormatter(done), record.value(gf::kSizeStr).toString());
}

// An info map without an id matches on the address alone. Upload progress is posted that way,
// while download progress carries the record's id.
bool sameId(const QVariantMap& info, const QVariantMap& record)
{
    return !info.contains(gf::kId) || info.value(gf::kId).toLongLong() == record.value(gf::kId).toLongLong();
}
} // namespace

VLDownGroupFileCellView::VLDownGroupFileCellView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLDownGroupFileCellView"));
    setFixedHeight(kRowHeight);
    m_iconImg = new QLabel(this);
    m_iconImg->setFixedSize(36, 36);
    m_stateImg = new QLabel(this);
    m_stateImg->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(14, 14));
    m_titleTF = new QLabel(this);
    m_titleTF->setObjectName(QStringLiteral("titleTF"));
    m_stateTF = new QLabel(this);
    m_stateTF->setObjectName(QStringLiteral("stateTF"));
    m_stateTF->setStyleSheet(QStringLiteral("color: #888888;"));
    m_sizeTF = new QLabel(this);
    m_sizeTF->setObjectName(QStringLiteral("sizeTF"));
    m_sizeTF->setStyleSheet(QStringLiteral("color: #888888;"));
    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    // The fraction is scaled by 1000 to fit this range, so 0.25 becomes 250 and the bar moves in
    // steps of a tenth of a percent.
    m_progressIndicator->setRange(0, 1000);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setFixedHeight(4);
    m_deleteBtn = new QPushButton(this);
    m_deleteBtn->setObjectName(QStringLiteral("deleteBtn"));
    m_deleteBtn->setIcon(QIcon(QStringLiteral(":/images/btnIconDeleteNormal16.png")));
    m_deleteBtn->setFlat(true);
    m_deleteBtn->setToolTip(gf::kDelete);
    m_showBtn = new QPushButton(this);
    m_showBtn->setObjectName(QStringLiteral("showBtn"));
    m_showBtn->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
    m_showBtn->setFlat(true);
    connect(m_deleteBtn, &QPushButton::clicked, this, [this] { clickDeleteBtn(); });
    connect(m_showBtn, &QPushButton::clicked, this, [this] { clickShowBtn(); });

    auto* stateRow = new QHBoxLayout;
    stateRow->setSpacing(6);
    stateRow->addWidget(m_stateImg);
    stateRow->addWidget(m_stateTF);
    stateRow->addStretch();
    stateRow->addWidget(m_sizeTF);
    auto* text = new QVBoxLayout;
    text->setSpacing(4);
    text->addWidget(m_titleTF);
    text->addLayout(stateRow);
    text->addWidget(m_progressIndicator);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 8, 12, 8);
    row->addWidget(m_iconImg);
    row->addLayout(text, 1);
    row->addWidget(m_showBtn);
    row->addWidget(m_deleteBtn);

    // Both callbacks capture this, so the destructor has to remove the observer before the row is
    // gone.
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, gf::kCellProgress, [this](const Notification& n) { updateManagerCellProgress(n.userInfo); });
    center.addObserver(this, gf::kCellChanged, [this](const Notification& n) { updateManagerCell(n.userInfo); });
}

VLDownGroupFileCellView::~VLDownGroupFileCellView() { NotificationCenter::defaultCenter().removeObserver(this); }

std::optional<QString> VLDownGroupFileCellView::stateText(const QString& s)
{
    static const QHash<QString, QString> texts = {
        {gf::state::waitUpload, gf::kWaitUploadText}, {gf::state::waitDown, gf::kWaitDownText},
        {gf::state::downing, gf::kDowningText},       {gf::state::uploading, gf::kUploadingText},
        {gf::state::downed, gf::kDownedText},         {gf::state::uploaded, gf::kUploadedText},
        {gf::state::downFail, gf::kDownFailText},     {gf::state::uploadFail, gf::kUploadFailText},
        {gf::state::cancelDown, gf::kCancelDownText}, {gf::state::cancelUpload, gf::kCancelUploadText},
        {gf::state::deleted, gf::kDeletedText},       {gf::state::downInvalid, gf::kInvalidText}};
    const auto it = texts.constFind(s);
    if (it == texts.constEnd())
        return std::nullopt;
    return *it;
}

// Unfinished, failed, cancelled and deleted entries can be removed from here; a finished one
// offers the show button instead. A state without a text gets no delete button either.
bool VLDownGroupFileCellView::showsDelete(const QString& s)
{
    return s != gf::state::downed && s != gf::state::uploaded && stateText(s).has_value();
}

void VLDownGroupFileCellView::setContentDic(const GroupFileRecordPtr& record)
{
    // The pointer is shared with the list, not copied, so every insert through it also changes the
    // list's record. A null record leaves the row's widgets as they were, and the handlers below
    // return early on it.
    m_record = record;
    if (!record)
        return;
    // Stored in the record because both the plain size display and the transferred text read it
    // from there.
    record->insert(gf::kSizeStr, UtilTools::vlByteCountFormatter(record->value(gf::kSize).toLongLong()));
    const QString name = record->value(gf::kName).toString();
    // The middle is cut out so that the start of the name and its extension stay readable; the
    // tooltip keeps the full name.
    peertext::setLabel(m_titleTF, fontMetrics().elidedText(name, Qt::ElideMiddle, 220));
    peertext::setToolTip(m_titleTF, name);
    m_sizeTF->setText(record->value(gf::kSizeStr).toString());
    m_iconImg->setPixmap(style()->standardIcon(QStyle::SP_FileIcon).pixmap(32, 32));
    m_iconImg->setToolTip(UtilTools::getImageNameWithFileName(name));
    handleCellContent();
}

void VLDownGroupFileCellView::handleCellContent()
{
    const QString s = m_record->value(gf::kCurrentState).toString();
    if (const auto text = stateText(s))
        m_stateTF->setText(*text);
    const bool finished = s == gf::state::downed || s == gf::state::uploaded;
    m_stateImg->setVisible(finished);
    m_showBtn->setVisible(finished);
    // Only a running transfer shows the bar and the done/total text. Any other state goes back to
    // the plain size, so no old progress figure is left behind.
    if (s == gf::state::uploading || s == gf::state::downing) {
        m_sizeTF->setText(transferredText(*m_record));
        m_progressIndicator->setValue(int(m_record->value(gf::kPercent).toDouble() * 1000));
        m_progressIndicator->show();
    } else {
        m_progressIndicator->hide();
        m_sizeTF->setText(m_record->value(gf::kSizeStr).toString());
    }
    m_deleteBtn->setVisible(showsDelete(s));
}

void VLDownGroupFileCellView::updateManagerCellProgress(const QVariantMap& info)
{
    if (!m_record || info.value(gf::kKey).toString() != m_record->value(gf::kUrl).toString() || !sameId(info, *m_record))
        return;
    // Deferred, so a rebuild of the list may delete this row before the block runs. The guarded
    // pointer turns null in that case and the update is dropped.
    MainQueue::async([this, alive = QPointer<VLDownGroupFileCellView>(this), info] {
        if (!alive || !m_record)
            return;
        m_record->insert(gf::kPercent, info.value(gf::kPercent).toDouble());
        m_sizeTF->setText(transferredText(*m_record));
        m_progressIndicator->setValue(int(info.value(gf::kPercent).toDouble() * 1000));
        m_progressIndicator->show();
    });
}

void VLDownGroupFileCellView::updateManagerCell(const QVariantMap& info)
{
    if (!m_record)
        return;
    // A finished upload swaps its local id for the stored address, and this row still knows only
    // the local id. The old address is therefore compared when it is given, and an empty one
    // matches no row.
    if (info.contains(gf::kOldUrl)) {
        const QString oldUrl = info.value(gf::kOldUrl).toString();
        if (oldUrl.isEmpty() || oldUrl != m_record->value(gf::kUrl).toString())
            return;
    } else if (info.value(gf::kUrl).toString() != m_record->value(gf::kUrl).toString() || !sameId(info, *m_record)) {
        return;
    }
    const QString s = info.value(gf::kCurrentState).toString();
    // From here on the record is found under its new address. Other states leave the address
    // untouched.
    if (s == gf::state::uploaded)
        m_record->insert(gf::kUrl, info.value(gf::kUrl));
    m_record->insert(gf::kCurrentState, s);
    // The row does not redraw itself: the list rebuilds its rows from the shared records, which
    // already hold the new state.
    NotificationCenter::defaultCenter().post(gf::kListReload, nullptr, {{gf::kGroupId, m_record->value(gf::kGroupId)}});
}

void VLDownGroupFileCellView::clickDeleteBtn()
{
    if (!m_record)
        return;
    // Hidden at once so that a second click cannot repeat the request while the first is being
    // carried out.
    m_deleteBtn->hide();
    auto& manager = VLFileResumeManager::sharedManager();
    const QString url = m_record->value(gf::kUrl).toString();
    // A queued transfer, upload or download, has to be cancelled through the manager, which then
    // updates its record. Only an entry without a task is taken out of the history directly.
    if (manager.isInDownQueue(url))
        manager.removeDownFileWithFileid(url);
    else
        manager.history().remove(*m_record);
}

void VLDownGroupFileCellView::clickShowBtn()
{
    if (!m_record || m_record->value(gf::kUrl).toString().isEmpty())
        return;
    auto& manager = VLFileResumeManager::sharedManager();
    const QString path = manager.history().downloadedPath(m_record->value(gf::kUrl).toString());
    // The history may still name a file that the user has since moved or deleted, so the disk is
    // asked before revealing it.
    if (!path.isEmpty() && QFileInfo::exists(path)) {
        FileDesktop::revealFile(path);
        return;
    }
    Alerts::instance().showAlert(gf::kTip, gf::kFileGone, gf::kConfirm);
    // The missing file is remembered in the saved record, so the entry does not come back as
    // downloaded. The buttons are switched by hand because no list rebuild is requested here.
    m_record->insert(gf::kCurrentState, gf::state::deleted);
    m_record->insert(gf::kSavePath, QString());
    manager.history().save(*m_record);
    m_deleteBtn->show();
    m_showBtn->hide();
    NotificationCenter::defaultCenter().post(gf::kDownFail, nullptr, {{gf::kUrl, m_record->value(gf::kUrl)}});
}

// The popup window type makes Qt close it when the user clicks outside.
VLDownGroupFileVC::VLDownGroupFileVC(QWidget* parent) : QWidget(parent, Qt::Popup)
{
    setObjectName(QStringLiteral("VLDownGroupFileVC"));
    setFixedSize(380, 420);
    setStyleSheet(QStringLiteral("VLDownGroupFileVC { background-color: white; border: 1px solid #e1e1e1; }"));
    m_tableView = new QListWidget(this);
    m_tableView->setObjectName(QStringLiteral("tableView"));
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setSelectionMode(QAbstractItemView::NoSelection);
    m_noDataTF = new QLabel(gf::kNoTransfers, this);
    m_noDataTF->setObjectName(QStringLiteral("noDataTF"));
    m_noDataTF->setAlignment(Qt::AlignCenter);
    m_noDataTF->setStyleSheet(QStringLiteral("color: #b2b2b2;"));
    auto* deleteAll = new QPushButton(gf::kDeleteAll, this);
    deleteAll->setObjectName(QStringLiteral("deleteAllBtn"));
    deleteAll->setFlat(true);
    connect(deleteAll, &QPushButton::clicked, this, [this] { clickDeleteAll(); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 8);
    layout->addWidget(m_tableView, 1);
    layout->addWidget(m_noDataTF, 1);
    layout->addWidget(deleteAll, 0, Qt::AlignRight);

    auto& center = NotificationCenter::defaultCenter();
    // Both events mean that the stored history itself changed, so the records are read again.
    // Events for other groups are ignored.
    for (const QString& name : {gf::kDeleteItem, GroupFileHistory::kHistoryRead})
        center.addObserver(this, name, [this](const Notification& n) {
            if (n.userInfo.value(gf::kGroupId).toString() == m_groupId)
                setDataArray(VLFileResumeManager::sharedManager().history().current(m_groupId));
        });
    // Here only the rows are rebuilt, from the records already held. The rebuild is deferred
    // because the post comes from inside a row's handler and the rebuild discards that row.
    center.addObserver(this, gf::kListReload, [this](const Notification& n) {
        if (n.userInfo.value(gf::kGroupId).toString() == m_groupId)
            MainQueue::async([alive = QPointer<VLDownGroupFileVC>(this)] {
                if (alive)
                    alive->reloadData();
            });
    });
    // Starting with an empty list shows the no-data label until records arrive.
    setDataArray({});
}

VLDownGroupFileVC::~VLDownGroupFileVC() { NotificationCenter::defaultCenter().removeObserver(this); }

// Each entry is copied into a map of its own, so rows write to these copies and not to the list
// that was passed in.
void VLDownGroupFileVC::setDataArray(const QVariantList& records)
{
    m_dataArray.clear();
    for (const QVariant& r : records)
        m_dataArray << std::make_shared<QVariantMap>(r.toMap());
    reloadData();
}

void VLDownGroupFileVC::reloadData()
{
    m_tableView->clear();
    for (const GroupFileRecordPtr& record : m_dataArray) {
        auto* item = new QListWidgetItem(m_tableView);
        // An item is not sized by the widget placed on it, so the row height has to be given here;
        // it matches the cell's fixed height.
        item->setSizeHint(QSize(0, kRowHeight));
        auto* cell = new VLDownGroupFileCellView;
        cell->setContentDic(record);
        m_tableView->setItemWidget(item, cell);
    }
    m_noDataTF->setVisible(m_dataArray.isEmpty());
    m_tableView->setVisible(!m_dataArray.isEmpty());
}

// Returned in list order. The pointers are good only until the next reloadData(), which replaces
// every row.
QList<VLDownGroupFileCellView*> VLDownGroupFileVC::rows() const
{
    QList<VLDownGroupFileCellView*> out;
    for (int i = 0; i < m_tableView->count(); ++i)
        if (auto* cell = qobject_cast<VLDownGroupFileCellView*>(m_tableView->itemWidget(m_tableView->item(i))))
            out << cell;
    return out;
}

void VLDownGroupFileVC::startNewDownload(const QVariantMap& record)
{
    VLFileResumeManager::sharedManager().addDownloadByDic(record);
}

void VLDownGroupFileVC::clickDeleteAll()
{
    VLFileResumeManager::sharedManager().history().removeAll(m_groupId);
}

} // namespace velune
