/*
 * Switches a group between the ordinary type (2) and the internal type (6) and shows the state it
 * is in. setGroup() fills the widgets; for an ordinary group this also works out which companies
 * all the members share and offers them in the combo box. A click on the change button looks the
 * group up, sends the edit, and on acceptance updates the stored group, sends a notice into the
 * chat and posts the new type, before applied() redraws the editor. These replies can arrive after
 * the editor is gone, so each use of its members is guarded by m_alive.
 */
#include "groups/panel/VLModifyInternelGroupVC.h"

#include "core/GKClientState.h"
#include "im/GKTimeManager.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "db/MTDatabaseUtil.h"
#include "groups/GroupChangeActions.h"
#include "groups/GroupTexts.h"
#include "groups/MTGroupModule.h"
#include "groups/panel/GroupPanelLayout.h"
#include "groups/panel/GroupPanelTexts.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "sessions/GKMessageSendManager.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"
#include "ui/VLTextPopoverManager.h"
#include "web/UserData.h"
#include "ui/PeerText.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace velune {

namespace pt = paneltexts;
namespace gt = grouptexts;

namespace {

// An entry without the key gives an empty string.
QString companyId(const QVariant& entry) { return entry.toMap().value(QStringLiteral("companyId")).toString(); }

} // namespace

VLModifyInternelGroupVC::VLModifyInternelGroupVC(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLModifyInternelGroupVC"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#VLModifyInternelGroupVC { background-color: white; }"));
    auto* close = new QPushButton(QStringLiteral("‹"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFlat(true);
    close->setFixedSize(24, 24);
    connect(close, &QPushButton::clicked, this, [this] { clickCloseBtn(); });
    auto* title = new QLabel(pt::kRowType, this);
    m_groupTypeTF = new QLabel(this);
    m_groupTypeTF->setObjectName(QStringLiteral("groupTypeTF"));
    m_internelName = new QLabel(this);
    m_internelName->setObjectName(QStringLiteral("internelGroupNameTF"));
    m_internelName->hide();
    m_companyPop = new QComboBox(this);
    m_companyPop->setObjectName(QStringLiteral("companyPopBtn"));
    m_companyPop->hide();
    // QComboBox emits activated for a choice by the user, not for setCurrentIndex(), so
    // setDataSource() has to set m_selectCompany itself.
    connect(m_companyPop, &QComboBox::activated, this, [this](int index) { handlePopBtn(index); });
    m_changeType = new QPushButton(this);
    m_changeType->setObjectName(QStringLiteral("changeTypeBtn"));
    m_changeType->setStyleSheet(QStringLiteral("QPushButton { color: white; background-color: rgb(255, 152, 0); "
                                               "border-radius: 3px; padding: 6px 12px; }"));
    connect(m_changeType, &QPushButton::clicked, this, [this] { clickChangeTypeBtn(); });
    auto* head = new QHBoxLayout;
    head->addWidget(close);
    head->addWidget(title, 1, Qt::AlignCenter);
    head->addSpacing(24);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 16);
    column->addLayout(head);
    column->addWidget(m_groupTypeTF);
    column->addWidget(m_internelName);
    column->addWidget(m_companyPop);
    column->addWidget(m_changeType, 0, Qt::AlignLeft);
    column->addStretch();

    // A change of the members can change the companies they share, so the members are read again
    // from the store and the choices rebuilt. The session id is the group id behind a prefix,
    // which is why it is tested with contains(). A member missing from the user store is looked
    // for among the temporary users, and one found in neither is left out of the comparison.
    NotificationCenter::defaultCenter().addObserver(this, gt::kNotificationMessageGroupChange, [this](const Notification& note) {
        const auto session = note.userInfo.value(gt::kObjectKey).value<MTSessionEntityPtr>();
        if (!m_group || !session || !session->sessionID().contains(m_group->ID()))
            return;
        const auto stored = MTGroupModule::shareInsatnce().getOriginEntityWithOriginID(m_group->ID());
        if (!stored)
            return;
        QList<MTUserEntityPtr> users;
        for (const QString& id : stored->groupUserIds()) {
            if (const auto user = VLUserModule::shareInstance().getOriginEntityWithOriginID(id))
                users << user;
            else if (const auto temp = VLTempUserModule::shareInstance().getTempUserByImId(id))
                users << temp;
        }
        m_groupUsers = users;
        setDataSource();
    });
}

// The observer's callback holds a bare this, so it must be gone before the editor is.
VLModifyInternelGroupVC::~VLModifyInternelGroupVC() { NotificationCenter::defaultCenter().removeObserver(this); }

void VLModifyInternelGroupVC::setGroup(const MTGroupEntityPtr& group, const QList<MTUserEntityPtr>& groupUsers)
{
    m_group = group;
    m_groupUsers = groupUsers;
    showState();
}

// Narrows the first member's list by each further one, so the result keeps the first list's
// entries and order. For ids {1, 2, 3}, {2, 3, 4} and {3, 5} it goes from {1, 2, 3} to {2, 3} to
// {3}. No members at all give an empty result.
QVariantList VLModifyInternelGroupVC::commonCompanies(const QList<QVariantList>& perMember)
{
    QVariantList common;
    for (const QVariantList& companies : perMember) {
        if (companies.isEmpty())
            return {};
        // Empty here can only mean the first list: once an intersection comes out empty the
        // function returns, so a later list never restarts it.
        if (common.isEmpty()) {
            common = companies;
            continue;
        }
        QVariantList kept;
        for (const QVariant& entry : common)
            for (const QVariant& other : companies)
                if (companyId(entry) == companyId(other))
                    kept << entry;
        common = kept;
        if (common.isEmpty())
            return {};
    }
    return common;
}

// Gives exactly one image per entry, which setDataSource() relies on when it indexes both lists
// together. Subtracting the teams met so far numbers the enterprises alone: for enterprise, team,
// enterprise the last has i = 2 and teams = 1, so it gets image 1. The fifth enterprise is back at
// image 0.
QStringList VLModifyInternelGroupVC::companyImages(const QVariantList& companies)
{
    QStringList images;
    int teams = 0;
    for (qsizetype i = 0; i < companies.size(); ++i) {
        if (companies.at(i).toMap().value(QStringLiteral("companyregistype")).toString() == QLatin1String("1")) {
            images << QStringLiteral("IM_cellEnterprise%1").arg((i - teams) % 4);
        } else {
            images << QStringLiteral("IM_cellTeam");
            ++teams;
        }
    }
    return images;
}

// Any type other than 2 and 6 leaves the widgets as they were.
void VLModifyInternelGroupVC::showState()
{
    if (!m_group)
        return;
    const quint64 type = m_group->vlGroupType();
    if (type == 2) {
        m_groupTypeTF->setText(pt::kTypeOrdinary);
        m_changeType->setText(pt::kUpgradeInternal);
        m_internelName->hide();
        m_companyPop->show();
        // Comes after the show() because it hides the combo box again when the members share no
        // company.
        setDataSource();
    } else if (type == 6) {
        m_changeType->setText(pt::kBackToOrdinary);
        m_groupTypeTF->setText(pt::kTypeInternal);
        m_companyPop->hide();
        // Stays empty when the group's company is not in UserData's companyList.
        QString name;
        for (const QVariant& entry : UserData::instance().companyList)
            if (companyId(entry) == m_group->internelGroupCompanyId()) {
                name = entry.toMap().value(QStringLiteral("companyName")).toString();
                break;
            }
        peertext::setLabel(m_internelName, name);
        m_internelName->show();
    }
}

// Recomputes the shared companies from m_groupUsers and refills the combo box, dropping an earlier
// choice by the user. The first company is preselected unless the group's current internal company
// is in the list.
void VLModifyInternelGroupVC::setDataSource()
{
    m_selectIndex = 0;
    QList<QVariantList> perMember;
    for (const auto& user : m_groupUsers)
        perMember << VLUserModule::shareInstance().getUserCompanyListWithUserId(user->ID());
    m_companyList = commonCompanies(perMember);
    m_companyPop->clear();
    if (m_companyList.isEmpty()) {
        // Clearing the choice along with the list makes a click on an ordinary group report that
        // there is no common company.
        m_selectCompany.reset();
        m_companyPop->hide();
        return;
    }
    m_companyPop->show();
    const QStringList images = companyImages(m_companyList);
    for (qsizetype i = 0; i < m_companyList.size(); ++i) {
        const QVariantMap entry = m_companyList.at(i).toMap();
        m_companyPop->addItem(entry.value(QStringLiteral("companyName")).toString());
        // Only the image's name is stored, as item data; no icon is set here.
        m_companyPop->setItemData(int(i), images.at(i), Qt::UserRole);
        if (m_group && companyId(entry) == m_group->internelGroupCompanyId())
            m_selectIndex = int(i);
    }
    m_selectCompany = m_companyList.at(m_selectIndex).toMap();
    m_companyPop->setCurrentIndex(m_selectIndex);
}

// An index outside the list is remembered, but the company chosen before stays selected.
void VLModifyInternelGroupVC::handlePopBtn(int index)
{
    m_selectIndex = index;
    if (index >= 0 && index < m_companyList.size())
        m_selectCompany = m_companyList.at(index).toMap();
}

void VLModifyInternelGroupVC::clickCloseBtn()
{
    if (myBlock)
        myBlock();
}

// Decides the direction from the group's type at the moment of the click, not from the button's
// text. For type 2 a company must be selected; for type 6 none is needed.
void VLModifyInternelGroupVC::clickChangeTypeBtn()
{
    if (!m_group)
        return;
    const quint64 type = m_group->vlGroupType();
    if (type == 2) {
        if (m_companyList.isEmpty() || !m_selectCompany) {
            VLTextPopoverManager::instance().showHudWithText(pt::kNoCommonCompany, this);
            return;
        }
        const QString name = m_selectCompany->value(QStringLiteral("companyName")).toString();
        const QString id = m_selectCompany->value(QStringLiteral("companyId")).toString();
        // Both are needed, the id for the command and the name for the notice, so an entry lacking
        // either sends nothing.
        if (!name.isEmpty() && !id.isEmpty())
            settingActionWithStatus(true, name, id);
    } else if (type == 6) {
        settingActionWithStatus(false, QString(), QString());
    }
}

// Runs as a chain of callbacks: group lookup, edit, then local updates. The group id is copied at
// the start because m_group belongs to the editor, which may be closed in between. The weak
// pointer expires with the editor's m_alive, and this may be used only after checking it.
void VLModifyInternelGroupVC::settingActionWithStatus(bool makeInternal, const QString& companyName, const QString& id)
{
    const auto alive = std::weak_ptr<bool>(m_alive);
    const QString groupId = m_group->ID();
    // The check sits inside the queued call because the editor can be destroyed between queueing
    // and running.
    const auto hud = [this, alive](const QString& text) {
        MainQueue::async([this, alive, text] {
            if (!alive.expired())
                VLTextPopoverManager::instance().showHudWithText(text, this);
        });
    };
    MTGroupModule::shareInsatnce().getGroupInfogroupID(groupId, [=, this](QList<MTGroupEntityPtr> groups, std::optional<ImError> error) {
        // No group together with an error is reported as a timeout, whatever the error was; no
        // group without an error means the user is not in it.
        if (groups.isEmpty()) {
            hud(error ? pt::kTimeout : pt::kNotInGroup);
            return;
        }
        GroupChangeActions::sendEdit(
            groupId, {}, QJsonObject{{QStringLiteral("command"), QStringLiteral("change_internel_group")}, {QStringLiteral("InternelGroupId"), id}},
            [=, this](const GroupEditResult& result) {
                // A refused change is as little a change as a lost one.
                if (!result.accepted()) {
                    hud(pt::kTypeChangeFailed);
                    return;
                }
                auto& store = MTGroupModule::shareInsatnce();
                // The stored entity and the editor's m_group can be separate objects for the same
                // group. The new avatar value is therefore written to the store first and then
                // copied to m_group, if the editor is still there to hold one.
                if (const auto stored = store.getOriginEntityWithOriginID(groupId)) {
                    stored->setAvatar(avatarWithSwitch(stored->avatar(), QStringLiteral("InternelGroupId"), id));
                    store.addMaintainOriginEntities({stored});
                    if (!alive.expired() && m_group != stored)
                        m_group->setAvatar(stored->avatar());
                }
                // The group changed whether or not the editor is still open: the members and
                // the open panels hear of it either way.
                changeInternelGroupWithCompanyName(groupId, companyName, makeInternal);
                const QString typeText = makeInternal ? pt::kTypeInternal : pt::kTypeOrdinary;
                NotificationCenter::defaultCenter().post(pt::kUpdateGroupTypeUI, nullptr,
                                                         {{QStringLiteral("gId"), groupId}, {QStringLiteral("type"), typeText}});
                if (alive.expired())
                    return;
                // Checked a second time when it runs, since the editor may close while the call
                // waits in the queue.
                MainQueue::async([this, alive, makeInternal, companyName] {
                    if (!alive.expired())
                        applied(makeInternal, companyName);
                });
            });
    });
}

// Draws the new state straight from its arguments, without reading the group's type again.
void VLModifyInternelGroupVC::applied(bool makeInternal, const QString& companyName)
{
    m_groupTypeTF->setText(makeInternal ? pt::kTypeInternal : pt::kTypeOrdinary);
    m_changeType->setText(makeInternal ? pt::kBackToOrdinary : pt::kUpgradeInternal);
    VLTextPopoverManager::instance().showHudWithText(makeInternal ? pt::kUpgraded : pt::kChanged, this);
    if (makeInternal) {
        m_companyPop->hide();
        peertext::setLabel(m_internelName, companyName);
        m_internelName->show();
    } else {
        // An editor opened on an internal group has not loaded the companies, because showState()
        // does so only for type 2. They are fetched on the way back to ordinary; a list already
        // loaded is kept, with its selection.
        if (m_companyList.isEmpty())
            setDataSource();
        m_companyPop->setVisible(!m_companyList.isEmpty());
        m_internelName->hide();
    }
}

// Sends the notice as a message from the own user in the group's session. Being static and
// capturing only the session and its id, it still finishes when the editor has closed. A group
// with no stored session gets no notice.
void VLModifyInternelGroupVC::changeInternelGroupWithCompanyName(const QString& groupId, const QString& companyName,
                                                                 bool makeInternal)
{
    const QJsonObject content{{QStringLiteral("showType"), 0},
                              {QStringLiteral("exttyp"), QStringLiteral("26")},
                              {QStringLiteral("showText"), makeInternal ? pt::kInternalNoticeFormat.arg(companyName) : pt::kOrdinaryNotice}};
    const QString sid = gt::kGroupSessionPrefix + groupId;
    const auto session = MTSessionModule::shareInstance().getSessionBySessionID(sid);
    if (!session)
        return;
    const QString own = GKClientState::shareInstance().userID();
    // Service time is used in place of the local clock.
    const auto now = quint64(GKTimeManager::instance().getcheckTimeWithServiceTime());
    auto message = MTMessageEntity::initWithServerMessageIDType(
        0, 17, 11, now, sid, own, sid, QString::fromUtf8(QJsonDocument(content).toJson(QJsonDocument::Compact)), 0);
    // Once sent, the line is recorded before the recent contacts and the open chat view are told
    // of it. A failed send shows no message, and the type change made before it stays.
    GKMessageSendManager::instance().p_sendText(
        message, session,
        [session, sid](const MTMessageEntityPtr& sent) {
            GroupChangeActions::recordSentLine(sent, session);
            NotificationCenter::defaultCenter().post(gt::kRecentContactsReload, nullptr, {{gt::kObjectKey, sid}});
            NotificationCenter::defaultCenter().post(gt::kNotificationupdateWebViewMessage, nullptr,
                                                     {{gt::kObjectKey, QVariant::fromValue(sent)}});
        },
        [](const MTMessageEntityPtr&, const MessageSendError&) {});
}

} // namespace velune
