// The login window's list of remembered accounts.

#include "shell/VLLoginWindowC.h"

#include "core/Clock.h"
#include "core/MainQueue.h"
#include "login/LoginTexts.h"
#include "login/QrLoginTexts.h"
#include "login/VLUserConfig.h"
#include "login/VLUserModule.h"
#include "shell/GKAppDelegate.h"
#include "shell/LoginRules.h"
#include "shell/ShellTexts.h"
#include "shell/VLAccountListVC.h"
#include "shell/VLLogoutCleanup.h"
#include "ui/Alerts.h"
#include "ui/AvatarViews.h"
#include "ui/VLTextPopoverManager.h"
#include "web/UserData.h"

#include <QHBoxLayout>

namespace velune::shell {

// Remembered-accounts list.

void VLLoginWindowC::clickShowAccountList()
{
    // The click has already flipped the button, so unchecked means that the user wants the list
    // closed.
    if (!showAccountBtn->isChecked()) {
        setImage(showAccountBtn, QStringLiteral("commonIconArrowDown14"));
        closePopover();
        return;
    }
    setImage(showAccountBtn, QStringLiteral("commonIconArrowUp14"));
    const QStringList accounts = LoginRules::listedAccounts(m_config.allUsers());
    if (accounts.isEmpty())
        return;
    if (m_popover && m_popover->isVisible())
        return;
    // Built at the first opening and reused afterwards; the rows are set anew at each opening.
    if (!m_popover) {
        // A popup closes by itself on a click outside it. That shows up as a Hide event, so the
        // tidying is done in popoverDidClose and not where the list is closed.
        m_popover = new QWidget(m_window.get(), Qt::Popup | Qt::FramelessWindowHint);
        m_popover->setObjectName(QStringLiteral("accountPopover"));
        m_popover->setAttribute(Qt::WA_StyledBackground);
        m_popover->setStyleSheet(QStringLiteral("#accountPopover { background: white; border: 1px solid rgb(220, 220, 220); }"));
        auto* layout = new QHBoxLayout(m_popover);
        layout->setContentsMargins(0, 0, 0, 0);
        m_accountListVC = new VLAccountListVC(m_config, m_popover);
        layout->addWidget(m_accountListVC);
        m_popover->installEventFilter(this);
        QPointer<VLLoginWindowC> self(this);
        m_accountListVC->selectBlock = [self](const QString& name) {
            if (!self)
                return;
            self->showAccountBtn->setChecked(false);
            // Choosing an account does more than fill the field: a remembered automatic sign-in
            // starts at once.
            self->inputAccountByName(name);
            self->setImage(self->showAccountBtn, QStringLiteral("commonIconArrowDown14"));
            self->closePopover();
        };
        m_accountListVC->deletedBlock = [self](const QStringList& remaining) {
            if (self)
                self->updateAccoutListHeight(remaining);
        };
        // m_popover clears itself when the widget dies, but the list pointer is a plain one and
        // would dangle.
        connect(m_popover, &QObject::destroyed, this, [this] { m_accountListVC = nullptr; });
    }
    m_accountListVC->setDatas(accounts);
    m_popover->resize(LoginRules::kAccountListWidth, LoginRules::accountListHeight(int(accounts.size())));
    // Disabled while the list is open, so the click that closes the popup cannot also open it
    // again.
    showAccountBtn->setEnabled(false);
    // A popup is a window of its own and needs screen coordinates; it opens 2 px below the field.
    m_popover->move(nameTF->mapToGlobal(QPoint(0, nameTF->height() + 2)));
    m_popover->show();
}

// Fits the popup to the rows left after a deletion. With none left, the arrow button is hidden
// too, as there is nothing to open.
void VLLoginWindowC::updateAccoutListHeight(const QStringList& accounts)
{
    if (m_popover)
        m_popover->resize(LoginRules::kAccountListWidth, LoginRules::accountListHeight(int(accounts.size())));
    if (accounts.isEmpty()) {
        showAccountBtn->setChecked(false);
        setImage(showAccountBtn, QStringLiteral("commonIconArrowDown14"));
        showAccountBtn->hide();
        closePopover();
    }
}

// Hides on a later turn of the main queue, because selectBlock and deletedBlock call this from
// inside the list that is being closed.
void VLLoginWindowC::closePopover()
{
    QPointer<QWidget> popover(m_popover);
    MainQueue::async([popover] {
        if (popover)
            popover->hide();
    });
}

// Runs for each way of closing. The button comes back after a short delay, so that the closing
// click has passed by then.
void VLLoginWindowC::popoverDidClose()
{
    QPointer<QToolButton> button(showAccountBtn);
    Clock::instance().singleShot(LoginRules::kAccountButtonReenableMs, [button] {
        if (button)
            button->setEnabled(true);
    });
    showAccountBtn->setChecked(false);
    setImage(showAccountBtn, QStringLiteral("commonIconArrowDown14"));
}

} // namespace velune::shell
