/*
 * Shows a running meeting: a line with the head count, a grid of tiles for the online members, a
 * list of online and offline members, and a bar of five buttons. The meeting's state lives in the
 * model held by TRTCApp; methods fetch it anew through meeting() and do little or nothing when
 * there is none. The refresh methods copy the model into pools of tiles and rows that grow but do
 * not shrink. Button clicks change the model or call the app, then set the button's title and
 * picture, while an event filter swaps pictures on hover. Answers that arrive later hold a
 * QPointer to the widget, as it may be gone by then.
 */
#include "meetings/VLConferenceMainController.h"

#include "core/Clock.h"
#include "core/MainQueue.h"
#include "groups/picker/GKAddChatGroupWindowController.h"
#include "groups/picker/MemberPicker.h"
#include "meetings/MeetingImages.h"
#include "meetings/TRTCApp.h"
#include "meetings/VLConferenceListCell.h"
#include "meetings/VLConferenceMainItem.h"
#include "model/MTGroupEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "ui/Alerts.h"
#include "ui/VLTextPopoverManager.h"
#include "ui/PeerText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSet>
#include <QToolButton>
#include <QVBoxLayout>

namespace velune {

namespace {

const QString kTitleStyle = QStringLiteral("QToolButton { color: rgb(204, 204, 204); background: transparent; border: none;"
                                           " font-size: 12px; }");

// Null when the app object does not exist or holds no meeting, so callers test the result. They
// fetch it at each call rather than store it, because the meeting can end between two clicks.
RTCMeettingModelPtr meeting() { return TRTCApp::hasInstance() ? TRTCApp::shareInstance().meettingModel() : nullptr; }

QString ownUid() { return RTCMeettingModel::ownKitUserId(); }

} // namespace

// Returns a reference to the stored function, so a platform layer can assign its own check. The
// function receives a callback and may answer later; the default grants at once.
std::function<void(std::function<void(bool)>)>& VLConferenceMainController::microphonePermission()
{
    static std::function<void(std::function<void(bool)>)> ask = [](std::function<void(bool)> done) { done(true); };
    return ask;
}

// Replaceable in the same way, but this check answers directly. clickScreedShare() treats an
// emptied function as permission given.
std::function<bool()>& VLConferenceMainController::screenRecordingPermission()
{
    static std::function<bool()> check = [] { return true; };
    return check;
}

VLConferenceMainController::VLConferenceMainController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLConferenceMainController"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#VLConferenceMainController { background-color: rgb(45, 45, 45); }"
                                 " #topBgView, #bottomBgView, #tableView, #tableRows { background-color: rgb(61, 61, 61); }"
                                 " #collectionView, #grid { background-color: rgb(45, 45, 45); }"
                                 " QScrollArea { border: none; }"));

    m_topBgView = new QWidget(this);
    m_topBgView->setObjectName(QStringLiteral("topBgView"));
    m_topBgView->setAttribute(Qt::WA_StyledBackground);
    m_topBgView->setFixedHeight(30);
    m_usersLab = new QLabel(m_topBgView);
    m_usersLab->setObjectName(QStringLiteral("usersLab"));
    m_usersLab->setStyleSheet(QStringLiteral("color: rgb(204, 204, 204); font-size: 12px;"));
    auto* top = new QHBoxLayout(m_topBgView);
    top->setContentsMargins(16, 0, 16, 0);
    top->addWidget(m_usersLab);

    m_collection = new QScrollArea(this);
    m_collection->setObjectName(QStringLiteral("collectionView"));
    m_collection->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The grid is sized by layoutGrid(), not by the scroll area. The table below does the opposite
    // and lets its rows follow the width of the viewport.
    m_collection->setWidgetResizable(false);
    m_grid = new QWidget;
    m_grid->setObjectName(QStringLiteral("grid"));
    m_grid->setAttribute(Qt::WA_StyledBackground);
    m_collection->setWidget(m_grid);

    m_table = new QScrollArea(this);
    m_table->setObjectName(QStringLiteral("tableView"));
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setWidgetResizable(true);
    m_table->setFixedWidth(220);
    m_rows = new QWidget;
    m_rows->setObjectName(QStringLiteral("tableRows"));
    m_rows->setAttribute(Qt::WA_StyledBackground);
    m_rowsLayout = new QVBoxLayout(m_rows);
    m_rowsLayout->setContentsMargins(0, 0, 0, 0);
    m_rowsLayout->setSpacing(1);
    // The stretch stays the last entry of the layout and pushes the rows to the top; reloadTable()
    // inserts new rows before it.
    m_rowsLayout->addStretch(1);
    m_table->setWidget(m_rows);

    m_bottomBgView = new QWidget(this);
    m_bottomBgView->setObjectName(QStringLiteral("bottomBgView"));
    m_bottomBgView->setAttribute(Qt::WA_StyledBackground);
    m_bottomBgView->setFixedHeight(76);
    auto* bottom = new QHBoxLayout(m_bottomBgView);
    bottom->setContentsMargins(20, 6, 20, 6);
    bottom->setSpacing(24);
    // Together with the stretch added after the last button this keeps the buttons centred.
    bottom->addStretch(1);
    auto makeButton = [&](const QString& objectName, const QString& title, const QString& image) {
        auto* button = new QToolButton(m_bottomBgView);
        button->setObjectName(objectName);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setIconSize(QSize(40, 40));
        button->setStyleSheet(kTitleStyle);
        button->setCursor(Qt::PointingHandCursor);
        button->setAttribute(Qt::WA_Hover);
        // Enter and leave events of the button arrive in eventFilter(), which changes its picture.
        button->installEventFilter(this);
        setTitle(button, title);
        setImage(button, image);
        bottom->addWidget(button);
        return button;
    };
    // The own user enters with the microphone off, so the button first offers to unmute.
    m_voiceBtn = makeButton(QStringLiteral("voiceBtn"), QStringLiteral("声音"), QStringLiteral("TRTCBtnVoiceNormal"));
    m_muteBtn = makeButton(QStringLiteral("muteBtn"), QStringLiteral("取消静音"), QStringLiteral("TRTCBtnNotMuteHover"));
    m_hangUpBtn = makeButton(QStringLiteral("hangUpBtn"), QStringLiteral("挂断"), QStringLiteral("TRTCBtnHangUpNormal"));
    m_screenShareBtn = makeButton(QStringLiteral("screenShareBtn"), QStringLiteral("屏幕分享"), QStringLiteral("TRTCBtnScreenShareNormal"));
    m_addUserBtn = makeButton(QStringLiteral("addUserBtn"), QStringLiteral("加人"), QStringLiteral("TRTCBtnAddUserNormal"));
    bottom->addStretch(1);
    connect(m_voiceBtn, &QToolButton::clicked, this, &VLConferenceMainController::clickVoice);
    connect(m_muteBtn, &QToolButton::clicked, this, &VLConferenceMainController::clickMute);
    connect(m_hangUpBtn, &QToolButton::clicked, this, &VLConferenceMainController::clickHangUp);
    connect(m_screenShareBtn, &QToolButton::clicked, this, &VLConferenceMainController::clickScreedShare);
    connect(m_addUserBtn, &QToolButton::clicked, this, &VLConferenceMainController::clickAddUser);

    auto* middle = new QHBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    middle->addWidget(m_collection, 1);
    middle->addWidget(m_table);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_topBgView);
    layout->addLayout(middle, 1);
    layout->addWidget(m_bottomBgView);

    peertext::setLabel(m_usersLab, usersText());
    // The hint comes a second after construction. By then the widget may have been deleted or
    // hidden, so both are checked before the popover is attached to the button.
    QPointer<VLConferenceMainController> self(this);
    TRTCApp::clock().singleShot(1000, [self] {
        if (self && self->isVisible())
            VLTextPopoverManager::instance().showPopoverWithText(QStringLiteral("麦克风默认关闭，可点击开启"), self->m_muteBtn);
    });
}

VLConferenceMainController::~VLConferenceMainController()
{
    // The picker is opened on the surrounding window rather than on this widget, so it is released
    // here. deleteLater() leaves the deletion to the event loop, in case the picker is still
    // handling an event.
    if (m_picker)
        m_picker->deleteLater();
}

QString VLConferenceMainController::meetingName() const
{
    const auto model = meeting();
    return model ? model->meetingName : QString();
}

QString VLConferenceMainController::usersText() const
{
    // With three distinct members online out of five the text reads "参会人员（3/5）".
    const qsizetype all = TRTCApp::hasInstance() ? TRTCApp::shareInstance().getAllMeetingImid().size() : 0;
    return QStringLiteral("参会人员（%1/%2）").arg(getOnLineUserImid().size()).arg(all);
}

QStringList VLConferenceMainController::getOnLineUserImid() const
{
    // Entries are told apart by uid, but here they are counted by IM id: two online entries with
    // the same IM id give one id, at the place of the first.
    QStringList ids;
    if (const auto model = meeting())
        for (const auto& entry : model->onLineUserArray)
            if (const QString id = entry->imId(); !ids.contains(id))
                ids << id;
    return ids;
}

void VLConferenceMainController::hud(const QString& text)
{
    // The shell's own message display is preferred; the orange popover is the fallback when the
    // app or that function is not there.
    if (TRTCApp::hasInstance() && TRTCApp::shareInstance().shell().hud)
        TRTCApp::shareInstance().shell().hud(text, this, true);
    else
        VLTextPopoverManager::instance().showOrangeHudWithText(text, this);
}

void VLConferenceMainController::setImage(QToolButton* button, const QString& name)
{
    // An icon cannot be asked for its name, so the name is remembered beside it. The map stays
    // right as long as pictures are changed through this method.
    m_images.insert(button, name);
    button->setIcon(meetingimages::icon(name, 40));
}

void VLConferenceMainController::setTitle(QToolButton* button, const QString& title) { button->setText(title); }

// ---- refreshing

void VLConferenceMainController::refreshData()
{
    // Updates the count, the tiles and the rows. It is the refresh to use after the online list
    // has changed, because getItemByUserId() matches tiles to that list by position.
    peertext::setLabel(m_usersLab, usersText());
    reloadGrid();
    reloadTable();
}

void VLConferenceMainController::refreshTableView()
{
    // Leaves the tiles alone, which suits a change that concerns just the offline members or the
    // rows.
    peertext::setLabel(m_usersLab, usersText());
    reloadTable();
}

void VLConferenceMainController::reloadGrid()
{
    const auto model = meeting();
    const QList<GKMTUserModelPtr> entries = model ? model->onLineUserArray : QList<GKMTUserModelPtr>{};
    QPointer<VLConferenceMainController> self(this);
    // Tiles are reused. Going from five members to three leaves five in the pool, with the last
    // two emptied and hidden; going back to five creates nothing. The callbacks receive the entry
    // as an argument, so they are connected once and stay right when a tile gets another member.
    while (m_itemPool.size() < entries.size()) {
        auto* item = new VLConferenceMainItem(m_grid);
        item->muteClick = [self](const GKMTUserModelPtr& entry) {
            if (self)
                self->tileMuteClicked(entry);
        };
        item->screenClick = [self](const GKMTUserModelPtr& entry) {
            if (self)
                self->tileScreenClicked(entry);
        };
        m_itemPool.append(item);
    }
    m_itemCount = int(entries.size());
    for (int i = 0; i < m_itemPool.size(); ++i) {
        VLConferenceMainItem* item = m_itemPool.at(i);
        if (i < m_itemCount) {
            item->setModel(entries.at(i));
            item->show();
        } else {
            // Dropping the entry keeps a hidden tile from holding on to a member who has left.
            item->setModel(nullptr);
            item->hide();
        }
    }
    layoutGrid();
}

void VLConferenceMainController::layoutGrid()
{
    // At least one tile with its insets fits, however narrow the viewport is.
    const int width = std::max(kItemSize + 2 * kGridInset, m_collection->viewport()->width());
    // A row of n tiles has n - 1 gaps, so one spacing is added before dividing. If tiles were 100
    // wide with spacing and insets of 10, a width of 340 would give (340 - 20 + 10) / 110 = 3. The
    // lower bound of 1 also protects the divisions by perRow.
    const int perRow = std::max(1, (width - 2 * kGridInset + kGridSpacing) / (kItemSize + kGridSpacing));
    for (int i = 0; i < m_itemCount; ++i)
        m_itemPool.at(i)->move(kGridInset + (i % perRow) * (kItemSize + kGridSpacing),
                               kGridInset + (i / perRow) * (kItemSize + kGridSpacing));
    // Rounds up: seven tiles at three per row make (7 + 2) / 3 = 3 rows. Without tiles there are 0
    // rows, and the std::max below keeps the gaps from going negative.
    const int rows = (m_itemCount + perRow - 1) / perRow;
    m_grid->resize(width, 2 * kGridInset + rows * kItemSize + std::max(0, rows - 1) * kGridSpacing);
}

void VLConferenceMainController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new width changes how many tiles fit in a row; their contents need no reload.
    layoutGrid();
}

void VLConferenceMainController::reloadTable()
{
    const auto model = meeting();
    QList<GKMTUserModelPtr> entries;
    // Online members come first, then the offline ones, so the first rows follow the same order as
    // the tiles.
    if (model)
        entries = model->onLineUserArray + model->offLineUserArray;
    while (m_cellPool.size() < entries.size()) {
        auto* cell = new VLConferenceListCell(m_rows);
        // The pool's size is the index of the stretch, so the new row lands after the existing
        // rows and before it.
        m_rowsLayout->insertWidget(int(m_cellPool.size()), cell);
        m_cellPool.append(cell);
    }
    m_cellCount = int(entries.size());
    for (int i = 0; i < m_cellPool.size(); ++i) {
        VLConferenceListCell* cell = m_cellPool.at(i);
        if (i >= m_cellCount) {
            cell->setModel(nullptr);
            // Cleared along with the entry, so a hidden row can no longer ask for a removal.
            cell->deleteClick = {};
            cell->hide();
            continue;
        }
        cell->setModel(entries.at(i));
        // Handing the removal to the app may have effects beyond this row, so the row is checked
        // again before its spinner is started. The uid comes from the row's current entry at the
        // time of the click.
        QPointer<VLConferenceListCell> weakCell(cell);
        cell->deleteClick = [weakCell](const QString& uid) {
            TRTCApp::shareInstance().deleteUserFromRoom(uid);
            if (weakCell)
                weakCell->showRemoving();
        };
        cell->show();
    }
}

// Returns just the tiles in use; the hidden rest of the pool stays out. cells() does the same for
// the rows.
QList<VLConferenceMainItem*> VLConferenceMainController::items() const { return m_itemPool.mid(0, m_itemCount); }

QList<VLConferenceListCell*> VLConferenceMainController::cells() const { return m_cellPool.mid(0, m_cellCount); }

VLConferenceMainItem* VLConferenceMainController::getItemByUserId(const QString& uid) const
{
    const auto model = meeting();
    if (!model)
        return nullptr;
    // The tile is found through its member's position in the online list, which holds while the
    // grid has been reloaded since that list last changed. A member who has joined since then can
    // lie beyond m_itemCount and gets null, so callers must check the result.
    for (int i = 0; i < model->onLineUserArray.size(); ++i)
        if (model->onLineUserArray.at(i)->uid == uid)
            return i < m_itemCount ? m_itemPool.at(i) : nullptr;
    return nullptr;
}

VLConferenceMainItem* VLConferenceMainController::ownItem() const { return getItemByUserId(ownUid()); }

void VLConferenceMainController::setRemoteVoiceProgress(const QString& uid, int volume)
{
    // A volume for a member without a tile is dropped.
    if (VLConferenceMainItem* item = getItemByUserId(uid))
        item->setVolume(volume);
}

// ---- the bottom bar

void VLConferenceMainController::clickVoice()
{
    const auto model = meeting();
    if (!model)
        return;
    // The flag is flipped first and decides the rest. Switching off silences everyone with one
    // call; switching on goes through the members and lifts the mute just for those in state 1.
    model->muteAll = !model->muteAll;
    if (model->muteAll) {
        model->muteAllUserAudio(true);
        setImage(m_voiceBtn, QStringLiteral("TRTCBtnVoiceCloseHover"));
        hud(QStringLiteral("声音已关闭"));
    } else {
        // Members muted one by one stay muted.
        for (const auto& entry : model->onLineUserArray)
            if (entry->state == 1)
                model->setUser(entry->uid, false);
        setImage(m_voiceBtn, QStringLiteral("TRTCBtnVoiceNormal"));
        hud(QStringLiteral("声音已开启"));
    }
}

void VLConferenceMainController::setOwnMicrophone(bool on, bool)
{
    const auto model = meeting();
    if (!model)
        return;
    // The title names what the next click will do, not the present state: with the microphone on
    // it offers to mute. The member entry's state is not touched here, so callers see to it
    // themselves.
    if (on) {
        setTitle(m_muteBtn, QStringLiteral("静音"));
        setImage(m_muteBtn, QStringLiteral("TRTCBtnMuteNormal"));
        model->setMuteLocalAudio(false);
        hud(QStringLiteral("麦克风已开启"));
    } else {
        setTitle(m_muteBtn, QStringLiteral("取消静音"));
        setImage(m_muteBtn, QStringLiteral("TRTCBtnNotMuteHover"));
        model->setMuteLocalAudio(true);
        hud(QStringLiteral("麦克风已关闭"));
    }
}

void VLConferenceMainController::clickMute()
{
    // Works on the own tile's entry, so nothing happens until the own user is in the online list
    // and the grid has been loaded. State 1 means the microphone is on, 2 that it is muted; other
    // states are left as they are.
    VLConferenceMainItem* item = ownItem();
    if (!item || !item->model())
        return;
    const GKMTUserModelPtr entry = item->model();
    if (entry->state == 1) {
        entry->state = 2;
        setOwnMicrophone(false, false);
    } else if (entry->state == 2) {
        QPointer<VLConferenceMainController> self(this);
        // Unmuting waits for the permission, and until it is granted the state stays 2. A refusal
        // leaves the state alone and shows where to allow the microphone.
        authorMicphone([self, entry](bool granted) {
            if (!self)
                return;
            if (granted) {
                entry->state = 1;
                self->setOwnMicrophone(true, false);
                // The tile is looked up again, because the grid may have been reloaded while the
                // question was open. Its picture needs this second refresh, as the one at the end
                // of clickMute() belongs to the state before the answer.
                if (VLConferenceMainItem* own = self->ownItem())
                    own->refreshMuteBtnImage();
                return;
            }
            Alerts::instance().showAlert(QStringLiteral("请打开麦克风权限"),
                                         QStringLiteral("系统偏好设置->安全性与隐私->隐私->麦克风->勾选Velune"),
                                         QStringList{QStringLiteral("确定"), QStringLiteral("取消")}, [](int) {});
        });
    }
    item->refreshMuteBtnImage();
}

void VLConferenceMainController::authorMicphone(std::function<void(bool)> completion)
{
    QPointer<VLConferenceMainController> self(this);
    // Each answer is passed on through the main queue, whether the permission function replies at
    // once or later from elsewhere. The widget is tested there, right before the completion runs,
    // so an answer after its deletion is dropped.
    auto answer = [self, completion](bool granted) {
        MainQueue::async([self, completion, granted] {
            if (self && completion)
                completion(granted);
        });
    };
    if (const auto& ask = microphonePermission())
        ask(answer);
    else
        answer(true);
}

void VLConferenceMainController::tileMuteClicked(const GKMTUserModelPtr& entry)
{
    const auto model = meeting();
    if (!model || !entry)
        return;
    // The entry's state is taken as the one the click has already led to: 1 turns the sound on, 2
    // mutes. For the own user this goes to the microphone, for others to the playback of that
    // member.
    if (entry->uid == ownUid()) {
        if (entry->state == 1)
            setOwnMicrophone(true, true);
        else if (entry->state == 2)
            setOwnMicrophone(false, true);
        return;
    }
    if (entry->state == 1) {
        // With the sound off the member stays silent until it is turned on again.
        if (!model->muteAll)
            model->setUser(entry->uid, false);
    } else if (entry->state == 2) {
        model->setUser(entry->uid, true);
    }
}

void VLConferenceMainController::tileScreenClicked(const GKMTUserModelPtr& entry)
{
    const auto model = meeting();
    // Ignored for the own tile and while nobody is presenting. The stream to play is named by the
    // model's presenting uid.
    if (!model || !entry || entry->uid == ownUid() || model->presentingScreenCaptureUid.isEmpty())
        return;
    TRTCApp::shareInstance().playScreenCaptureForUser(model->presentingScreenCaptureUid);
}

void VLConferenceMainController::clickHangUp()
{
    const auto model = meeting();
    if (!model)
        return;
    const QString title = QStringLiteral("温馨提示");
    const QString leave = QStringLiteral("退出会议");
    const QString cancel = QStringLiteral("取消");
    // The sheets answer later, when the meeting may already be over, so the app is checked again.
    // The lambda captures nothing and therefore does not depend on this widget.
    auto end = [](const char* how) {
        if (TRTCApp::hasInstance())
            TRTCApp::shareInstance().endAudioMeeting(QString::fromLatin1(how));
    };
    // Being alone is tested first, so an initiator without company gets the plain sheet and not
    // the choice between leaving and ending.
    if (model->onLineUserArray.size() == 1) {
        Alerts::instance().showSheet(title, QStringLiteral("会议室仅有你一人，退出后会议将结束，确认是否退出?"), {leave, cancel},
                                     window(), [end](int response) {
                                         if (response == Alerts::kFirstButton)
                                             end("0");
                                     });
    } else if (RTCMeettingModel::ownImId() == model->initiatorID) {
        // Responses count up from kFirstButton in the order of the list: the first leaves with
        // "0", the second ends the meeting with "1", and cancel matches neither branch, so nothing
        // happens.
        Alerts::instance().showSheet(title, QStringLiteral("您可选择结束当前会议或者退出会议"),
                                     {leave, QStringLiteral("结束会议"), cancel}, window(), [end](int response) {
                                         if (response == Alerts::kFirstButton)
                                             end("0");
                                         else if (response == Alerts::kFirstButton + 1)
                                             end("1");
                                     });
    } else {
        Alerts::instance().showSheet(title, QStringLiteral("确定退出会议？"), {leave, cancel}, window(), [end](int response) {
            if (response == Alerts::kFirstButton)
                end("0");
        });
    }
}

void VLConferenceMainController::clickScreedShare()
{
    const auto model = meeting();
    if (!model)
        return;
    // The checks come in order: the recording permission, then whether another member is
    // presenting. Only after both does the click toggle the own share, for which a set
    // model->source means that it is running.
    if (const auto& check = screenRecordingPermission(); check && !check()) {
        Alerts::instance().showAlert(QStringLiteral("请打开屏幕录制权限"), QStringLiteral("系统偏好设置->安全性与隐私->隐私->屏幕录制->勾选Velune"),
                                     QStringList{QStringLiteral("确定"), QStringLiteral("取消")}, [](int) {});
        return;
    }
    if (!model->presentingScreenCaptureUid.isEmpty())
        return;
    TRTCApp& app = TRTCApp::shareInstance();
    if (model->source) {
        setTitle(m_screenShareBtn, QStringLiteral("屏幕分享"));
        setImage(m_screenShareBtn, QStringLiteral("TRTCBtnScreenShareNormal"));
        app.endCaptureSource();
    } else {
        setTitle(m_screenShareBtn, QStringLiteral("关闭分享"));
        setImage(m_screenShareBtn, QStringLiteral("TRTCIconSharing Hover"));
        app.startCaptureSource();
    }
    // The start or stop above may have changed the model, so it is read again; the mark on the own
    // tile follows whether a source is set at this moment.
    const auto now = meeting();
    if (VLConferenceMainItem* own = ownItem())
        own->setScreenAvailable(now && now->source.has_value());
}

void VLConferenceMainController::resetScreenBtn()
{
    setTitle(m_screenShareBtn, QStringLiteral("屏幕分享"));
    // Ends the own capture from outside the button's click. The mark on the own tile is cleared
    // directly, without asking the model.
    if (TRTCApp::hasInstance())
        TRTCApp::shareInstance().endCaptureSource();
    if (VLConferenceMainItem* own = ownItem())
        own->setScreenAvailable(false);
}

void VLConferenceMainController::onUserSubStreamAvailable(const QString& uid, bool available)
{
    // While another member shares, hover handling is off, since it would replace the disabled
    // picture. The button itself stays enabled; the click is stopped by the presenting uid in
    // clickScreedShare().
    m_shareHover = !available;
    if (available)
        setImage(m_screenShareBtn, QStringLiteral("TRTCBtnScreenShareDisable"));
    else
        setImage(m_screenShareBtn, QStringLiteral("TRTCBtnScreenShareNormal"));
    m_screenShareBtn->setCursor(available ? Qt::ArrowCursor : Qt::PointingHandCursor);
    if (VLConferenceMainItem* item = getItemByUserId(uid))
        item->setScreenAvailable(available);
}

void VLConferenceMainController::clickAddUser()
{
    // A picker that is still open is cancelled before a new one is made. Doing this first matters,
    // because the end callback of the old request clears m_picker and must not hit the new picker.
    if (m_picker) {
        m_picker->pressCancelBtnOnAddChatGroup();
        m_picker = nullptr;
    }
    TRTCApp& app = TRTCApp::shareInstance();
    const QStringList all = app.getAllMeetingImid();
    // Reaching the limit exactly already refuses, as there would be no place for one more member.
    if (all.size() >= kMaxMembers) {
        hud(QStringLiteral("参会成员已达30人"));
        return;
    }
    const auto model = meeting();
    PickerRequest request;
    request.mode = PickerMode::AddToMeeting;
    const auto& shell = app.shell();
    // The group is filled in only when the meeting belongs to a session and the shell can look
    // groups up; otherwise the request keeps its default.
    if (model && model->session && shell.groupById)
        request.group = shell.groupById(model->session->originID());
    const QString own = RTCMeettingModel::ownImId();
    // The own user is left out, and so are ids the shell does not know.
    for (const QString& id : all) {
        if (id == own)
            continue;
        if (const MTUserEntityPtr user = shell.userById ? shell.userById(id) : nullptr)
            request.groupUsers << user;
    }
    QPointer<VLConferenceMainController> self(this);
    // Once the picker reports its end it is forgotten here, so the next click does not try to
    // cancel it.
    request.onEnd = [self](bool, const QList<PickerItem>&, const QStringList&) {
        if (self)
            self->m_picker = nullptr;
    };
    m_picker = MemberPicker::open(window(), request);
}

// ---- hover pictures

bool VLConferenceMainController::eventFilter(QObject* watched, QEvent* event)
{
    if (auto* button = qobject_cast<QToolButton*>(watched)) {
        if (event->type() == QEvent::Enter)
            mouseEntered(button);
        else if (event->type() == QEvent::Leave)
            mouseExited(button);
    }
    // The events are only watched: the base class's answer is returned, so the button still
    // handles them itself.
    return QWidget::eventFilter(watched, event);
}

// Chooses the hover picture from the present state, since a button may stand for on or off. The
// names are no guide: for a closed sound and a muted microphone the "Hover" picture is the resting
// one and "Normal" is shown under the mouse. Without a meeting the sound counts as on and nothing
// as shared.
void VLConferenceMainController::mouseEntered(QToolButton* button)
{
    const auto model = meeting();
    const bool muteAll = model && model->muteAll;
    const bool sharing = model && model->source.has_value();
    if (button == m_voiceBtn) {
        setImage(button, muteAll ? QStringLiteral("TRTCBtnVoiceCloseNormal") : QStringLiteral("TRTCBtnVoiceHover"));
    } else if (button == m_muteBtn) {
        if (VLConferenceMainItem* own = ownItem(); own && own->model()) {
            if (own->model()->state == 1)
                setImage(button, QStringLiteral("TRTCBtnMuteHover"));
            else if (own->model()->state == 2)
                setImage(button, QStringLiteral("TRTCBtnNotMuteNormal"));
        }
    } else if (button == m_hangUpBtn) {
        setImage(button, QStringLiteral("TRTCBtnHangUpHighlight"));
    } else if (button == m_screenShareBtn) {
        // Blocked while another member shares: no hover pictures.
        if (m_shareHover)
            setImage(button, sharing ? QStringLiteral("TRTCIconSharingNormal") : QStringLiteral("TRTCBtnScreenShareHover"));
    } else if (button == m_addUserBtn) {
        setImage(button, QStringLiteral("TRTCBtnAddUserHover"));
    }
}

// Counterpart of mouseEntered(). Its pictures must agree with those set by clickVoice(),
// setOwnMicrophone() and clickScreedShare(), or a button would change its look merely because the
// mouse left it.
void VLConferenceMainController::mouseExited(QToolButton* button)
{
    const auto model = meeting();
    const bool muteAll = model && model->muteAll;
    const bool sharing = model && model->source.has_value();
    if (button == m_voiceBtn) {
        setImage(button, muteAll ? QStringLiteral("TRTCBtnVoiceCloseHover") : QStringLiteral("TRTCBtnVoiceNormal"));
    } else if (button == m_muteBtn) {
        // Without an own tile, or in a state other than 1 and 2, the picture stays as it is.
        if (VLConferenceMainItem* own = ownItem(); own && own->model()) {
            if (own->model()->state == 1)
                setImage(button, QStringLiteral("TRTCBtnMuteNormal"));
            else if (own->model()->state == 2)
                setImage(button, QStringLiteral("TRTCBtnNotMuteHover"));
        }
    } else if (button == m_hangUpBtn) {
        setImage(button, QStringLiteral("TRTCBtnHangUpNormal"));
    } else if (button == m_screenShareBtn) {
        if (m_shareHover)
            setImage(button, sharing ? QStringLiteral("TRTCIconSharing Hover") : QStringLiteral("TRTCBtnScreenShareNormal"));
    } else if (button == m_addUserBtn) {
        setImage(button, QStringLiteral("TRTCBtnAddUserNormal"));
    }
}

} // namespace velune
