/*
 * Shows a group's notices in a paged table and sends the changes made to them: publish, pin and
 * delete. setGroupEntity() starts the flow: the manager data is loaded first, then page 1, and an
 * accepted page goes into the notice list before reloadTable() rebuilds the rows from its records.
 * Server replies come later, so their callbacks hold a weak pointer to m_alive and the loading
 * ones also compare the list's generation, which drops replies that arrive after the window has
 * gone or the list has moved on. Rows and callbacks share the list's records.
 */
#include "groups/notices/VLGroupNoticeVC.h"

#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/util/StringAddition.h"
#include "db/MTDatabaseUtil.h"
#include "files/NoticeAttachmentTransfers.h"
#include "groups/GKGroupHttp.h"
#include "groups/GKGroupVCModule.h"
#include "groups/GroupChangeActions.h"
#include "groups/GroupTexts.h"
#include "groups/notices/GroupNoticeWeb.h"
#include "groups/notices/NoticeTexts.h"
#include "groups/notices/VLCreateGroupNoticeVC.h"
#include "groups/notices/VLGroupNoticeCellView.h"
#include "im/GKTimeManager.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "sessions/GKMessageSendManager.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"
#include "sessions/SessionTexts.h"
#include "ui/Alerts.h"
#include "ui/VLTextPopoverManager.h"
#include "web/UserData.h"

#include <QHeaderView>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardItemModel>

#include <cmath>

namespace velune::notices {

namespace nt = noticetexts;
namespace gt = grouptexts;

namespace {

QString ownId() { return GKClientState::shareInstance().userID(); }

QString ownName()
{
    const UserData& user = UserData::instance();
    return user.cRealName.isEmpty() ? user.cMobile : user.cRealName;
}

} // namespace

VLGroupNoticeVC::VLGroupNoticeVC(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLGroupNoticeVC"));
    // Closing hides the window without deleting it, so its list and an unsent draft are still
    // there when it is shown again.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The window is not visible yet, so Qt holds the resize event back until it is shown. By then
    // the table that resizeEvent() uses exists.
    resize(560, 640);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    m_createButton = new QPushButton(nt::kCreate, this);
    m_createButton->setObjectName(QStringLiteral("createBtn"));
    m_createButton->setCursor(Qt::PointingHandCursor);
    m_createButton->setStyleSheet(QStringLiteral("QPushButton { color: white; background: rgb(255, 152, 0); border: none; "
                                                 "border-radius: 5px; padding: 0 16px; }"));
    m_createButton->setGeometry(16, 12, 110, 30);
    connect(m_createButton, &QPushButton::clicked, this, [this] { openComposer(); });

    m_table = new DMRefreshTableView(this);
    m_table->setObjectName(QStringLiteral("noticeTable"));
    m_table->setRefreshDelegate(this);
    m_model = new QStandardItemModel(0, 1, this);
    m_table->setModel(m_model);
    m_table->horizontalHeader()->hide();
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->verticalHeader()->hide();
    // Row heights come from reloadTable(); this mode keeps the user and the contents from changing
    // them.
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_table->setShowGrid(false);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);

    m_noData = new QLabel(nt::kNoData, this);
    m_noData->setObjectName(QStringLiteral("noDataLab"));
    m_noData->setAlignment(Qt::AlignCenter);
    m_noData->setStyleSheet(QStringLiteral("color: #999999;"));
    m_noData->hide();
    // Has to come after the table and the label are created, because it sets their geometry.
    setManager(false);
}

VLGroupNoticeVC::~VLGroupNoticeVC() { *m_alive = false; }

void VLGroupNoticeVC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int top = kButtonBand + m_tableTop;
    m_table->setGeometry(0, top, width(), height() - top);
    m_noData->setGeometry(0, top, width(), height() - top);
    // Row heights follow the width.
    reloadTable();
}

void VLGroupNoticeVC::setManager(bool manager)
{
    // Rows already built keep their buttons as they are; the new value reaches them at the next
    // reloadTable().
    m_manager = manager;
    m_createButton->setVisible(manager);
    // An offset to the button band: 0 puts the table below the create button, and -kButtonBand
    // cancels the band so the table starts at the top when that button is hidden.
    m_tableTop = manager ? 0 : -kButtonBand;
    const int top = kButtonBand + m_tableTop;
    m_table->setGeometry(0, top, width(), height() - top);
    m_noData->setGeometry(0, top, width(), height() - top);
}

void VLGroupNoticeVC::showText(const QString& text) { VLTextPopoverManager::instance().showHudWithText(text, this); }

void VLGroupNoticeVC::setGroupEntity(const MTGroupEntityPtr& group)
{
    if (!group)
        return;
    // Manager rights are withdrawn until the group's data has loaded, so the create button does
    // not carry over from the previous group.
    setManager(false);
    // When setGroupId() returns false, the rows, the title and the draft stay as they are.
    // loadGroupManager() below still runs, so setting the same group again also fetches the role
    // and page 1 anew.
    if (m_list.setGroupId(gt::kGroupSessionPrefix + group->ID())) {
        m_group = group;
        setWindowTitle(nt::kWindowTitle.arg(GKGroupVCModule::groupNameByGroup(group)));
        m_noData->hide();
        reloadTable();
        // A titled draft belongs to the previous group; a text alone stays.
        if (m_composer && !m_composer->titleTF()->text().isEmpty())
            m_composer->clearDraft();
    }
    loadGroupManager();
}

void VLGroupNoticeVC::loadGroupManager()
{
    if (groupId().isEmpty() || !m_group)
        return;
    // Kept so the reply can be matched with the list that asked for it; if the generation differs
    // by then, the reply is dropped.
    const quint64 generation = m_list.generation();
    // Expires when the window releases m_alive. The callback captures this as a plain pointer, so
    // the test has to come before any member is read.
    std::weak_ptr<bool> alive = m_alive;
    GKGroupHttp::loadGroupManagerByGroup(m_group, [this, alive, generation](const QJsonObject&) {
        if (alive.expired() || generation != m_list.generation())
            return;
        setManager(m_group->selfIsManager());
        // The restart comes before the query because loadNoticeQuery() notes the generation that
        // its reply has to match. The role is set earlier still, so the rows built from page 1 get
        // the right buttons.
        m_list.restart();
        loadNoticeQuery(1);
    });
}

void VLGroupNoticeVC::loadNoticeQuery(int page)
{
    if (groupId().isEmpty())
        return;
    const quint64 generation = m_list.generation();
    std::weak_ptr<bool> alive = m_alive;
    GroupNoticeWeb::queryByPage(groupId(), page, [this, alive, generation, page](const std::optional<QJsonObject>& reply) {
        if (alive.expired() || generation != m_list.generation())
            return;
        // Called ahead of the error checks, so a failed page also ends the table's loading state.
        m_table->finishedLoading();
        if (!reply) {
            // The list learns which page failed, and the rows already shown stay.
            m_list.pageFailed(page);
            return showText(nt::kNetworkFailed);
        }
        if (!GroupNoticeWeb::accepted(*reply)) {
            m_list.pageFailed(page);
            return showText(GroupNoticeWeb::message(*reply));
        }
        const auto outcome = m_list.applyPage(page, reply->value(QStringLiteral("data")).toArray());
        m_noData->setVisible(outcome.empty);
        if (outcome.noticeMissing)
            showText(nt::kNoticeDeleted);
        // The model must hold the new rows before scrollTo() can be given the index of the opened
        // one.
        reloadTable();
        if (outcome.openedRow >= 0)
            m_table->scrollTo(m_model->index(outcome.openedRow, 0), QAbstractItemView::PositionAtTop);
        // The following page can be requested straight from this reply. The chain ends when
        // loadNext is false or nextPage() has nothing to return.
        if (outcome.loadNext)
            if (const auto next = m_list.nextPage())
                loadNoticeQuery(*next);
    });
}

void VLGroupNoticeVC::refreshViewDidLoading(DMRefreshTableView* table)
{
    // When a page is requested, its reply ends the loading state. With no page left no reply will
    // come, so it is ended here.
    if (const auto page = m_list.nextPage()) {
        loadNoticeQuery(*page);
        return;
    }
    if (table)
        table->finishedLoading();
}

double VLGroupNoticeVC::rowHeightAt(int row) const { return m_table->verticalHeader()->sectionSize(row); }

VLGroupNoticeCellView* VLGroupNoticeVC::cellAt(int row) const
{
    // Null for a row outside the model or without a widget.
    return qobject_cast<VLGroupNoticeCellView*>(m_table->indexWidget(m_model->index(row, 0)));
}

void VLGroupNoticeVC::reloadTable()
{
    const QList<NoticeRecordPtr>& records = m_list.records();
    // Going through 0 removes the old rows with their widgets, so the rows are built anew and not
    // updated. What has to survive a reload, such as the fold state, lives in the record.
    m_model->setRowCount(0);
    m_model->setRowCount(int(records.size()));
    // The lower bound keeps the measuring width positive when the viewport is narrower than the
    // inset.
    const double textWidth = qMax(10.0, double(m_table->viewport()->width()) - kWidthInset);
    std::weak_ptr<bool> alive = m_alive;
    // A row's own button reloads the list: the rows go once that click has returned.
    const auto later = [this, alive] {
        QMetaObject::invokeMethod(
            this, [this, alive] { if (!alive.expired()) reloadTable(); }, Qt::QueuedConnection);
    };
    for (int row = 0; row < records.size(); ++row) {
        const NoticeRecordPtr& record = records.at(row);
        // Uses the font of the row's text label, as the row lays itself out by the same
        // measurement. Rounding up keeps a fraction of a pixel from cutting the last line.
        const double textHeight =
            std::ceil(StringAddition::heightForWidth(record->content, textWidth, VLGroupNoticeCellView::contentFont()));
        const double height = rowHeight(*record, textHeight);
        auto* cell = new VLGroupNoticeCellView;
        cell->setManagerButtonsShown(m_manager);
        cell->setContentDic(record);
        // The callbacks hold the record and not the row number, so they act on the notice they
        // were made for even if its position has changed.
        cell->setEditBlock([this, record] { editNotice(record); });
        cell->setDeleteBlock([this, record] { deleteNotice(record); });
        cell->setTopBlock([this, record] { loadUpdateNoticeTop(record); });
        cell->setOpenBlock(later);
        cell->setTopOpenBlock(later);
        cell->setDownloader([](const QString& url, const QString& name) {
            NoticeAttachmentTransfers::instance().downloadSingleFileByUrl(url, name);
        });
        // The table owns the cell from here on, so it is not deleted by hand. setContentDic() laid
        // the cell out at its initial size; once the table gives it the real one, its
        // resizeEvent() lays it out again.
        m_table->setIndexWidget(m_model->index(row, 0), cell);
        m_table->verticalHeader()->resizeSection(row, int(height));
    }
}

VLCreateGroupNoticeVC* VLGroupNoticeVC::composer()
{
    if (!m_composer) {
        m_composer = new VLCreateGroupNoticeVC(this);
        QPointer<VLCreateGroupNoticeVC> sheet = m_composer;
        // The sheet hides at once, without waiting for the server. After a failure the text is
        // still in the hidden sheet, because loadUpdateNotice() clears the draft just on an
        // accepted reply.
        m_composer->setCreateBlock([this, sheet] {
            loadUpdateNotice();
            if (sheet)
                sheet->hide();
        });
    }
    return m_composer;
}

void VLGroupNoticeVC::presentComposer()
{
    VLCreateGroupNoticeVC* sheet = composer();
    sheet->show();
    sheet->raise();
    sheet->activateWindow();
}

void VLGroupNoticeVC::openComposer()
{
    // A draft of a new notice is kept; anything else starts afresh.
    if (!(m_composer && m_composer->isCreate() && m_composer->hasDraft())) {
        if (m_composer)
            m_composer->deleteLater();
        m_composer = nullptr;
    }
    // composer() returns the kept draft's sheet, or builds a new one if m_composer was cleared
    // above. A sheet used for editing fails the isCreate() test, so its text does not turn up in a
    // new notice.
    composer()->setIsCreate(true);
    presentComposer();
}

void VLGroupNoticeVC::editNotice(const NoticeRecordPtr& record)
{
    if (!record)
        return;
    VLCreateGroupNoticeVC* sheet = composer();
    // Marks the sheet as an edit, which makes the next openComposer() replace it.
    sheet->setIsCreate(false);
    sheet->fill(record->title, record->content, record->list);
    presentComposer();
}

void VLGroupNoticeVC::loadUpdateNotice()
{
    if (groupId().isEmpty() || !m_composer)
        return;
    // Everything is copied before the request. When the reply comes, the sheet may hold other text
    // or the window may show another group, and the announcement has to carry what was published.
    const QString group = groupId();
    const QString title = m_composer->titleTF()->text();
    const QString text = m_composer->contentTV()->toPlainText();
    const NoticeAttachments attachments = m_composer->dataArray();
    const quint64 generation = m_list.generation();
    std::weak_ptr<bool> alive = m_alive;
    GroupNoticeWeb::update(updateParams(group, ownId(), title, text, attachments),
                           [this, alive, generation, group, title, text, attachments](const std::optional<QJsonObject>& reply) {
                               if (alive.expired())
                                   return;
                               if (!reply)
                                   return showText(nt::kNetworkFailed);
                               if (!GroupNoticeWeb::accepted(*reply))
                                   return showText(GroupNoticeWeb::message(*reply));
                               showText(nt::kPublished);
                               // Sent before the generation test: the notice was published in the
                               // remembered group, and its message belongs there even if the
                               // window shows another group by now.
                               startSendNoticeMessage(group, title, text, attachments, reply->value(QStringLiteral("data")));
                               // Past this point the reply touches what the window shows. After a
                               // switch the list and the draft may belong to another group, so
                               // both are left alone.
                               if (generation != m_list.generation())
                                   return;
                               m_list.restart();
                               loadNoticeQuery(1);
                               if (m_composer)
                                   m_composer->clearDraft();
                           });
}

void VLGroupNoticeVC::loadUpdateNoticeTop(const NoticeRecordPtr& record)
{
    if (groupId().isEmpty() || !record)
        return;
    // Decided before the request, so the reply is applied as the change that was asked for. An
    // isTop of 0 asks to pin, any other value to unpin.
    const bool pin = record->isTop == 0;
    std::weak_ptr<bool> alive = m_alive;
    GroupNoticeWeb::updateTop(groupId(), ownId(), pin, record->id, [this, alive, record, pin](const std::optional<QJsonObject>& reply) {
        if (alive.expired())
            return;
        if (!reply)
            return showText(nt::kNetworkFailed);
        if (!GroupNoticeWeb::accepted(*reply))
            return showText(GroupNoticeWeb::message(*reply));
        showText(pin ? nt::kPinned : nt::kUnpinned);
        // The record is updated before commandDictionary() is called, so the message is built from
        // the new pin state. The reload below reads the same record.
        GroupNoticeList::applyPin(*record, pin, reply->value(QStringLiteral("message")));
        GKMessageSendManager::instance().p_sendNoticeExtendMessageByDic(record->commandDictionary());
        // The order stays; the server's shows with the next page.
        reloadTable();
    });
}

void VLGroupNoticeVC::deleteNotice(const NoticeRecordPtr& record)
{
    if (!record)
        return;
    std::weak_ptr<bool> alive = m_alive;
    Alerts::instance().showAlert(nt::kDeleteTitle, nt::kDeleteQuestion.arg(record->title),
                                 QStringList{nt::kDeleteButton, nt::kCancelButton}, [this, alive, record](int response) {
                                     // The question can stay open for a while, so the window and
                                     // the group are tested when it is answered. Any answer but
                                     // the first button, delete, leaves the notice alone.
                                     if (alive.expired() || response != Alerts::kFirstButton || groupId().isEmpty())
                                         return;
                                     GroupNoticeWeb::remove(groupId(), ownId(), record->id, [this, alive, record](const std::optional<QJsonObject>& reply) {
                                         if (alive.expired())
                                             return;
                                         if (!reply)
                                             return showText(nt::kNetworkFailed);
                                         if (!GroupNoticeWeb::accepted(*reply))
                                             return showText(GroupNoticeWeb::message(*reply));
                                         // The list changes just after the server has accepted. If
                                         // applyDelete() returns false, the reply ends here
                                         // without a redraw, a text or a message.
                                         if (!m_list.applyDelete(record))
                                             return;
                                         reloadTable();
                                         showText(nt::kDeleted);
                                         GKMessageSendManager::instance().p_sendNoticeExtendMessageByDic(record->commandDictionary());
                                     });
                                 });
}

void VLGroupNoticeVC::startSendNoticeMessage(const QString& group, const QString& title, const QString& text,
                                             const NoticeAttachments& list, const QJsonValue& id)
{
    // Read once, so the announcement and the message around it carry the same time; the message
    // gets it with the fraction cut off.
    const double now = GKTimeManager::instance().getcheckTimeWithServiceTime();
    Announcement a;
    a.groupId = group;
    a.ownId = ownId();
    a.ownName = ownName();
    a.title = title;
    a.text = text;
    a.attachments = list;
    a.noticeId = id;
    a.createTime = now;
    // The announcement travels as compact JSON in the message's text.
    const QString json = QString::fromUtf8(QJsonDocument(announcementContent(a)).toJson(QJsonDocument::Compact));
    const MTSessionEntityPtr session = MTSessionModule::shareInstance().getSessionBySessionID(group);
    // Without a session no message goes out, although the notice itself is already published.
    if (!session)
        return;
    auto message = MTMessageEntity::initWithServerMessageIDType(0, 17, MsgContentGroupNotice, quint64(now), group, ownId(),
                                                               group, json, 0);
    GKMessageSendManager::instance().p_sendText(
        message, session,
        [session, group](const MTMessageEntityPtr& sent) {
            // The sent line is recorded first, then the two notifications go out. Session and
            // group are captured by value, since this method can have returned by the time the
            // callback runs.
            GroupChangeActions::recordSentLine(sent, session);
            auto& center = NotificationCenter::defaultCenter();
            center.post(sessiontexts::kReceiveMessageNotification, nullptr, {{gt::kObjectKey, QVariant::fromValue(sent)}});
            center.post(gt::kRecentContactsReload, nullptr, {{gt::kObjectKey, group}});
        },
        [](const MTMessageEntityPtr&, const MessageSendError&) {});
}

} // namespace velune::notices
