/*
 * Lets the user write a short greeting to another user and posts it as a friend request. Setting
 * the user fills the head and a default greeting; from then on two guards keep the text within the
 * limit, an event filter that refuses keys before the editor sees them and a check after every
 * text change. Sending posts the text and answers with a passing notice, and a success also opens
 * an alert whose first button closes the window. Cancelling hides the window and emits a signal.
 */
#include "contacts/VLSendFriendVerifyWinC.h"

#include "contacts/ContactsTexts.h"
#include "contacts/ContactsWeb.h"
#include "model/MTUserEntity.h"
#include "model/ModelJson.h"
#include "ui/Alerts.h"
#include "ui/AvatarViews.h"
#include "ui/VLTextPopoverManager.h"
#include "web/UserData.h"
#include "ui/PeerText.h"

#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QVBoxLayout>

namespace velune {

namespace ct = contactstexts;

namespace greeting {

QString defaultGreeting(const QString& ownRealName)
{
    return ct::kGreeting.arg(ownRealName.isNull() ? QStringLiteral("") : ownRealName);
}

// A text of exactly 30 units passes unchanged and one of 31 loses its last. While composing, even
// a longer text is returned as it is, since replacing it would break the input method's work.
QString limited(const QString& text, bool composing)
{
    if (composing || text.size() <= kLimit)
        return text;
    return text.left(kLimit);
}

} // namespace greeting

VLSendFriendVerifyWinC::VLSendFriendVerifyWinC(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("VLSendFriendVerifyWinC"));
    setWindowTitle(ct::kAddFriendTitle);
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#VLSendFriendVerifyWinC { background: white; }"));
    setFixedSize(360, 300);

    m_icon = new VLDefaultAvatorImageView(this);
    m_icon->setObjectName(QStringLiteral("userIcon"));
    m_icon->setFixedSize(60, 60);
    QFont initials = m_icon->defaultNameLabel()->font();
    initials.setPointSize(24);
    m_icon->defaultNameLabel()->setFont(initials);
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("userNameTF"));
    m_name->setStyleSheet(QStringLiteral("font-size: 16px; color: rgb(3,3,3);"));
    m_content = new QTextEdit(this);
    m_content->setObjectName(QStringLiteral("contentTextView"));
    // Pasted formatting is dropped, so what the user sees matches the plain text that is sent and
    // counted.
    m_content->setAcceptRichText(false);
    m_content->setStyleSheet(QStringLiteral("QTextEdit { border: 1px solid rgb(220,220,220); border-radius: 4px; }"));
    // The filter runs before the editor handles a key, which lets it swallow the key. The
    // textChanged connection below covers changes that come without a key press, such as a paste
    // from the menu.
    m_content->installEventFilter(this);
    connect(m_content, &QTextEdit::textChanged, this, [this] { applyLimit(); });
    m_send = new QPushButton(ct::kSend, this);
    m_send->setObjectName(QStringLiteral("sendButton"));
    m_send->setStyleSheet(QStringLiteral("QPushButton { background: rgb(32,109,182); color: white; border: none; "
                                         "border-radius: 4px; padding: 6px 22px; }"));
    m_cancel = new QPushButton(ct::kCancel, this);
    m_cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(m_send, &QPushButton::clicked, this, [this] { clickSendBtn(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { clickCancelBtn(); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    auto* head = new QHBoxLayout;
    head->addWidget(m_icon);
    head->addSpacing(12);
    head->addWidget(m_name, 1);
    layout->addLayout(head);
    layout->addSpacing(12);
    layout->addWidget(m_content, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_send);
    layout->addLayout(buttons);
}

void VLSendFriendVerifyWinC::setUser(const MTUserEntityPtr& user)
{
    // A null user is stored too, which turns sending off, but the name, picture and greeting shown
    // before remain.
    m_user = user;
    if (!user)
        return;
    m_icon->profileImageWithURLString(user->avatar(), user->realName(), user->simpPy(), QStringLiteral("commonIconHead60"));
    peertext::setLabel(m_name, user->showName());
    // Replaces whatever was typed for an earlier user. It also triggers textChanged, so a greeting
    // made too long by the name is cut at once.
    m_content->setPlainText(greeting::defaultGreeting(UserData::instance().cRealName));
}

bool VLSendFriendVerifyWinC::eventFilter(QObject* watched, QEvent* event)
{
    // Typing past the limit is refused; deleting is always allowed.
    if (watched == m_content && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Backspace and Return carry control characters and the arrow keys carry no text, so none
        // of them counts as inserting.
        const bool inserts = !key->text().isEmpty() && key->text().at(0).isPrint();
        // With a selection the key replaces text, so it goes through even at 30 units; if the
        // result is still too long, applyLimit() cuts it.
        if (inserts && m_content->toPlainText().size() >= greeting::kLimit && !m_content->textCursor().hasSelection())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void VLSendFriendVerifyWinC::applyLimit()
{
    // The setPlainText() below emits textChanged and enters this method again before it returns;
    // the flag ends that inner call.
    if (m_cutting)
        return;
    // Every change is checked, so a paste cannot leave a greeting over the limit; a
    // composition under way is cut when it is committed.
    const bool composing = !m_content->textCursor().block().layout()->preeditAreaText().isEmpty();
    const QString text = m_content->toPlainText();
    const QString cut = greeting::limited(text, composing);
    // Leaving early matters for ordinary typing: setPlainText() would throw away the cursor
    // position and the undo history at every key.
    if (cut == text)
        return;
    m_cutting = true;
    m_content->setPlainText(cut);
    // setPlainText() puts the cursor at the start, so it is moved to the end, where the user can
    // go on typing.
    QTextCursor end = m_content->textCursor();
    end.movePosition(QTextCursor::End);
    m_content->setTextCursor(end);
    m_cutting = false;
}

void VLSendFriendVerifyWinC::clickSendBtn()
{
    if (!m_user)
        return;
    // The ids and the text are taken at the click, so edits made while the request is under way do
    // not change what was sent.
    const QVariantMap params{{QStringLiteral("c_uid"), UserData::instance().cUserId},
                             {QStringLiteral("c_fuid"), m_user->userId()},
                             {QStringLiteral("c_remark"), m_content->toPlainText()}};
    // The window may be deleted before the reply comes; the guarded pointer is then null and the
    // reply is ignored.
    QPointer<VLSendFriendVerifyWinC> self(this);
    ContactsWeb::post(ContactsHost::Business, ContactsWeb::friendPath(ContactsWeb::kAddApply), params,
                      [self](std::optional<QJsonObject> reply) {
                          if (!self)
                              return;
                          if (!reply) {
                              VLTextPopoverManager::instance().showHudWithText(ct::kNetworkFailed, self);
                              return;
                          }
                          // A refusal shows the server's own message and leaves the window open
                          // with its text, so the user can change it and send again.
                          if (!ContactsWeb::resultIsTrue(reply)) {
                              VLTextPopoverManager::instance().showHudWithText(
                                  modeljson::text(*reply, QStringLiteral("message")), self);
                              return;
                          }
                          VLTextPopoverManager::instance().showHudWithText(ct::kRequestSent, self);
                          Alerts::instance().showAlert(ct::kFriendlyTip, ct::kRequestSent, QStringList{ct::kGotIt},
                                                       [self](int response) {
                                                           // The pointer is tested again because the alert is
                                                           // answered later, when the window may be gone. Any
                                                           // other response leaves it open.
                                                           if (self && response == Alerts::kFirstButton)
                                                               self->close();
                                                       });
                      });
}

void VLSendFriendVerifyWinC::clickCancelBtn()
{
    // Hidden before the signal, so directly connected slots already find the window out of sight.
    hide();
    emit cancelled();
}

} // namespace velune
