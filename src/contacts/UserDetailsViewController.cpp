/*
 * Builds and drives the card widget that shows one person or one friend request, and carries out
 * the actions offered on it. A node goes through the layout function, which turns it into a
 * CardState; that state is merged with the previous one and then copied into the widgets in one
 * pass. Button and field signals lead to web requests whose replies update the roster, the
 * database and the sessions before the card is drawn again. The context source and the person-card
 * flag feed the layout, so both need to be set before a node is given to the card.
 */
#include "contacts/UserDetailsViewController.h"

#include "contacts/ContactsTexts.h"
#include "contacts/ContactsWeb.h"
#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/text/RichText.h"
#include "core/util/StringAddition.h"
#include "core/util/UtilHooks.h"
#include "db/MTDatabaseUtil.h"
#include "im/requests/P2PRequests.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"
#include "ui/Alerts.h"
#include "ui/AvatarViews.h"
#include "ui/VLTextPopoverManager.h"
#include "web/UserData.h"
#include "ui/PeerText.h"

#include <QFrame>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace velune {

namespace ct = contactstexts;
namespace mj = modeljson;

namespace {

// The setter and the reader share this one function object through the returned reference. Being a
// local static, it is built on first use and does not depend on the start-up order of other
// globals.
std::function<CardContext()>& contextSource()
{
    static std::function<CardContext()> source;
    return source;
}

// Roster notices to the other party's client: it reloads its roster.
void sendRosterNotice(const QString& imId, int command)
{
    // Command 1 follows a deletion and command 2 an accepted request. The second argument is left
    // empty, so nothing here learns whether the notice got through.
    std::make_shared<VAVShakeAPI>()->requestWithObject(QVariantList{imId, command, 6}, {});
}

// The parent owns the button, so callers keep plain pointers and never delete it.
QPushButton* flatButton(const QString& text, const QString& name, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

const char* kTitleStyle = "color: rgb(151,151,151); font-size: 13px;";
const char* kValueStyle = "color: rgb(3,3,3); font-size: 13px;";

} // namespace

void UserDetailsViewController::setContextSource(std::function<CardContext()> source)
{
    contextSource() = std::move(source);
}

// Asks the source again on each call, so the result reflects the source's present answer and is
// not kept between calls. Without a source it returns a context whose functions are empty; calling
// one of those would throw, which is why callers test a member before using it.
CardContext UserDetailsViewController::context()
{
    return contextSource() ? contextSource()() : CardContext{};
}

// Creates the fixed widgets once; later changes of node only show, hide and refill them. The
// exception is the content of the company table, which apply() rebuilds each time.
UserDetailsViewController::UserDetailsViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("UserDetailsViewController"));
    // A plain QWidget subclass does not paint a style sheet background without this attribute. The
    // id selector in the sheet keeps the white background from spreading to the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#UserDetailsViewController { background: white; }"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(30, 16, 30, 20);
    layout->setSpacing(8);

    m_back = new QWidget(this);
    m_back->setObjectName(QStringLiteral("backBgV"));
    auto* backLayout = new QHBoxLayout(m_back);
    backLayout->setContentsMargins(0, 0, 0, 0);
    auto* backButton = flatButton(QStringLiteral("‹"), QStringLiteral("backButton"), m_back);
    backButton->setFlat(true);
    connect(backButton, &QPushButton::clicked, this, [this] { hide(); });
    backLayout->addWidget(backButton);
    backLayout->addStretch();
    // Hidden from the start and not touched by apply(), so a host that wants the back row shows it
    // through backBgV().
    m_back->hide();
    layout->addWidget(m_back);

    m_topSpacer = new QWidget(this);
    m_topSpacer->setFixedHeight(20);
    layout->addWidget(m_topSpacer);

    auto* head = new QHBoxLayout;
    m_head = new VLDefaultAvatorImageView(this);
    m_head->setObjectName(QStringLiteral("headImageView"));
    m_head->setFixedSize(70, 70);
    QFont initials = m_head->defaultNameLabel()->font();
    initials.setPointSize(26);
    m_head->defaultNameLabel()->setFont(initials);
    head->addWidget(m_head);
    head->addSpacing(14);
    auto* nameColumn = new QVBoxLayout;
    auto* nameRow = new QHBoxLayout;
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("nameTextField"));
    m_name->setStyleSheet(QStringLiteral("font-size: 20px; color: rgb(3,3,3);"));
    m_sex = new QLabel(this);
    m_sex->setObjectName(QStringLiteral("sexImageView"));
    nameRow->addWidget(m_name);
    nameRow->addWidget(m_sex);
    nameRow->addStretch();
    nameColumn->addStretch();
    nameColumn->addLayout(nameRow);
    nameColumn->addStretch();
    head->addLayout(nameColumn, 1);
    m_addFriend = flatButton(QStringLiteral("＋"), QStringLiteral("addFriendBtn"), this);
    m_addFriend->setToolTip(ct::kAddFriendTitle);
    m_deleteFriend = flatButton(QStringLiteral("－"), QStringLiteral("deleteFriend"), this);
    m_deleteFriend->setToolTip(ct::kDeleteFriendTip);
    for (QPushButton* b : {m_addFriend, m_deleteFriend}) {
        b->setFixedSize(30, 30);
        b->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid rgb(32,109,182); border-radius: 15px; "
                                        "color: rgb(32,109,182); font-size: 16px; background: white; }"));
        head->addWidget(b, 0, Qt::AlignVCenter);
    }
    connect(m_addFriend, &QPushButton::clicked, this, [this] { clickAddFriend(); });
    connect(m_deleteFriend, &QPushButton::clicked, this, [this] { deleteFriendAction(); });
    layout->addLayout(head);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setStyleSheet(QStringLiteral("color: rgb(230,230,230);"));
    layout->addWidget(line);

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    m_firstTitle = new QLabel(this);
    m_firstTitle->setObjectName(QStringLiteral("FristTitleLabel"));
    m_mark = new QLineEdit(this);
    m_mark->setObjectName(QStringLiteral("markTextField"));
    m_mark->setPlaceholderText(ct::kRemarkPlaceholder);
    m_secondTitle = new QLabel(this);
    m_secondTitle->setObjectName(QStringLiteral("secondTitleLabel"));
    m_fName = new QLabel(this);
    m_fName->setObjectName(QStringLiteral("FnameLabel"));
    m_firstTitle->setStyleSheet(QString::fromLatin1(kTitleStyle));
    m_secondTitle->setStyleSheet(QString::fromLatin1(kTitleStyle));
    m_fName->setStyleSheet(QString::fromLatin1(kValueStyle));
    grid->addWidget(m_firstTitle, 0, 0);
    grid->addWidget(m_mark, 0, 1);
    grid->addWidget(m_secondTitle, 1, 0, Qt::AlignTop);
    // This label and m_lines[2] share row 1, column 1 of the grid. Text shown in both at once
    // would be drawn on top of each other.
    grid->addWidget(m_fName, 1, 1);
    // The order must match the indexes used below and in apply(): 2, 3 and 4 are the three message
    // lines of a request, placed in grid rows 1 to 3.
    static const char* names[] = {"SnameLabel", "TnameLabel", "FremarkLabel", "SremarkLabel", "TremarkLabel", "spare"};
    for (int i = 0; i < 6; ++i) {
        m_lines[i] = new QLabel(this);
        m_lines[i]->setObjectName(QString::fromLatin1(names[i]));
        m_lines[i]->setStyleSheet(QString::fromLatin1(kValueStyle));
        m_lines[i]->setWordWrap(true);
        m_lines[i]->hide();
    }
    // The request's message lines sit under the second title: F, S, T.
    grid->addWidget(m_lines[2], 1, 1);
    grid->addWidget(m_lines[3], 2, 1);
    grid->addWidget(m_lines[4], 3, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    // Qt emits editingFinished both on Return and when the field loses focus, so clicking
    // elsewhere submits a remark just as Return does.
    connect(m_mark, &QLineEdit::editingFinished, this, [this] { remarkEditingEnded(); });
    connect(m_mark, &QLineEdit::returnPressed, this, [this] { m_mark->clearFocus(); });

    m_table = new QTableWidget(this);
    m_table->setObjectName(QStringLiteral("companyTabelView"));
    // The columns have to exist before the header calls below, since a resize mode can only be set
    // on an existing section. Column 0 then stays 70 wide and the last column takes the rest.
    m_table->setColumnCount(2);
    m_table->horizontalHeader()->hide();
    m_table->verticalHeader()->hide();
    m_table->setShowGrid(false);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    m_table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
    m_table->horizontalHeader()->resizeSection(0, 70);
    m_table->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(m_table, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_send = flatButton(ct::kSendMessage, QStringLiteral("sendButton"), this);
    m_verify = flatButton(ct::kSendMessage, QStringLiteral("verifyButton"), this);
    for (QPushButton* b : {m_send, m_verify}) {
        b->setFixedSize(140, 34);
        b->setStyleSheet(QStringLiteral("QPushButton { background: rgb(32,109,182); color: white; border: none; "
                                        "border-radius: 4px; font-size: 14px; } QPushButton:pressed { background: rgb(24,86,146); }"));
        buttons->addWidget(b);
    }
    buttons->addStretch();
    connect(m_send, &QPushButton::clicked, this, [this] { actionSendButton(); });
    connect(m_verify, &QPushButton::clicked, this, [this] { actionVerifyButton(); });
    layout->addLayout(buttons);
    layout->addStretch(0);
    // The default state has its visibility flags off, so a card that has not been given a node yet
    // shows no buttons or details.
    apply();
}

// Lays the node out afresh and draws it. Passing the node already shown is valid and is how
// requestApply() refreshes the card after changing the request. A null node gives a default state,
// which hides the parts but still takes over the old constants and company rows.
void UserDetailsViewController::setUserData(const OutlineviewDataPtr& node)
{
    m_friendVerifyModel.reset();
    m_userData = node;
    CardState next = node ? usercard::layout(*node, context(), m_isPersonCard) : CardState{};
    // Constants and company rows the layout leaves unset keep their values.
    if (!next.verityBtnTop)
        next.verityBtnTop = m_state.verityBtnTop;
    if (!next.buttonTop)
        next.buttonTop = m_state.buttonTop;
    if (!next.tableViewBottom)
        next.tableViewBottom = m_state.tableViewBottom;
    // Titles and values are paired by row index, so they are carried over together, decided by the
    // titles alone. Keeping old titles beside new values would put values on the wrong rows.
    if (!next.titleArray) {
        next.titleArray = m_state.titleArray;
        next.stringArray = m_state.stringArray;
    }
    m_state = next;
    apply();
}

// Two fields can edit the remark: the one in row 0 of the company table and the single one above
// it. The table's field counts only while the table is part of the state and has rows; otherwise
// the answer is m_mark.
QLineEdit* UserDetailsViewController::remarkField() const
{
    return m_state.companyTable && m_companyTextField ? m_companyTextField : m_mark;
}

// Sets the widgets from m_state alone, so it can run again after any change to that state. It does
// not call the layout, which lets handleDeleteFriend() adjust a state and draw it as it is.
void UserDetailsViewController::apply()
{
    const CardState& s = m_state;
    m_deleteFriend->setVisible(s.deleteFriend);
    m_addFriend->setVisible(s.addFriendBtn);
    m_send->setVisible(s.sendButton);
    m_verify->setVisible(s.verifyButton);
    // The image name serves as a flag for the button text: with the default "sendMessageBtnNormal"
    // the button reads as send, with this one as accept. What a click does is decided separately,
    // by the request's state in actionVerifyButton(), so the layout has to keep the two in step.
    const bool accept = s.verifyImage == QLatin1String("tongGuoYanZhengNormal");
    m_verify->setText(accept ? ct::kAcceptRequest : ct::kSendMessage);
    peertext::setLabel(m_name, s.name);
    peertext::setToolTip(m_name, s.name);
    m_head->profileImageWithURLString(s.avatarUrl, s.avatarName, s.avatarPinyin, QStringLiteral("commonIconHead60"));
    m_sex->setVisible(s.sexVisible);
    // Any value other than "sexIconGirl", including an empty one, gives the male sign. An unknown
    // sex therefore has to be hidden through sexVisible.
    m_sex->setText(s.sexImage == QLatin1String("sexIconGirl") ? QStringLiteral("♀") : QStringLiteral("♂"));
    m_sex->setStyleSheet(s.sexImage == QLatin1String("sexIconGirl") ? QStringLiteral("color: rgb(235,98,140); font-size: 16px;")
                                                                   : QStringLiteral("color: rgb(58,140,230); font-size: 16px;"));
    m_firstTitle->setVisible(s.firstTitle);
    m_firstTitle->setText(s.firstTitleText);
    m_secondTitle->setVisible(s.secondTitle);
    m_secondTitle->setText(s.secondTitleText);
    m_mark->setVisible(s.markField);
    m_mark->setReadOnly(!s.markEditable);
    m_mark->setFrame(s.markEditable);
    // QLineEdit does not emit editingFinished for setText, so filling in the stored remark does
    // not send it back to the server.
    m_mark->setText(s.markText);
    m_fName->setVisible(s.fName && !s.fNameText.isEmpty());
    peertext::setLabel(m_fName, s.fNameText);
    // Request lines: the names are part of each line's text.
    m_lines[2]->setVisible(s.fRemark && !s.fRemarkText.isEmpty());
    peertext::setLabel(m_lines[2], s.fRemarkText);
    m_lines[3]->setVisible(s.sRemark && !s.sRemarkText.isEmpty());
    peertext::setLabel(m_lines[3], s.sRemarkText);
    m_lines[4]->setVisible(s.tRemark && !s.tRemarkText.isEmpty());
    peertext::setLabel(m_lines[4], s.tRemarkText);
    if (s.fRemark && m_lines[2]->isVisible())
        m_fName->hide();

    m_table->setVisible(s.companyTable);
    // The old field sits in a cell that is about to be cleared, so the pointer is dropped first.
    // It is set again only when row 0 is built; with no rows it stays null and remarkField() falls
    // back to m_mark.
    m_companyTextField = nullptr;
    m_table->clearContents();
    const QStringList titles = s.titleArray.value_or(QStringList());
    const QStringList values = s.stringArray.value_or(QStringList());
    m_table->setRowCount(int(titles.size()));
    for (int r = 0; r < titles.size(); ++r) {
        // Each company takes 7 rows, and the first row of every company after the first becomes a
        // dividing line. With 14 titles, row 0 holds the remark field, rows 1 to 6 and 8 to 13
        // hold text, and row 7 is the line. Titles and values at index 7, 14 and so on are thus
        // not displayed.
        if (r != 0 && r % 7 == 0) {
            auto* line = new QFrame;
            line->setFrameShape(QFrame::HLine);
            line->setStyleSheet(QStringLiteral("color: rgb(230,230,230);"));
            m_table->setCellWidget(r, 0, line);
            m_table->setSpan(r, 0, 1, 2);
            m_table->setRowHeight(r, 12);
            continue;
        }
        auto* title = new QTableWidgetItem(titles.value(r));
        title->setForeground(QColor(151, 151, 151));
        m_table->setItem(r, 0, title);
        // The remark belongs to the person and not to one company, so only the very first row gets
        // an editor, however many companies follow.
        if (r == 0) {
            auto* field = new QLineEdit(values.value(r));
            field->setObjectName(QStringLiteral("companyTextField"));
            field->setPlaceholderText(ct::kRemarkPlaceholder);
            field->setFrame(false);
            connect(field, &QLineEdit::editingFinished, this, [this] { remarkEditingEnded(); });
            // The field itself is the context object, so this connection ends with the field when
            // the table is rebuilt.
            connect(field, &QLineEdit::returnPressed, field, [field] { field->clearFocus(); });
            m_table->setCellWidget(r, 1, field);
            m_companyTextField = field;
            // The row is kept at height 1 instead of being left out, so the 7-row count still
            // holds. The hidden field also fails the visibility test in remarkEditingEnded(), so
            // nothing is sent from one's own card.
            if (s.ownCard) {
                title->setText(QString());
                field->hide();
            }
            m_table->setRowHeight(r, s.ownCard ? 1 : 34);
            continue;
        }
        // value(r) yields an empty string past the end of the list, so a values list shorter than
        // the titles leaves blank cells instead of failing.
        auto* value = new QTableWidgetItem(values.value(r));
        // With only this flag set, a value can be neither selected nor edited.
        value->setFlags(Qt::ItemIsEnabled);
        m_table->setItem(r, 1, value);
        m_table->setRowHeight(r, 34);
    }
}

void UserDetailsViewController::showHud(const QString& text)
{
    VLTextPopoverManager::instance().showHudWithText(text, this);
}

// ---- friends ----------------------------------------------------------------------------------

void UserDetailsViewController::deleteFriendAction()
{
    // The answer may come after the card was destroyed; the QPointer is null by then and the
    // answer is dropped. The OK text stands first in the button list, which makes kFirstButton the
    // confirmation.
    QPointer<UserDetailsViewController> self(this);
    Alerts::instance().showAlert(ct::kConfirmDelete, ct::kConfirmDeleteInfo, QStringList{ct::kOk, ct::kCancel},
                                 [self](int response) {
                                     if (self && response == Alerts::kFirstButton)
                                         self->confirmedDeleteFriend();
                                 });
}

// Deletes on the server first and changes local data only after a positive reply. The reply
// handler holds the friend by shared pointer, so roster, database and session are brought up to
// date even if the card has gone; only the steps on the card and its delegate depend on it.
void UserDetailsViewController::confirmedDeleteFriend()
{
    const CardContext ctx = context();
    // A request accepted on this card may have been laid out before the person was in the friends
    // map. The request remembered by requestApply() gives the id for a second lookup, and the
    // result is stored in the state so that friendUser() returns it too.
    if (!m_state.friendUser && m_friendVerifyModel && ctx.friendOf)
        m_state.friendUser = ctx.friendOf(m_friendVerifyModel->c_imid);
    const MTUserEntityPtr friendUser = m_state.friendUser;
    if (!friendUser) {
        showHud(ct::kTryLater);
        return;
    }
    QPointer<UserDetailsViewController> self(this);
    ContactsWeb::post(
        ContactsHost::Business, ContactsWeb::friendPath(ContactsWeb::kDeleteBuddy),
        {{QStringLiteral("c_id"), friendUser->fId()}}, [self, friendUser](std::optional<QJsonObject> reply) {
            if (!reply)
                return;
            // A refusal shows the server's own message, or the general failure text when that
            // message is empty.
            if (!ContactsWeb::resultIsTrue(reply)) {
                if (self) {
                    const QString message = mj::text(*reply, QStringLiteral("message"));
                    self->showHud(message.isEmpty() ? ct::kDeleteFailed : message);
                }
                return;
            }
            // The status is set before the two calls below because both are handed this same
            // entity.
            friendUser->setStatus(2);
            VLUserModule::shareInstance().addMaintainOriginEntities({friendUser});
            MTDatabaseUtil::instance().inserFriends({friendUser}, {});
            NotificationCenter::defaultCenter().post(ct::kAddressBookRefresh);
            const QString sessionId = MTSessionEntity::getSessionIDForOriginID(friendUser->ID(), 1);
            MTSessionModule::shareInstance().sendSessionReadACK(sessionId);
            // The confirmation promised to clear the chat with the friend.
            MTDatabaseUtil::instance().deleteMessagesForSessionInBackground(sessionId);
            // Read through the card, so a destroyed card also means no delegate calls.
            UserDetailsDelegate* delegate = self ? self->m_delegate : nullptr;
            // A colleague can still be reached through the company, so that session stays in place
            // and only its messages are deleted. For anyone else the pin and the shield are lifted
            // and the host is told to remove the session.
            if (!VLUserModule::shareInstance().isColleagueByOriginID(friendUser->ID())) {
                MTSessionModule::shareInstance().cancelTopSession(sessionId);
                MTSessionModule::shareInstance().shieldSessionID(sessionId, false, [](bool ok) {
                    if (ok)
                        MTMessageModule::shareInstance().updateUnreadMessageCount();
                });
                if (delegate)
                    delegate->removeSessionAndCloseView(sessionId);
            }
            sendRosterNotice(friendUser->ID(), 1);
            // The delegate call above runs the host's code, which may destroy the card, so the
            // pointer is tested again here and once more before closing.
            if (self)
                self->handleDeleteFriend();
            if (delegate && self && !self->m_isPersonCard)
                delegate->closeContactDetails();
        });
}

// Runs after the roster has changed, so the context is read anew. The person is looked up through
// the node first, with the node's own user as the fallback, and the state is altered in place
// without a new layout.
void UserDetailsViewController::handleDeleteFriend()
{
    const MTUserEntityPtr person = m_userData ? usercard::personOf(*m_userData, context()) : nullptr;
    usercard::afterDelete(m_state, person ? person : (m_userData ? m_userData->user : nullptr), context());
    apply();
}

void UserDetailsViewController::clickAddFriend()
{
    if (m_delegate && m_state.cardOfUser)
        m_delegate->openFriendVerify(m_state.cardOfUser);
}

// The one button has two jobs. A request in state 3 is accepted with "1"; success sets its state
// to 2, so the next click goes past this test and opens the chat instead.
void UserDetailsViewController::actionVerifyButton()
{
    if (m_userData && m_userData->model && m_userData->model->state == 3) {
        requestApply(m_userData->model, QStringLiteral("1"));
        return;
    }
    if (m_delegate && m_userData)
        m_delegate->userInfoPageSelectUserEntity(m_userData);
}

void UserDetailsViewController::actionSendButton()
{
    if (!m_userData)
        return;
    // A person card can show somebody who is neither friend nor colleague, so the roster is
    // checked before a chat is opened. A context without a lookup function counts as not found.
    // Outside the person card there is no such check.
    if (m_isPersonCard) {
        const CardContext ctx = context();
        const QString imId = usercard::imIdOf(*m_userData);
        if (!ctx.inRoster || !ctx.inRoster(imId)) {
            showHud(ct::kNotContacts);
            return;
        }
    }
    if (m_delegate)
        m_delegate->userInfoPageSelectUserEntity(m_userData);
}

// Sends the answer to a request and, on success, refreshes the card and greets the new friend. On
// failure the request's state is left alone, so the button still offers to accept and can be
// pressed again.
void UserDetailsViewController::requestApply(const OBXFriendRqModelPtr& request, const QString& state)
{
    m_friendVerifyModel.reset();
    if (!request)
        return;
    QPointer<UserDetailsViewController> self(this);
    ContactsWeb::post(ContactsHost::Business, ContactsWeb::friendPath(ContactsWeb::kUpdateApply),
                      {{QStringLiteral("c_id"), request->c_id}, {QStringLiteral("state"), state}},
                      [self, request](std::optional<QJsonObject> reply) {
                          if (!reply) {
                              if (self)
                                  self->showHud(ct::kNetworkFailed);
                              return;
                          }
                          if (!ContactsWeb::resultIsTrue(reply)) {
                              if (self)
                                  self->showHud(mj::text(*reply, QStringLiteral("message")));
                              return;
                          }
                          VLUserModule::shareInstance().getUsersWithLoginPage();
                          sendRosterNotice(request->c_imid, 2);
                          // The request object is shared with the node on the card, so its state
                          // has to change before setUserData() lays that node out again.
                          request->state = 2;
                          if (self) {
                              self->setUserData(self->m_userData);
                              self->sendMessageToFriend(request->c_imid);
                              // Comes last because setUserData() clears this member. It is what
                              // lets confirmedDeleteFriend() find the new friend later.
                              self->m_friendVerifyModel = request;
                          }
                      });
}

// Finds or creates the one-to-one session before sending, since the message is addressed by
// session id. The type 1 used here is the same one used on deletion, so both lead to the same
// session for a person.
void UserDetailsViewController::sendMessageToFriend(const QString& imId)
{
    if (imId.isEmpty())
        return;
    MTSessionModule& sessions = MTSessionModule::shareInstance();
    const QString sessionId = MTSessionEntity::getSessionIDForOriginID(imId, 1);
    MTSessionEntityPtr session = sessions.getSessionBySessionID(sessionId);
    if (!session) {
        session = MTSessionEntity::initWithOriginID(imId, 1);
        sessions.addSessions({session}, true);
        // Converts milliseconds to whole seconds: 1700000000500 becomes 1700000000.
        session->updateUpdateTime(quint64(UtilTools::serverTimeMillisecond() / 1000));
        NotificationCenter::defaultCenter().post(ct::kRecentReload, nullptr, {{QStringLiteral("object"), sessionId}});
    }
    // An ordinary text message: the hub stores it and makes it the session's last message.
    MTMessageModule::shareInstance().sendMessage(RichText(ct::kAcceptedGreeting), sessionId,
                                                 [](const MTMessageEntityPtr&, const std::optional<ImError>&) {});
}

// ---- remark -----------------------------------------------------------------------------------

void UserDetailsViewController::remarkEditingEnded()
{
    QLineEdit* field = remarkField();
    // isVisibleTo(this) asks whether the field would show if the card did. It filters out a field
    // the layout has hidden, yet still lets an edit through when the card itself has just been
    // hidden and the focus was lost that way.
    if (!m_userData || !field || field->isReadOnly() || !field->isVisibleTo(this))
        return;
    const MTUserEntityPtr person = usercard::personOf(*m_userData, context());
    switch (usercard::remarkEdit(field->text(), person)) {
    case usercard::RemarkEdit::NoChange:
        return;
    case usercard::RemarkEdit::TooLong:
        // The text is left in the field so that it can be shortened; nothing is sent.
        showHud(ct::kRemarkTooLong);
        return;
    case usercard::RemarkEdit::Send:
        getUserRemark(field->text());
        return;
    }
}

// Sends the remark and, once the server agrees, writes it to the node, the database and the roster
// entries of the person. An empty remark removes the existing one.
void UserDetailsViewController::getUserRemark(const QString& remark)
{
    const QString uid = UserData::instance().cUserId;
    if (uid.isEmpty() || !m_userData)
        return;
    // The node is held from here on because the card may show somebody else when the reply
    // arrives. The reply handler works on this node, not on m_userData.
    const OutlineviewDataPtr node = m_userData;
    // A node with a user takes the id from there, otherwise from the request; with neither, the id
    // is empty.
    const QString fuid = node->user ? node->user->userId() : node->model ? node->model->c_uid : QString();
    // A null string and the literal text "null" both count as no remark, so typing "null" sends ""
    // and removes the remark.
    const QString sent = (remark.isNull() || remark == QLatin1String("null")) ? QStringLiteral("") : remark;
    QPointer<UserDetailsViewController> self(this);
    ContactsWeb::post(
        ContactsHost::Business, ContactsWeb::kRemarkUpdate,
        {{QStringLiteral("uid"), uid}, {QStringLiteral("fuid"), fuid}, {QStringLiteral("remark"), sent}},
        [self, node, fuid, sent](std::optional<QJsonObject> reply) {
            // This also has to stop a missing reply, because the code below dereferences it
            // without another test.
            if (!ContactsWeb::resultIsTrue(reply))
                return;
            const QString imId = usercard::imIdOf(*node);
            QString remarkName, pyRemark;
            QVariantMap record;
            // Status "0" marks a removal. The two name variables stay empty here, and that is what
            // clears the name on the node and on the roster entries further down.
            if (sent.isEmpty()) {
                record = {{QStringLiteral("fuid"), fuid}, {QStringLiteral("status"), QStringLiteral("0")},
                          {QStringLiteral("imid"), imId}};
            } else {
                const QJsonValue data = reply->value(QLatin1String("data"));
                // Without "data" the server still took the remark: keep what was sent.
                const QJsonObject d = data.isObject() ? data.toObject() : QJsonObject();
                // When the server returns data, its wording is stored even if it differs from what
                // was typed. Without data, a sent "Tom" is kept as "Tom" and its pinyin is worked
                // out locally.
                remarkName = data.isObject() ? mj::text(d, QStringLiteral("remark")) : sent;
                pyRemark = data.isObject() ? mj::text(d, QStringLiteral("pymark")) : StringAddition::pinyin(sent);
                record = {{QStringLiteral("fuid"), data.isObject() ? mj::text(d, QStringLiteral("fuid")) : fuid},
                          {QStringLiteral("status"), QStringLiteral("1")},
                          {QStringLiteral("remark"), remarkName},
                          {QStringLiteral("pymark"), pyRemark},
                          {QStringLiteral("imid"), imId}};
            }
            if (node->user) {
                node->user->setRemarkName(remarkName);
                node->user->setPyRemark(pyRemark);
            } else if (node->model) {
                node->model->remarkName = remarkName;
                node->model->pyRemark = pyRemark;
            }
            MTDatabaseUtil::instance().inserRemarkInBackground({record}, {});
            VLUserModule& roster = VLUserModule::shareInstance();
            // The same person can have a separate entry under each company, so the new name is
            // written once per company id. Ids under which the person is not found are skipped.
            auto update = [&](const QString& companyId) {
                if (auto e = roster.getUserByImId(imId, companyId)) {
                    e->setRemarkName(remarkName);
                    e->setPyRemark(pyRemark);
                    e->buildSimpPy();
                    roster.addMaintainOriginEntities({e}, companyId);
                }
            };
            for (const QVariant& entry : UserData::instance().companyList) {
                const QString companyId = entry.toMap().value(QStringLiteral("companyId")).toString();
                // Empty ids are passed over because the call after the loop handles the entry
                // without a company.
                if (!companyId.isEmpty())
                    update(companyId);
            }
            update(QString());
            NotificationCenter& center = NotificationCenter::defaultCenter();
            // Posted only after the roster entries have changed, so that listeners reading the
            // roster find the new name.
            center.post(ct::kAddressBookRefresh);
            center.post(ct::kRecentReload, nullptr, {{QStringLiteral("object"), imId}});
            // The chat head bars of the person take the new name.
            MTUserEntityPtr shown = roster.getOriginEntityWithOriginID(imId);
            // For a request node the user can be missing as well; the name notice is then not
            // posted.
            if (!shown)
                shown = node->user;
            if (shown)
                center.post(ct::kNameChanged, nullptr, {{QStringLiteral("user"), QVariant::fromValue(shown)}});
            if (self) {
                // Losing the focus can run remarkEditingEnded() again, so this waits until the
                // person carries the new remark that the field's text is checked against.
                if (QLineEdit* f = self->remarkField())
                    f->clearFocus();
                emit self->remarkChanged();
            }
        });
}

} // namespace velune
