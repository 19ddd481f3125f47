#include "shell/VLLoginWindowC.h"

#include "core/Clock.h"
#include "core/GKClientState.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "login/LoginTexts.h"
#include "login/QrLoginTexts.h"
#include "login/QrCodeLogin.h"
#include "login/VLUserConfig.h"
#include "login/VLUserModule.h"
#include "shell/GKAppDelegate.h"
#include "shell/LoginRules.h"
#include "shell/LoginService.h"
#include "shell/QrCodeImage.h"
#include "shell/ShellTexts.h"
#include "shell/UtilToolsSession.h"
#include "shell/VLAccountListVC.h"
#include "shell/VLLogoutCleanup.h"
#include "ui/Alerts.h"
#include "ui/AvatarViews.h"
#include "ui/Teardown.h"
#include "ui/VLTextPopoverManager.h"
#include "web/UserData.h"
#include "ui/ExternalOpen.h"
#include "ui/EscapeCloses.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRegion>

namespace velune::shell {

namespace {

constexpr int kWindowWidth = 340;
constexpr int kWindowHeight = 440;
constexpr int kFieldWidth = 280;
constexpr int kFieldHeight = 36;
constexpr int kAvatarSize = 110;
constexpr int kFormTop = 190;
constexpr int kQrSide = 154;
constexpr int kQrTop = 96;

QPixmap pixmapNamed(const QString& name)
{
    return QPixmap::fromImage(RemoteImageSources::instance().named(name));
}

const QString kFieldStyle = QStringLiteral(
    "QLineEdit { border: 1px solid rgb(220, 220, 220); border-radius: 4px; padding: 0 30px 0 10px;"
    " font-size: 14px; background: white; }"
    "QLineEdit:focus { border-color: rgb(255, 152, 0); }");

} // namespace

VLLoginWindowC::VLLoginWindowC(GKAppDelegate* delegate, VLUserConfig& config, std::shared_ptr<LoginService> service,
                               QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_config(config)
    , m_service(std::move(service))
{
    m_openUrl = [this](const QUrl& url) { ExternalOpen::open(url, window()); };
    m_qr = std::make_unique<QrCodeLogin>();
    buildWindow();
    QPointer<QLineEdit> field(nameTF);
    m_config.setCurrentUserNameProvider([field] { return field ? field->text() : QString(); });
    // A kick while signing in ends this login (the forced logout's sheet says why); left
    // waiting, the window would show "正在登录…" for good.
    connect(&GKClientState::shareInstance(), &GKClientState::userStateChanged, this, [this](quint64 state, quint64) {
        if (!m_loggingIn || (state != GKClientState::UserKickedReason1 && state != GKClientState::UserKickedReason2))
            return;
        ++m_loginGeneration;
        observeUsersLoaded(false);
        showLoginUI();
    });
    windowDidLoad();
}

VLLoginWindowC::~VLLoginWindowC()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    m_config.setCurrentUserNameProvider({});
    // The window and its children go first, while this object is whole and no longer hears them.
    detachFrom(m_window.get(), this);
    m_window.reset();
}

void VLLoginWindowC::buildWindow()
{
    m_window = std::make_unique<QWidget>();
    EscapeCloses::keepOpen(m_window.get());
    QWidget* w = m_window.get();
    w->setObjectName(QStringLiteral("VLLoginWindowC"));
    w->setWindowTitle(ShellTexts::kLoginWindowTitle);
    w->setFixedSize(kWindowWidth, kWindowHeight);
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QStringLiteral("#VLLoginWindowC { background: white; }"));

    logoImgV = new RemoteImageView(w);
    logoImgV->setObjectName(QStringLiteral("logoImgV"));
    logoImgV->setScaledContents(true);
    logoImgV->setFixedSize(kAvatarSize, kAvatarSize);
    logoImgV->setMask(QRegion(0, 0, kAvatarSize, kAvatarSize, QRegion::Ellipse));
    // The first start has no account to show: the logo, not an empty hole.
    loadAvatar(QString());

    backgroundView = new QWidget(w);
    backgroundView->setObjectName(QStringLiteral("backgroundView"));
    backgroundView->setGeometry((kWindowWidth - kFieldWidth) / 2, kFormTop, kFieldWidth, 230);

    nameTF = new QLineEdit(backgroundView);
    nameTF->setObjectName(QStringLiteral("nameTF"));
    nameTF->setPlaceholderText(ShellTexts::kAccountPlaceholder);
    nameTF->setStyleSheet(kFieldStyle);
    nameTF->setGeometry(0, 0, kFieldWidth, kFieldHeight);
    showAccountBtn = new QToolButton(backgroundView);
    showAccountBtn->setObjectName(QStringLiteral("showAccountBtn"));
    showAccountBtn->setCheckable(true);
    showAccountBtn->setAutoRaise(true);
    showAccountBtn->setGeometry(kFieldWidth - 30, 4, 26, kFieldHeight - 8);
    setImage(showAccountBtn, QStringLiteral("commonIconArrowDown14"));

    passwordTF = new QLineEdit(backgroundView);
    passwordTF->setObjectName(QStringLiteral("passwordTF"));
    passwordTF->setEchoMode(QLineEdit::Password);
    passwordShowTF = new QLineEdit(backgroundView);
    passwordShowTF->setObjectName(QStringLiteral("passwordShowTF"));
    for (QLineEdit* field : {passwordTF, passwordShowTF}) {
        field->setPlaceholderText(ShellTexts::kPasswordPlaceholder);
        field->setStyleSheet(kFieldStyle);
        field->setGeometry(0, 48, kFieldWidth, kFieldHeight);
    }
    passwordShowTF->hide();
    eyeBtn = new QToolButton(backgroundView);
    eyeBtn->setObjectName(QStringLiteral("eyeBtn"));
    eyeBtn->setCheckable(true);
    eyeBtn->setAutoRaise(true);
    eyeBtn->setGeometry(kFieldWidth - 30, 52, 26, kFieldHeight - 8);
    setImage(eyeBtn, QStringLiteral("loginIconPasswordHide"));

    auto makeCheck = [this](const QString& areaName, const QString& text, QLabel** image) {
        auto* area = new QWidget(backgroundView);
        area->setObjectName(areaName);
        area->setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(area);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(5);
        *image = new QLabel(area);
        (*image)->setFixedSize(14, 14);
        setChecked(*image, false);
        auto* label = new QLabel(text, area);
        label->setStyleSheet(QStringLiteral("color: rgb(102, 102, 102); font-size: 12px;"));
        layout->addWidget(*image);
        layout->addWidget(label);
        // Reached with Tab and toggled with Space, like a check box.
        area->setFocusPolicy(Qt::TabFocus);
        area->setAttribute(Qt::WA_StyledBackground);
        area->setStyleSheet(QStringLiteral("#%1:focus { background: rgba(255, 152, 0, 0.15); border-radius: 3px; }").arg(areaName));
        area->installEventFilter(this);
        return area;
    };
    viewRemberPassword = makeCheck(QStringLiteral("viewRemberPassword"), ShellTexts::kRememberPassword, &checkIconImgPassword);
    viewRemberPassword->setGeometry(0, 96, 80, 20);
    viewAutoLogin = makeCheck(QStringLiteral("viewAutoLogin"), ShellTexts::kAutoLogin, &checkIconImgAutoLogin);
    viewAutoLogin->setGeometry(84, 96, 80, 20);

    auto makeLink = [this](const QString& name, const QString& text) {
        auto* link = new QLabel(text, backgroundView);
        link->setObjectName(name);
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(QStringLiteral("QLabel { color: rgb(255, 152, 0); font-size: 12px; }"
                                           "QLabel:focus { background: rgba(255, 152, 0, 0.15); border-radius: 3px; }"));
        link->setFocusPolicy(Qt::TabFocus);
        link->installEventFilter(this);
        return link;
    };
    viewForgetPassword = makeLink(QStringLiteral("viewForgetPassword"), ShellTexts::kForgetPassword);
    viewForgetPassword->setGeometry(kFieldWidth - 106, 96, 50, 20);
    viewRegister = makeLink(QStringLiteral("viewRegister"), ShellTexts::kRegister);
    viewRegister->setGeometry(kFieldWidth - 50, 96, 50, 20);
    viewRegister->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    enterBtn = new QPushButton(ShellTexts::kLoginButton, backgroundView);
    enterBtn->setObjectName(QStringLiteral("enterBtn"));
    enterBtn->setGeometry(0, 136, kFieldWidth, 40);
    enterBtn->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(255, 152, 0); color: white; border: none; border-radius: 4px; font-size: 15px; }"
        "QPushButton:hover { background: rgb(255, 167, 38); }"
        "QPushButton:disabled { background: rgba(255, 152, 0, 0.45); }"));
    enterBtn->setEnabled(false);
    // Tab walks the form as it reads: fields, check boxes, links, then 登录.
    QWidget::setTabOrder(nameTF, passwordTF);
    QWidget::setTabOrder(passwordTF, passwordShowTF);
    QWidget::setTabOrder(passwordShowTF, viewRemberPassword);
    QWidget::setTabOrder(viewRemberPassword, viewAutoLogin);
    QWidget::setTabOrder(viewAutoLogin, viewForgetPassword);
    QWidget::setTabOrder(viewForgetPassword, viewRegister);
    QWidget::setTabOrder(viewRegister, enterBtn);

    loginingLab = new QLabel(ShellTexts::kLoggingIn, w);
    loginingLab->setObjectName(QStringLiteral("loginingLab"));
    loginingLab->setAlignment(Qt::AlignCenter);
    loginingLab->setStyleSheet(QStringLiteral("color: rgb(102, 102, 102); font-size: 14px;"));
    loginingLab->setGeometry(0, 230, kWindowWidth, 24);
    cancleBtn = new QPushButton(ShellTexts::kCancelLogin, w);
    cancleBtn->setObjectName(QStringLiteral("cancleBtn"));
    cancleBtn->setGeometry((kWindowWidth - 160) / 2, 330, 160, 36);
    cancleBtn->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; color: rgb(102, 102, 102); border: 1px solid rgb(220, 220, 220);"
        " border-radius: 4px; font-size: 14px; }"));

    buildQRPanel();

    errorView = new QFrame(w);
    errorView->setObjectName(QStringLiteral("errorView"));
    errorView->setGeometry(20, 12, kWindowWidth - 40, 32);
    errorView->setStyleSheet(QStringLiteral("#errorView { background: rgb(255, 240, 217); border-radius: 5px; }"));
    errorLab = new QLabel(errorView);
    errorLab->setObjectName(QStringLiteral("errorLab"));
    errorLab->setAlignment(Qt::AlignCenter);
    errorLab->setStyleSheet(QStringLiteral("color: rgb(44, 44, 44); font-size: 12px;"));
    errorLab->setGeometry(8, 0, kWindowWidth - 56, 32);
    errorView->hide();

    for (QLineEdit* field : {nameTF, passwordTF, passwordShowTF})
        field->installEventFilter(this);
    connect(nameTF, &QLineEdit::textEdited, this, &VLLoginWindowC::accountEdited);
    connect(passwordTF, &QLineEdit::textEdited, this, [this](const QString& t) {
        markPasswordRefused(false);
        passwordEdited(passwordTF, t);
    });
    connect(passwordShowTF, &QLineEdit::textEdited, this, [this](const QString& t) {
        markPasswordRefused(false);
        passwordEdited(passwordShowTF, t);
    });
    connect(eyeBtn, &QToolButton::clicked, this, &VLLoginWindowC::clickShowPassword);
    connect(showAccountBtn, &QToolButton::clicked, this, &VLLoginWindowC::clickShowAccountList);
    connect(enterBtn, &QPushButton::clicked, this, &VLLoginWindowC::clickLogin);
    connect(cancleBtn, &QPushButton::clicked, this, &VLLoginWindowC::clickCancle);

    showLoginUI();
}

void VLLoginWindowC::windowDidLoad()
{
    if (m_loaded)
        return;
    m_loaded = true;
    if (m_service)
        m_service->prepareAtSetUp();
    inputAccountByName();
}

int VLLoginWindowC::logoTop() const
{
    return logoImgV->y();
}

void VLLoginWindowC::setImage(QWidget* view, const QString& name)
{
    view->setProperty("imageName", name);
    if (auto* label = qobject_cast<QLabel*>(view))
        label->setPixmap(pixmapNamed(name));
    else if (auto* button = qobject_cast<QAbstractButton*>(view))
        button->setIcon(QIcon(pixmapNamed(name)));
}

void VLLoginWindowC::setChecked(QLabel* check, bool on)
{
    setImage(check, on ? QStringLiteral("loginIconCheckSelected") : QStringLiteral("loginIconCheckNormal"));
}

bool VLLoginWindowC::eyeOn() const
{
    return eyeBtn->isChecked();
}

void VLLoginWindowC::setEyeOn(bool on)
{
    eyeBtn->setChecked(on);
    setImage(eyeBtn, on ? QStringLiteral("loginIconPasswordShow") : QStringLiteral("loginIconPasswordHide"));
    passwordTF->setVisible(!on);
    passwordShowTF->setVisible(on);
    eyeBtn->raise();
}

void VLLoginWindowC::loadAvatar(const QString& name)
{
    logoImgV->setImageWithURL(name.isEmpty() ? QString() : m_config.userHeadUrlStrByName(name),
                              QStringLiteral("loginIconLogo"), true, true, false, {}, RemoteImageView::kAvatarCache);
}

// Showing and hiding.

void VLLoginWindowC::showLoginUI()
{
    m_loggingIn = false;
    logoImgV->move((kWindowWidth - kAvatarSize) / 2, LoginRules::kAvatarTopForm);
    backgroundView->show();
    cancleBtn->hide();
    loginingLab->hide();
    littleQRCodeBtn->setVisible(m_service && m_service->offersQrCodeLogin());
    m_qr->resetStatusText();
}

void VLLoginWindowC::showCancelUI()
{
    m_loggingIn = true;
    logoImgV->move((kWindowWidth - kAvatarSize) / 2, LoginRules::kAvatarTopLoggingIn);
    backgroundView->hide();
    cancleBtn->show();
    loginingLab->show();
    littleQRCodeBtn->hide();
}

void VLLoginWindowC::showError(const QString& text)
{
    if (text.isEmpty())
        return;
    errorLab->setText(text);
    errorView->show();
    errorView->raise();
    QPointer<QFrame> bar(errorView);
    Clock::instance().singleShot(LoginRules::kErrorBarMs, [bar] {
        if (bar)
            bar->hide();
    });
}

void VLLoginWindowC::markPasswordRefused(bool refused)
{
    // The short text over the window goes after 2 s; the field stays marked until typed in again.
    for (QLineEdit* field : {passwordTF, passwordShowTF}) {
        if (field->property("refused").toBool() == refused)
            continue;
        field->setProperty("refused", refused);
        field->setStyleSheet(refused ? kFieldStyle + QStringLiteral("QLineEdit { border-color: rgb(233, 87, 87); }") : kFieldStyle);
    }
    if (refused) {
        QLineEdit* shown = eyeOn() ? passwordShowTF : passwordTF;
        shown->setFocus(Qt::OtherFocusReason);
        shown->selectAll();
    }
}

void VLLoginWindowC::justHidePassword()
{
    eyeBtn->hide();
    eyeBtn->setChecked(false);
    setImage(eyeBtn, QStringLiteral("loginIconPasswordHide"));
    passwordShowTF->hide();
    passwordTF->show();
}

// Filling the form.

void VLLoginWindowC::whenRemembered(const QString& name, std::function<void(const VLUserConfig::RememberedLogin&)> fill,
                                    bool forLogin)
{
    QPointer<VLLoginWindowC> self(this);
    const quint64 edits = m_passwordEdits;
    m_config.rememberedLoginByName(name, this, [self, name, edits, forLogin, fill = std::move(fill)](const VLUserConfig::RememberedLogin& r) {
        // The user moved on meanwhile (another account, a typed password, a login of his own
        // choices): what he did stands.
        if (self && self->nameTF->text() == name && self->m_passwordEdits == edits && (forLogin || !self->m_loggingIn))
            fill(r);
    });
}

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
    enterBtn->setEnabled(false);
    whenRemembered(name, [this](const VLUserConfig::RememberedLogin& remembered) {
        showRememberedPassword(remembered);
        if (remembered.autoLogin) {
            isAutoLogin = true;
            isRememberPassword = true;
            setChecked(checkIconImgAutoLogin, true);
            setChecked(checkIconImgPassword, true);
            enterBtn->setEnabled(LoginRules::loginButtonEnabledAfterFill(nameTF->text(), passwordTF->text(),
                                                                         passwordShowTF->text()));
            showCancelUI();
            clickLogin();
            return;
        }
        isAutoLogin = false;
        setChecked(checkIconImgAutoLogin, false);
        enterBtn->setEnabled(LoginRules::loginButtonEnabledAfterFill(nameTF->text(), passwordTF->text(), passwordShowTF->text()));
    });
}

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
    if (m_toldPasswordNotRemembered)
        return;
    m_toldPasswordNotRemembered = true;
    // After the login's own steps, which go on meanwhile.
    MainQueue::async([] { Alerts::instance().showAlert(ShellTexts::kAlertTitle, ShellTexts::kPasswordNotRemembered, ShellTexts::kOk); });
}

void VLLoginWindowC::updateLoginUI()
{
    const QString name = nameTF->text();
    showAccountBtn->setVisible(!m_config.allUsers().isEmpty());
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
    if (inputStr.isEmpty())
        isDeleteBackward = false;
    inputStr = text;

    if (isDeleteBackward) {
        if (m_config.allUsers().contains(text))
            fillWithoutLogin(text);
        else
            clearForm();
    } else if (text.isEmpty()) {
        clearForm();
    } else {
        const QString match = LoginRules::autocomplete(m_config.allUsers(), text);
        if (!match.isEmpty()) {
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
    ++m_passwordEdits;
    QLineEdit* other = field == passwordTF ? passwordShowTF : passwordTF;
    other->setText(text);
    afterEveryEdit();
}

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
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress
        && (watched == nameTF || watched == passwordTF || watched == passwordShowTF)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            if (LoginRules::returnStartsLogin(passwordTF->text(), passwordShowTF->text(), nameTF->text())) {
                clickLogin();
                return true;
            }
        } else if (key->key() == Qt::Key_Tab && watched == nameTF) {
            (eyeOn() ? passwordShowTF : passwordTF)->setFocus(Qt::TabFocusReason);
            return true;
        } else if (key->key() == Qt::Key_Backspace) {
            isDeleteBackward = true;
        } else if (watched == passwordTF && !key->text().isEmpty()) {
            // Typing over the whole selected password counts as erasing it.
            if (passwordTF->hasSelectedText() && passwordTF->selectedText() == passwordTF->text())
                isAllSelected = true;
        }
        if (watched == passwordTF && key->key() == Qt::Key_Backspace && passwordTF->hasSelectedText()
            && passwordTF->selectedText() == passwordTF->text())
            isAllSelected = true;
    }
    return QObject::eventFilter(watched, event);
}

// Check boxes, eye button, links.

void VLLoginWindowC::clickRemberPassword()
{
    isRememberPassword = !isRememberPassword;
    setChecked(checkIconImgPassword, isRememberPassword);
    if (!isRememberPassword) {
        isAutoLogin = false;
        setChecked(checkIconImgAutoLogin, false);
    }
}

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
    const bool on = eyeBtn->isChecked();
    setEyeOn(on);
    (on ? passwordShowTF : passwordTF)->setFocus();
}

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

// Signing in.

QString VLLoginWindowC::currentPassword() const
{
    if (eyeBtn->isVisible() && eyeOn())
        return passwordShowTF->text();
    return passwordTF->text();
}

void VLLoginWindowC::observeUsersLoaded(bool on)
{
    if (on == m_observingUsers)
        return;
    m_observingUsers = on;
    if (on) {
        NotificationCenter::defaultCenter().addObserver(this, VLUserModule::kLoginUsersLoaded, [this](const Notification&) {
            n_receiveUserLoginUpdateUsersSuccessNotification();
        });
    } else {
        NotificationCenter::defaultCenter().removeObserver(this, VLUserModule::kLoginUsersLoaded);
    }
}

void VLLoginWindowC::clickLogin()
{
    const QString account = LoginRules::cleanAccount(nameTF->text());
    nameTF->setText(account);
    inputStr = account;

    isClickCancelLoginBtn = false;
    showCancelUI();
    const QString password = currentPassword();
    const quint64 generation = ++m_loginGeneration;
    observeUsersLoaded(true);
    if (!m_service)
        return;

    QPointer<VLLoginWindowC> self(this);
    m_service->loginWithUserName(account, password, {isRememberPassword, isAutoLogin},
        [self, generation, account, password] {
            if (!self || !self->stillCurrent(generation))
                return;
            self->m_service->preparePageSet();
            self->justHidePassword();
            self->saveSignedInAccount(self->nameTF->text(), password);
            self->m_service->loadUsers();
        },
        [self, generation](const QString& message) {
            if (!self || generation != self->m_loginGeneration || self->isClickCancelLoginBtn)
                return;
            self->observeUsersLoaded(false);
            self->showLoginUI();
            self->markPasswordRefused(true);
            const QString text = LoginRules::userLoginFailureText(message);
            MainQueue::async([self, text] {
                if (self)
                    VLTextPopoverManager::instance().showHudWithText(text, self->window(),
                                                                     LoginRules::kLoginFailureHudMs / 1000.0);
            });
        });
}

void VLLoginWindowC::n_receiveUserLoginUpdateUsersSuccessNotification()
{
    if (!m_observingUsers)
        return;
    observeUsersLoaded(false);
    goLoginIM(m_loginGeneration);
}

void VLLoginWindowC::goLoginIM(quint64 generation)
{
    if (!m_service)
        return;
    QPointer<VLLoginWindowC> self(this);
    m_service->loginWithIMSuccess(
        [self, generation] {
            if (!self || !self->stillCurrent(generation))
                return;
            self->showLoginUI();
            if (UserData::instance().cUserId.isEmpty())
                return;
            GKAppDelegate* delegate = self->m_delegate;
            if (delegate) {
                delegate->showMainWindowController();
                delegate->mainWindow()->showChatAfterLogin();
            }
            self->m_service->loadRobotData();
            std::weak_ptr<LoginService> service = self->m_service;
            Clock::instance().singleShot(LoginRules::kLoginRecordDelayMs, [service] {
                if (auto s = service.lock())
                    s->sendLoginRecord();
            });
            QPointer<GKAppDelegate> guard(delegate);
            Clock::instance().singleShot(LoginRules::kVersionCheckDelayMs, [guard] {
                if (guard && guard->hasMainWindow())
                    guard->mainWindow()->loadVersionCheck();
            });
        },
        [self, generation](const QString& message) {
            if (!self || generation != self->m_loginGeneration || self->isClickCancelLoginBtn)
                return;
            self->showLoginUI();
            self->showError(LoginRules::imLoginFailureText(message));
        });
}

bool VLLoginWindowC::stillCurrent(quint64 generation)
{
    if (generation == m_loginGeneration && !isClickCancelLoginBtn)
        return true;
    lateSuccess();
    return false;
}

void VLLoginWindowC::lateSuccess()
{
    // A login the user cancelled finished anyway: undo what it set up, unless a newer login
    // is already under way and now owns the record.
    if (!m_loggingIn)
        VLLogoutCleanup::instance().logoutCleanAllDataAndRemoveMainView();
}

void VLLoginWindowC::clickCancle()
{
    isAutoLogin = false;
    m_config.updateUserInfo({{QStringLiteral("isAutoLogin"), false}});
    showLoginUI();
    isClickCancelLoginBtn = true;
    setChecked(checkIconImgAutoLogin, false);
    ++m_loginGeneration;
    observeUsersLoaded(false);
    if (m_service)
        m_service->cancelLogin();
    UtilTools::forceLogoutByAlert(QString());
    GKClientState::shareInstance().setUserState(GKClientState::UserLoggedOut);
}

// Remembered-accounts list.

void VLLoginWindowC::clickShowAccountList()
{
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
    if (!m_popover) {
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
            self->inputAccountByName(name);
            self->setImage(self->showAccountBtn, QStringLiteral("commonIconArrowDown14"));
            self->closePopover();
        };
        m_accountListVC->deletedBlock = [self](const QStringList& remaining) {
            if (self)
                self->updateAccoutListHeight(remaining);
        };
        connect(m_popover, &QObject::destroyed, this, [this] { m_accountListVC = nullptr; });
    }
    m_accountListVC->setDatas(accounts);
    m_popover->resize(LoginRules::kAccountListWidth, LoginRules::accountListHeight(int(accounts.size())));
    showAccountBtn->setEnabled(false);
    m_popover->move(nameTF->mapToGlobal(QPoint(0, nameTF->height() + 2)));
    m_popover->show();
}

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

void VLLoginWindowC::closePopover()
{
    QPointer<QWidget> popover(m_popover);
    MainQueue::async([popover] {
        if (popover)
            popover->hide();
    });
}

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

// The QR side.

void VLLoginWindowC::buildQRPanel()
{
    QWidget* w = m_window.get();
    littleQRCodeBtn = new QToolButton(w);
    littleQRCodeBtn->setObjectName(QStringLiteral("littleQRCodeBtn"));
    littleQRCodeBtn->setAutoRaise(true);
    littleQRCodeBtn->setToolTip(LoginTexts::kQrLogin);
    littleQRCodeBtn->setIconSize(QSize(28, 28));
    littleQRCodeBtn->setGeometry(kWindowWidth - 44, 14, 32, 32);
    littleQRCodeBtn->setCursor(Qt::PointingHandCursor);
    setImage(littleQRCodeBtn, QStringLiteral("loginIconQRcodeNormal"));

    QRCodeLoginBgView = new QWidget(w);
    QRCodeLoginBgView->setObjectName(QStringLiteral("QRCodeLoginBgView"));
    QRCodeLoginBgView->setAttribute(Qt::WA_StyledBackground);
    QRCodeLoginBgView->setStyleSheet(QStringLiteral("#QRCodeLoginBgView { background: white; }"));
    QRCodeLoginBgView->setGeometry(0, 0, kWindowWidth, kWindowHeight);

    auto* title = new QLabel(LoginTexts::kQrLogin, QRCodeLoginBgView);
    title->setObjectName(QStringLiteral("qrTitle"));
    title->setAlignment(Qt::AlignCenter);
    title->setStyleSheet(QStringLiteral("color: rgb(44, 44, 44); font-size: 18px;"));
    title->setGeometry(0, 44, kWindowWidth, 30);

    const QRect codeRect((kWindowWidth - kQrSide) / 2, kQrTop, kQrSide, kQrSide);
    QRCodeImgV = new QLabel(QRCodeLoginBgView);
    QRCodeImgV->setObjectName(QStringLiteral("QRCodeImgV"));
    QRCodeImgV->setGeometry(codeRect);
    downAppImgV = new QLabel(QRCodeLoginBgView);
    downAppImgV->setObjectName(QStringLiteral("downAppImgV"));
    downAppImgV->setGeometry(codeRect);
    downAppImgV->hide();
    refreshBtn = new QToolButton(QRCodeLoginBgView);
    refreshBtn->setObjectName(QStringLiteral("refreshBtn"));
    refreshBtn->setAutoRaise(true);
    refreshBtn->setIconSize(QSize(40, 40));
    refreshBtn->setGeometry(codeRect.center().x() - 24, codeRect.center().y() - 24, 48, 48);
    refreshBtn->setCursor(Qt::PointingHandCursor);
    setImage(refreshBtn, QStringLiteral("loginIconQrRefreshNormal"));
    refreshBtn->hide();

    statusBgView = new QWidget(QRCodeLoginBgView);
    statusBgView->setObjectName(QStringLiteral("statusBgView"));
    statusBgView->setGeometry(20, kQrTop + kQrSide + 18, kWindowWidth - 40, 28);
    auto* statusLayout = new QHBoxLayout(statusBgView);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    statusLayout->setSpacing(6);
    statusLayout->addStretch();
    qrSuccessImgV = new QLabel(statusBgView);
    qrSuccessImgV->setObjectName(QStringLiteral("qrSuccessImgV"));
    qrSuccessImgV->setFixedSize(18, 18);
    qrSuccessImgV->setScaledContents(true);
    setImage(qrSuccessImgV, QStringLiteral("loginIconQrScanned"));
    qrSuccessImgV->hide();
    qrCodeStatusTF = new QLabel(LoginTexts::kQrScanToLogin, statusBgView);
    qrCodeStatusTF->setObjectName(QStringLiteral("qrCodeStatusTF"));
    qrCodeStatusTF->setStyleSheet(QStringLiteral("color: rgb(102, 102, 102); font-size: 13px;"));
    statusLayout->addWidget(qrSuccessImgV);
    statusLayout->addWidget(qrCodeStatusTF);
    statusLayout->addStretch();
    downAppTitleTF = new QLabel(LoginTexts::kQrDownloadAppTitle, QRCodeLoginBgView);
    downAppTitleTF->setObjectName(QStringLiteral("downAppTitleTF"));
    downAppTitleTF->setAlignment(Qt::AlignCenter);
    downAppTitleTF->setStyleSheet(QStringLiteral("color: rgb(102, 102, 102); font-size: 13px;"));
    downAppTitleTF->setGeometry(statusBgView->geometry());
    downAppTitleTF->hide();

    const QString linkStyle = QStringLiteral(
        "QPushButton { border: none; background: transparent; color: rgb(102, 102, 102); font-size: 13px; }");
    backAccountBtn = new QPushButton(LoginTexts::kQrBackToAccount, QRCodeLoginBgView);
    backAccountBtn->setObjectName(QStringLiteral("backAccountBtn"));
    backAccountBtn->setStyleSheet(linkStyle);
    backAccountBtn->setIconSize(QSize(14, 14));
    backAccountBtn->setCursor(Qt::PointingHandCursor);
    backAccountBtn->setGeometry(24, kWindowHeight - 62, 130, 30);
    setImage(backAccountBtn, QStringLiteral("loginIconBackNormal"));
    downAppBtn = new QPushButton(LoginTexts::kQrDownloadApp, QRCodeLoginBgView);
    downAppBtn->setObjectName(QStringLiteral("downAppBtn"));
    downAppBtn->setStyleSheet(linkStyle);
    downAppBtn->setCursor(Qt::PointingHandCursor);
    downAppBtn->setGeometry(kWindowWidth - 154, kWindowHeight - 62, 130, 30);
    QRCodeLoginBgView->hide();

    for (QWidget* button : {static_cast<QWidget*>(littleQRCodeBtn), static_cast<QWidget*>(refreshBtn),
                            static_cast<QWidget*>(backAccountBtn), static_cast<QWidget*>(downAppBtn)})
        button->installEventFilter(this);
    connect(littleQRCodeBtn, &QToolButton::clicked, this, &VLLoginWindowC::clickQRCodeLogin);
    connect(backAccountBtn, &QPushButton::clicked, this, &VLLoginWindowC::clickBackAccountLogin);
    connect(refreshBtn, &QToolButton::clicked, this, &VLLoginWindowC::clickRefreshQRCode);

    connect(m_qr.get(), &QrCodeLogin::changed, this, &VLLoginWindowC::showQRView);
    connect(m_qr.get(), &QrCodeLogin::codeChanged, this, [this](const QString& text) {
        m_qrImage = createQRImage(text, kQrSide);
        showQRView();
    });
    connect(m_qr.get(), &QrCodeLogin::error, this, &VLLoginWindowC::showError);
    connect(m_qr.get(), &QrCodeLogin::confirmed, this, &VLLoginWindowC::loadQRLoginNew);
}

void VLLoginWindowC::showQRView()
{
    const QrCodeLogin::View& view = m_qr->view();
    qrCodeStatusTF->setText(view.statusText);
    qrSuccessImgV->setVisible(view.scannedMarkShown);
    refreshBtn->setVisible(view.refreshShown);
    if (view.placeholderShown || m_qrImage.isNull()) {
        setImage(QRCodeImgV, QStringLiteral("loginIconQRDefault"));
    } else {
        QRCodeImgV->setProperty("imageName", QString());
        QRCodeImgV->setPixmap(QPixmap::fromImage(m_qrImage));
    }
}

void VLLoginWindowC::hoverChanged(QObject* watched, bool entered)
{
    if (watched == littleQRCodeBtn) {
        setImage(littleQRCodeBtn, entered ? QStringLiteral("loginIconQRcodeSelected") : QStringLiteral("loginIconQRcodeNormal"));
    } else if (watched == refreshBtn) {
        setImage(refreshBtn, entered ? QStringLiteral("loginIconQrRefreshSelected") : QStringLiteral("loginIconQrRefreshNormal"));
    } else if (watched == backAccountBtn) {
        setImage(backAccountBtn, entered ? QStringLiteral("loginIconBackSelected") : QStringLiteral("loginIconBackNormal"));
        backAccountBtn->setStyleSheet(backAccountBtn->styleSheet().replace(
            entered ? QStringLiteral("rgb(102, 102, 102)") : QStringLiteral("rgb(255, 152, 0)"),
            entered ? QStringLiteral("rgb(255, 152, 0)") : QStringLiteral("rgb(102, 102, 102)")));
    } else if (watched == downAppBtn) {
        downAppBtn->setStyleSheet(downAppBtn->styleSheet().replace(
            entered ? QStringLiteral("rgb(102, 102, 102)") : QStringLiteral("rgb(255, 152, 0)"),
            entered ? QStringLiteral("rgb(255, 152, 0)") : QStringLiteral("rgb(102, 102, 102)")));
        // The download page's code stands in for the login code while the pointer is on the button.
        if (entered && downAppImgV->pixmap().isNull())
            downAppImgV->setPixmap(QPixmap::fromImage(createQRImage(QrCodeLogin::siteBaseUrl() + QStringLiteral("app/"), kQrSide)));
        statusBgView->setVisible(!entered);
        QRCodeImgV->setVisible(!entered);
        refreshBtn->setVisible(!entered && m_qr->view().refreshShown);
        downAppTitleTF->setVisible(entered);
        downAppImgV->setVisible(entered);
    }
}

void VLLoginWindowC::clickQRCodeLogin()
{
    if (!m_service || !m_service->offersQrCodeLogin())
        return;
    m_qr->loadQRInfo();
    showQRView();
    QRCodeLoginBgView->show();
    QRCodeLoginBgView->raise();
    errorView->raise();
}

void VLLoginWindowC::clickBackAccountLogin()
{
    m_qr->stopPolling();
    QRCodeLoginBgView->hide();
}

void VLLoginWindowC::clickRefreshQRCode()
{
    m_qr->loadQRInfo();
}

void VLLoginWindowC::loadQRLoginNew(const QJsonObject& reply)
{
    isClickCancelLoginBtn = false;
    m_qr->resetStatusText();
    const auto text = [](const QJsonValue& v) {
        return v.isDouble() ? QString::number(qint64(v.toDouble())) : v.toString();
    };
    if (reply.value(u"result").toString() != QLatin1String("true")) {
        const QString message = text(reply.value(u"message"));
        showLoginUI();
        showError(message.isEmpty() ? LoginTexts::kUserCenterRefused : message);
        return;
    }
    const QJsonObject user = reply.value(u"user").toObject();
    const QString mobile = text(user.value(u"cMobile"));
    // Both refusals come before anything of the reply is kept.
    const QString refusal = text(user.value(u"cUserType")).trimmed() == QLatin1String("2") ? LoginTexts::kCompanyAccountRefused
                            : mobile.isEmpty() || mobile == QLatin1String("null") ? LoginTexts::kQrNoMobileRefused
                                                                                   : QString();
    if (!refusal.isEmpty()) {
        clickBackAccountLogin();
        showLoginUI();
        showError(refusal);
        return;
    }

    // A QR login is remembered under the account's mobile number.
    const QString photo = text(user.value(u"cPhoto"));
    logoImgV->setImageWithURL(photo == QLatin1String("null") ? QString() : photo, QStringLiteral("loginIconLogo"), true,
                              true, false, {}, RemoteImageView::kAvatarCache);
    nameTF->setText(mobile);
    inputStr = mobile;
    passwordTF->clear();
    passwordShowTF->clear();
    clickBackAccountLogin();
    showCancelUI();
    // The login waits for the remembered password, which its success saves again.
    const quint64 asked = m_loginGeneration;
    whenRemembered(
        mobile,
        [this, asked, user, mobile](const VLUserConfig::RememberedLogin& remembered) {
            if (asked == m_loginGeneration && !isClickCancelLoginBtn)
                loginWithQrCode(user, mobile, remembered);
        },
        true);
}

void VLLoginWindowC::loginWithQrCode(const QJsonObject& user, const QString& mobile,
                                     const VLUserConfig::RememberedLogin& remembered)
{
    const QString password = remembered.password;
    passwordTF->setText(password);
    passwordShowTF->setText(password);
    // Each box is turned over and clicked back, so it shows the stored flag with its rules.
    isRememberPassword = !remembered.rememberPassword;
    clickRemberPassword();
    isAutoLogin = !remembered.autoLogin;
    clickAutoLogin();

    const quint64 generation = ++m_loginGeneration;
    observeUsersLoaded(true);
    QPointer<VLLoginWindowC> self(this);
    m_service->loginWithQrCode(
        user,
        [self, generation, mobile, password] {
            if (!self || !self->stillCurrent(generation))
                return;
            self->m_service->preparePageSet();
            self->saveSignedInAccount(mobile, password);
            self->m_service->loadUsers();
        },
        [self, generation](const QString& message) {
            if (!self || generation != self->m_loginGeneration || self->isClickCancelLoginBtn)
                return;
            // The window stays on the logging-in face; cancel leaves it.
            self->observeUsersLoaded(false);
            self->showError(message.isEmpty() ? LoginTexts::kUserLoginFailed : message);
        });
}

} // namespace velune::shell
