// The login window's form: filling it from remembered accounts, its edits, check boxes and links.

#include "shell/VLLoginWindowC.h"

#include "core/Clock.h"
#include "core/MainQueue.h"
#include "login/LoginTexts.h"
#include "login/QrLoginTexts.h"
#include "login/VLUserConfig.h"
#include "login/VLUserModule.h"
#include "shell/GKAppDelegate.h"
#include "shell/LoginRules.h"
#include "shell/LoginService.h"
#include "shell/ShellTexts.h"
#include "shell/VLAccountListVC.h"
#include "shell/VLLogoutCleanup.h"
#include "ui/Alerts.h"
#include "ui/AvatarViews.h"
#include "ui/VLTextPopoverManager.h"
#include "web/UserData.h"
#include "ui/EscapeCloses.h"

#include <QKeyEvent>
#include <QMouseEvent>

namespace velune::shell {

// Filling the form.

void VLLoginWindowC::whenRemembered(const QString& name, std::function<void(const VLUserConfig::RememberedLogin&)> fill,
                                    bool forLogin)
{
    QPointer<VLLoginWindowC> self(this);
    // Copies the count of password edits at the time of asking. If it was 4 and the user types one
    // character, it is 5 when the answer comes, and the answer is dropped. Fills use setText and
    // do not count.
    const quint64 edits = m_passwordEdits;
    m_config.rememberedLoginByName(name, this, [self, name, edits, forLogin, fill = std::move(fill)](const VLUserConfig::RememberedLogin& r) {
        // The user moved on meanwhile (another account, a typed password, a login of his own
        // choices): what he did stands.
        if (self && self->nameTF->text() == name && self->m_passwordEdits == edits && (forLogin || !self->m_loggingIn))
            fill(r);
    });
}

// Puts the remembered password in both boxes, or empties both, and sets the remember box to match.
// Automatic sign-in and the login button are left to the callers, which treat them differently.
void VLLoginWindowC::showRememberedPassword(const VLUserConfig::RememberedLogin& remembered)
{
    if (remembered.rememberPassword) {
        passwordTF->setText(remembered.password);
        passwordShowTF->setText(remembered.password);
        isRememberPassword = true;
        setChecked(checkIconImgPassword, true);
        justHidePassword();
    } else {
        isRememberPassword = false;
        setChecked(checkIconImgPassword, false);
        passwordTF->clear();
        passwordShowTF->clear();
        eyeBtn->show();
    }
}

void VLLoginWindowC::inputAccountByName(const QString& requested)
{
    // With no name asked for and no last account, nothing is filled and just the login button is
    // judged by what the fields hold.
    const QString name = requested.isEmpty() ? m_config.lastUserName() : requested;
    if (name.isEmpty()) {
        enterBtn->setEnabled(LoginRules::loginButtonEnabledAfterFill(nameTF->text(), passwordTF->text(), passwordShowTF->text()));
        return;
    }
    nameTF->setText(name);
    inputStr = name;
    loadAvatar(name);
    // Another account's password never stays in the fields while this one's is read.
    passwordTF->clear();
    passwordShowTF->clear();
    // Off until the password has been read, so an early click cannot send an empty one. If the
    // user types meanwhile the answer is dropped, and afterEveryEdit sets the button instead.
    enterBtn->setEnabled(false);
    whenRemembered(name, [this](const VLUserConfig::RememberedLogin& remembered) {
        showRememberedPassword(remembered);
        if (remembered.autoLogin) {
            isAutoLogin = true;
            // Signing in automatically needs a stored password, so this choice brings the other
            // with it.
            isRememberPassword = true;
            setChecked(checkIconImgAutoLogin, true);
            setChecked(checkIconImgPassword, true);
            enterBtn->setEnabled(LoginRules::loginButtonEnabledAfterFill(nameTF->text(), passwordTF->text(),
                                                                         passwordShowTF->text()));
            showCancelUI();
            // Takes the same path as a click, so a cancel or a failure is handled in the same way.
            clickLogin();
            return;
        }
        isAutoLogin = false;
        setChecked(checkIconImgAutoLogin, false);
        enterBtn->setEnabled(LoginRules::loginButtonEnabledAfterFill(nameTF->text(), passwordTF->text(), passwordShowTF->text()));
    });
}

// Stores both choices as they stand at this moment, together with the password and the picture
// address of the signed-in user. The answer may come after the window is gone, hence the weak
// pointer.
void VLLoginWindowC::saveSignedInAccount(const QString& name, const QString& password)
{
    const QVariantMap record{{QStringLiteral("password"), password},
                             {QStringLiteral("headUrlStr"), UserData::instance().cPhoto},
                             {QStringLiteral("isRememberPassword"), isRememberPassword},
                             {QStringLiteral("isAutoLogin"), isAutoLogin}};
    QPointer<VLLoginWindowC> self(this);
    m_config.saveUserLoginInfo(name, record, this, [self](bool remembered) {
        if (self && !remembered)
            self->passwordNotRemembered();
    });
}

void VLLoginWindowC::passwordNotRemembered()
{
    // Without a stored password neither box may claim anything, or the next start would sign
    // in with an empty one.
    isRememberPassword = false;
    isAutoLogin = false;
    setChecked(checkIconImgPassword, false);
    setChecked(checkIconImgAutoLogin, false);
    // The boxes are corrected each time, but the message appears once in the life of this window.
    if (m_toldPasswordNotRemembered)
        return;
    m_toldPasswordNotRemembered = true;
    // After the login's own steps, which go on meanwhile.
    MainQueue::async([] { Alerts::instance().showAlert(ShellTexts::kAlertTitle, ShellTexts::kPasswordNotRemembered, ShellTexts::kOk); });
}

// Shows the saved choices without calling clickLogin, even when automatic sign-in is remembered.
// That is the difference from inputAccountByName.
void VLLoginWindowC::updateLoginUI()
{
    const QString name = nameTF->text();
    showAccountBtn->setVisible(!m_config.allUsers().isEmpty());
    // An account without a saved picture address keeps the picture already on show.
    if (!m_config.userHeadUrlStrByName(name).isEmpty())
        loadAvatar(name);

    whenRemembered(name, [this](const VLUserConfig::RememberedLogin& remembered) {
        if (remembered.autoLogin) {
            isAutoLogin = true;
            isRememberPassword = true;
            setChecked(checkIconImgAutoLogin, true);
            setChecked(checkIconImgPassword, true);
        } else {
            isAutoLogin = false;
            setChecked(checkIconImgAutoLogin, false);
        }

        if (remembered.rememberPassword) {
            passwordTF->setText(remembered.password);
            passwordShowTF->setText(remembered.password);
            setChecked(checkIconImgPassword, true);
            enterBtn->setEnabled(true);
            justHidePassword();
        } else {
            isRememberPassword = false;
            setChecked(checkIconImgPassword, false);
            passwordTF->clear();
            passwordShowTF->clear();
            eyeBtn->show();
            enterBtn->setEnabled(false);
        }
    });
}

// Used while the user is typing an account, so a remembered automatic sign-in sets its box but
// does not start. The name must already be in nameTF, because whenRemembered drops an answer for a
// name that the field does not show.
void VLLoginWindowC::fillWithoutLogin(const QString& name)
{
    loadAvatar(name);
    passwordTF->clear();
    passwordShowTF->clear();
    whenRemembered(name, [this](const VLUserConfig::RememberedLogin& remembered) {
        showRememberedPassword(remembered);
        isAutoLogin = remembered.autoLogin;
        setChecked(checkIconImgAutoLogin, isAutoLogin);
        enterBtn->setEnabled(LoginRules::loginButtonEnabledAfterEdit(passwordTF->text(), passwordShowTF->text()));
    });
}

// Forgets what belonged to the previous account: picture, password and both choices. The account
// field is left alone, since the user is typing in it.
void VLLoginWindowC::clearForm()
{
    setImage(logoImgV, QStringLiteral("loginIconLogo"));
    logoImgV->setImageWithURL({}, QStringLiteral("loginIconLogo"), true, true);
    setChecked(checkIconImgPassword, false);
    setChecked(checkIconImgAutoLogin, false);
    passwordTF->clear();
    passwordShowTF->clear();
    eyeBtn->show();
    isRememberPassword = false;
    isAutoLogin = false;
}

// Edits.

void VLLoginWindowC::accountEdited(const QString& text)
{
    // inputStr still holds the text before this edit. Backspace in an empty field sets the flag
    // but edits nothing; when "a" is typed next, the flag would pass for an erasure and block
    // completion, so it is dropped here.
    if (inputStr.isEmpty())
        isDeleteBackward = false;
    inputStr = text;

    if (isDeleteBackward) {
        // While erasing, just an exact account is filled in. Completing here would bring back the
        // characters that were just removed.
        if (m_config.allUsers().contains(text))
            fillWithoutLogin(text);
        else
            clearForm();
    } else if (text.isEmpty()) {
        clearForm();
    } else {
        const QString match = LoginRules::autocomplete(m_config.allUsers(), text);
        if (!match.isEmpty()) {
            // For "ab" typed and "abcde" found, the selection starts at 5 with length -3. It
            // covers "cde" and leaves the cursor after "ab". The name is set before
            // fillWithoutLogin, which needs it in the field.
            nameTF->setText(match);
            // The completed tail is selected so further typing replaces it.
            nameTF->setSelection(int(match.size()), int(text.size() - match.size()));
            fillWithoutLogin(match);
        } else {
            clearForm();
        }
    }
    afterEveryEdit();
}

void VLLoginWindowC::passwordEdited(QLineEdit* field, const QString& text)
{
    // Tells whenRemembered that the user has typed a password, so an answer still on its way does
    // not overwrite it.
    ++m_passwordEdits;
    QLineEdit* other = field == passwordTF ? passwordShowTF : passwordTF;
    other->setText(text);
    afterEveryEdit();
}

// Common end of account and password edits: sets the eye button and the login button from the new
// contents. The key flags from eventFilter are used up here, isDeleteBackward at each edit and
// isAllSelected once the eye button is shown.
void VLLoginWindowC::afterEveryEdit()
{
    switch (LoginRules::eyeAfterEdit(nameTF->text(), passwordTF->text(), isAllSelected)) {
    case LoginRules::EyeChange::Show:
        eyeBtn->show();
        eyeBtn->raise();
        isAllSelected = false;
        break;
    case LoginRules::EyeChange::Hide:
        eyeBtn->hide();
        break;
    case LoginRules::EyeChange::Keep:
        break;
    }
    enterBtn->setEnabled(LoginRules::loginButtonEnabledAfterEdit(passwordTF->text(), passwordShowTF->text()));
    isDeleteBackward = false;
}

// Receives the events of the fields, check areas, links and popup before they do. Key flags set
// here are therefore ready when the field then changes its text and calls accountEdited or
// passwordEdited.
bool VLLoginWindowC::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_popover && event->type() == QEvent::Hide)
        popoverDidClose();
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave)
        hoverChanged(watched, event->type() == QEvent::Enter);
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        if (watched == viewRemberPassword)
            clickRemberPassword();
        else if (watched == viewAutoLogin)
            clickAutoLogin();
        else if (watched == viewForgetPassword)
            clickForgetPassword();
        else if (watched == viewRegister)
            clickToRegister();
    }
    if (event->type() == QEvent::KeyPress
        && (watched == viewRemberPassword || watched == viewAutoLogin || watched == viewForgetPassword
            || watched == viewRegister)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == viewRemberPassword)
                clickRemberPassword();
            else if (watched == viewAutoLogin)
                clickAutoLogin();
            else if (watched == viewForgetPassword)
                clickForgetPassword();
            else
                clickToRegister();
            // The key has done its work and goes no further, so Return or Space is not handled a
            // second time by the widget.
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress
        && (watched == nameTF || watched == passwordTF || watched == passwordShowTF)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // When the fields do not allow a login, Return goes on to the field as an ordinary
            // key.
            if (LoginRules::returnStartsLogin(passwordTF->text(), passwordShowTF->text(), nameTF->text())) {
                clickLogin();
                return true;
            }
        } else if (key->key() == Qt::Key_Tab && watched == nameTF) {
            (eyeOn() ? passwordShowTF : passwordTF)->setFocus(Qt::TabFocusReason);
            // The focus has already moved to the visible password box; letting Tab through would
            // move it one step further.
            return true;
        } else if (key->key() == Qt::Key_Backspace) {
            isDeleteBackward = true;
        } else if (watched == passwordTF && !key->text().isEmpty()) {
            // Typing over the whole selected password counts as erasing it.
            if (passwordTF->hasSelectedText() && passwordTF->selectedText() == passwordTF->text())
                isAllSelected = true;
        }
        // Asked separately because Backspace is taken by an earlier branch above, which does not
        // look at the selection.
        if (watched == passwordTF && key->key() == Qt::Key_Backspace && passwordTF->hasSelectedText()
            && passwordTF->selectedText() == passwordTF->text())
            isAllSelected = true;
    }
    return QObject::eventFilter(watched, event);
}

// Check boxes, eye button, links.

void VLLoginWindowC::clickRemberPassword()
{
    // Automatic sign-in depends on a remembered password, so switching this off switches that off
    // too. Switching it on leaves automatic sign-in as it was.
    isRememberPassword = !isRememberPassword;
    setChecked(checkIconImgPassword, isRememberPassword);
    if (!isRememberPassword) {
        isAutoLogin = false;
        setChecked(checkIconImgAutoLogin, false);
    }
}

// The same rule from the other side: switching this on also remembers the password, while
// switching it off keeps the password remembered.
void VLLoginWindowC::clickAutoLogin()
{
    isAutoLogin = !isAutoLogin;
    setChecked(checkIconImgAutoLogin, isAutoLogin);
    if (isAutoLogin) {
        isRememberPassword = true;
        setChecked(checkIconImgPassword, true);
    }
}

void VLLoginWindowC::clickShowPassword()
{
    // The button has already flipped, so its state is the one wanted. The focus follows to the box
    // that is now visible, so typing can go on.
    const bool on = eyeBtn->isChecked();
    setEyeOn(on);
    (on ? passwordShowTF : passwordTF)->setFocus();
}

// Does nothing without a service, a base address or an opener. The two parts are simply joined and
// the paths have no leading slash, so the base has to end with one.
void VLLoginWindowC::openUrl(const QString& path)
{
    const QString base = m_service ? m_service->userCenterBaseUrl() : QString();
    if (base.isEmpty() || !m_openUrl)
        return;
    m_openUrl(QUrl(base + path));
}

void VLLoginWindowC::clickForgetPassword()
{
    openUrl(QStringLiteral("Contents/usercenter/allow/retrieve/retrieve.jsp"));
}

void VLLoginWindowC::clickToRegister()
{
    openUrl(QStringLiteral("Contents/usercenter/allow/register/register.jsp"));
}

} // namespace velune::shell
