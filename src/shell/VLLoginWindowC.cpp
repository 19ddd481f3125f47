/*
 * Builds the login window and takes a sign-in from the button to the main window. It runs in two
 * stages: clickLogin sends the account to the service, whose success saves the account and loads
 * the users; the users-loaded notification then starts goLoginIM, whose success opens the main
 * window. m_loginGeneration, isClickCancelLoginBtn and m_loggingIn tie the stages together: a
 * callback compares the number it captured with the current one, so the reply to a cancelled or
 * replaced login is dropped or undone. showLoginUI and showCancelUI switch the same window between
 * the form and the waiting view.
 */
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
#include "shell/LoginWindowMetrics.h"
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

#include <QHBoxLayout>
#include <QRegion>

namespace velune::shell {

using namespace loginwindow;

namespace {

QPixmap pixmapNamed(const QString& name)
{
    return QPixmap::fromImage(RemoteImageSources::instance().named(name));
}

// The 30 px of right padding keep the text clear of the 26 px buttons that buildWindow lays over
// the right end of a field. markPasswordRefused appends to this string, because setStyleSheet
// replaces the whole sheet.
const QString kFieldStyle = QStringLiteral(
    "QLineEdit { border: 1px solid rgb(220, 220, 220); border-radius: 4px; padding: 0 30px 0 10px;"
    " font-size: 14px; background: white; }"
    "QLineEdit:focus { border-color: rgb(255, 152, 0); }");

} // namespace

// The config is held by reference and used again in the destructor, so it must outlive this
// object. The window is complete before windowDidLoad runs, since that call fills the form and may
// start a login.
VLLoginWindowC::VLLoginWindowC(GKAppDelegate* delegate, VLUserConfig& config, std::shared_ptr<LoginService> service,
                               QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
    , m_config(config)
    , m_service(std::move(service))
{
    m_openUrl = [this](const QUrl& url) { ExternalOpen::open(url, window()); };
    // Has to exist before buildWindow, which ends in showLoginUI and resets the status text
    // through this pointer.
    m_qr = std::make_unique<QrCodeLogin>();
    buildWindow();
    // The provider may be asked after the field is gone, so it holds the field weakly and then
    // answers with an empty name.
    QPointer<QLineEdit> field(nameTF);
    m_config.setCurrentUserNameProvider([field] { return field ? field->text() : QString(); });
    // A kick while signing in ends this login (the forced logout's sheet says why); left
    // waiting, the window would show "正在登录…" for good.
    connect(&GKClientState::shareInstance(), &GKClientState::userStateChanged, this, [this](quint64 state, quint64) {
        // m_loggingIn is set by showCancelUI and cleared by showLoginUI, so a kick that comes
        // while the form is showing changes nothing here.
        if (!m_loggingIn || (state != GKClientState::UserKickedReason1 && state != GKClientState::UserKickedReason2))
            return;
        // Moving the number on makes the running login old: if it was 3 it becomes 4, and a
        // success that still carries 3 fails stillCurrent.
        ++m_loginGeneration;
        observeUsersLoaded(false);
        showLoginUI();
    });
    windowDidLoad();
}

// Outside links are cut before anything is destroyed: first the notifications, then the name
// provider, then the signals of the widgets, and the window goes last. The explicit reset matters,
// as the members would otherwise be destroyed after this body, when the object is no longer whole.
VLLoginWindowC::~VLLoginWindowC()
{
    NotificationCenter::defaultCenter().removeObserver(this);
    m_config.setCurrentUserNameProvider({});
    // The window and its children go first, while this object is whole and no longer hears them.
    detachFrom(m_window.get(), this);
    m_window.reset();
}

// Creates the widgets with fixed geometry, wires them and leaves the window in its form state. The
// form's widgets are children of backgroundView and use its coordinates, while the logo, the
// waiting label, the cancel button and the error bar belong to the window itself and so stay
// usable when the form is hidden.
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
    // The mask cuts the square picture to a circle; pixels outside it are neither drawn nor
    // clickable.
    logoImgV->setMask(QRegion(0, 0, kAvatarSize, kAvatarSize, QRegion::Ellipse));
    // The first start has no account to show: the logo, not an empty hole.
    loadAvatar(QString());

    backgroundView = new QWidget(w);
    backgroundView->setObjectName(QStringLiteral("backgroundView"));
    // One container for the form, so showCancelUI can hide the fields, check boxes, links and
    // login button with a single call.
    backgroundView->setGeometry((kWindowWidth - kFieldWidth) / 2, kFormTop, kFieldWidth, 230);

    nameTF = new QLineEdit(backgroundView);
    nameTF->setObjectName(QStringLiteral("nameTF"));
    nameTF->setPlaceholderText(ShellTexts::kAccountPlaceholder);
    nameTF->setStyleSheet(kFieldStyle);
    nameTF->setGeometry(0, 0, kFieldWidth, kFieldHeight);
    showAccountBtn = new QToolButton(backgroundView);
    showAccountBtn->setObjectName(QStringLiteral("showAccountBtn"));
    // A checkable button flips its state before clicked is emitted, so clickShowAccountList reads
    // the new state, not the old one.
    showAccountBtn->setCheckable(true);
    showAccountBtn->setAutoRaise(true);
    // 26 px wide from kFieldWidth - 30, the button ends 4 px short of the field's right edge and
    // stays inside the text padding.
    showAccountBtn->setGeometry(kFieldWidth - 30, 4, 26, kFieldHeight - 8);
    setImage(showAccountBtn, QStringLiteral("commonIconArrowDown14"));

    passwordTF = new QLineEdit(backgroundView);
    passwordTF->setObjectName(QStringLiteral("passwordTF"));
    passwordTF->setEchoMode(QLineEdit::Password);
    passwordShowTF = new QLineEdit(backgroundView);
    passwordShowTF->setObjectName(QStringLiteral("passwordShowTF"));
    // The masked and the plain box lie on the same spot and one of them shows at a time.
    // passwordEdited copies what is typed in one to the other, so switching between them loses
    // nothing.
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

    // Builds a picture and a text in one focusable area and hands the picture label back through
    // image, because setChecked later needs the label and the click handling needs the area. The
    // area has no click signal of its own; the event filter turns mouse and key events on it into
    // calls.
    auto makeCheck = [this](const QString& areaName, const QString& text, QLabel** image) {
        auto* area = new QWidget(backgroundView);
        area->setObjectName(areaName);
        area->setCursor(Qt::PointingHandCursor);
        auto* layout = new QHBoxLayout(area);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(5);
        *image = new QLabel(area);
        // A pixel of room round the 14-point box: scaled by 1.5 its edges fall between pixels
        // and a label of its exact size cuts the bottom one off.
        (*image)->setFixedSize(16, 16);
        (*image)->setAlignment(Qt::AlignCenter);
        // Comes after *image is assigned, as it draws the unchecked picture into that label.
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
    // The first area ends at x = 80 and this one starts at 84, which leaves a gap of 4 px.
    viewAutoLogin->setGeometry(84, 96, 80, 20);

    // Links are plain labels, so like the check areas they depend on the event filter for clicks
    // and for Space and Return.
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
    // Spans kFieldWidth - 106 to kFieldWidth - 56, 6 px before the register link, which fills the
    // last 50 px of the row.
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
    // Stays disabled until a fill or an edit has judged the contents of the fields.
    enterBtn->setEnabled(false);
    // Tab walks the form as it reads: fields, check boxes, links, then 登录.
    QWidget::setTabOrder(nameTF, passwordTF);
    // Both password boxes are in the chain; Tab passes over a hidden widget, so just the visible
    // one is reached.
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

    // Must come before showLoginUI at the end, which uses littleQRCodeBtn, a button this method
    // does not create itself.
    buildQRPanel();

    errorView = new QFrame(w);
    errorView->setObjectName(QStringLiteral("errorView"));
    errorView->setGeometry(20, 12, kWindowWidth - 40, 32);
    errorView->setStyleSheet(QStringLiteral("#errorView { background: rgb(255, 240, 217); border-radius: 5px; }"));
    errorLab = new QLabel(errorView);
    errorLab->setObjectName(QStringLiteral("errorLab"));
    errorLab->setAlignment(Qt::AlignCenter);
    errorLab->setStyleSheet(QStringLiteral("color: rgb(44, 44, 44); font-size: 12px;"));
    // The bar is kWindowWidth - 40 wide; with 8 px free on each side that leaves kWindowWidth - 56
    // for the text.
    errorLab->setGeometry(8, 0, kWindowWidth - 56, 32);
    errorView->hide();

    for (QLineEdit* field : {nameTF, passwordTF, passwordShowTF})
        field->installEventFilter(this);
    // textEdited reports typing but not setText. The handlers call setText themselves, to complete
    // an account or to copy a password, and with textChanged they would call themselves again.
    connect(nameTF, &QLineEdit::textEdited, this, &VLLoginWindowC::accountEdited);
    // Typing takes the refused mark away before the edit is handled, so the mark lasts no longer
    // than the text it was about.
    connect(passwordTF, &QLineEdit::textEdited, this, [this](const QString& t) {
        markPasswordRefused(false);
        passwordEdited(passwordTF, t);
    });
    connect(passwordShowTF, &QLineEdit::textEdited, this, [this](const QString& t) {
        markPasswordRefused(false);
        passwordEdited(passwordShowTF, t);
    });
    // clicked comes from the user and not from setChecked, so setEyeOn and justHidePassword can
    // change the button without coming back here.
    connect(eyeBtn, &QToolButton::clicked, this, &VLLoginWindowC::clickShowPassword);
    connect(showAccountBtn, &QToolButton::clicked, this, &VLLoginWindowC::clickShowAccountList);
    connect(enterBtn, &QPushButton::clicked, this, &VLLoginWindowC::clickLogin);
    connect(cancleBtn, &QPushButton::clicked, this, &VLLoginWindowC::clickCancle);

    showLoginUI();
}

// Runs its steps once, however often it is called. The service is prepared before the form is
// filled, because filling may go straight on to a sign-in through that service.
void VLLoginWindowC::windowDidLoad()
{
    if (m_loaded)
        return;
    m_loaded = true;
    if (m_service)
        m_service->prepareAtSetUp();
    inputAccountByName();
}

// The logo's height tells the two states apart: showLoginUI and showCancelUI each move it to their
// own place.
int VLLoginWindowC::logoTop() const
{
    return logoImgV->y();
}

// Records the name on the widget and draws the picture as a pixmap or an icon, depending on the
// widget's type. A widget that is neither a label nor a button gets the name alone.
void VLLoginWindowC::setImage(QWidget* view, const QString& name)
{
    view->setProperty("imageName", name);
    if (auto* label = qobject_cast<QLabel*>(view))
        label->setPixmap(pixmapNamed(name));
    else if (auto* button = qobject_cast<QAbstractButton*>(view))
        button->setIcon(QIcon(pixmapNamed(name)));
}

// Changes the picture and nothing else. The flags isRememberPassword and isAutoLogin are set by
// the callers, and the two must be changed together or the box shows something other than what is
// saved.
void VLLoginWindowC::setChecked(QLabel* check, bool on)
{
    setImage(check, on ? QStringLiteral("loginIconCheckSelected") : QStringLiteral("loginIconCheckNormal"));
}

bool VLLoginWindowC::eyeOn() const
{
    return eyeBtn->isChecked();
}

// Swaps which password box is visible without touching the text, as both hold the same. The button
// is raised because it shares its area with the boxes.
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

// Setting m_loggingIn here has effects beyond the view: whenRemembered drops late fills, the kick
// handler becomes active and lateSuccess holds back its clean-up.
void VLLoginWindowC::showCancelUI()
{
    m_loggingIn = true;
    logoImgV->move((kWindowWidth - kAvatarSize) / 2, LoginRules::kAvatarTopLoggingIn);
    backgroundView->hide();
    cancleBtn->show();
    loginingLab->show();
    littleQRCodeBtn->hide();
}

// An empty text leaves the bar as it is, so a caller may pass on a message without checking it.
void VLLoginWindowC::showError(const QString& text)
{
    if (text.isEmpty())
        return;
    errorLab->setText(text);
    errorView->show();
    errorView->raise();
    // The timer can fire after the window has been destroyed, so it holds the bar weakly.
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
        // Called at each keystroke, so a field already in the wanted state is not styled again. A
        // property that was not set yet reads as false.
        if (field->property("refused").toBool() == refused)
            continue;
        field->setProperty("refused", refused);
        field->setStyleSheet(refused ? kFieldStyle + QStringLiteral("QLineEdit { border-color: rgb(233, 87, 87); }") : kFieldStyle);
    }
    if (refused) {
        // With the whole text selected, the next character replaces the refused password. The
        // login failure path calls showLoginUI first, so the form is back on screen when the field
        // takes the focus.
        QLineEdit* shown = eyeOn() ? passwordShowTF : passwordTF;
        shown->setFocus(Qt::OtherFocusReason);
        shown->selectAll();
    }
}

// Goes back to the masked box and takes the eye button away. Used when a remembered password is
// filled in, so that it stays masked until the button is shown again.
void VLLoginWindowC::justHidePassword()
{
    eyeBtn->hide();
    eyeBtn->setChecked(false);
    setImage(eyeBtn, QStringLiteral("loginIconPasswordHide"));
    passwordShowTF->hide();
    passwordTF->show();
}

// Signing in.

QString VLLoginWindowC::currentPassword() const
{
    // isVisible is also false while a parent is hidden, so after showCancelUI the masked box is
    // read. The answer is the same because edits and fills keep both boxes equal.
    if (eyeBtn->isVisible() && eyeOn())
        return passwordShowTF->text();
    return passwordTF->text();
}

// m_observingUsers mirrors the registration, so repeated calls neither register twice nor remove
// twice. Just this one notification is removed.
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

// First stage of a sign-in. The cleaned account goes back into the field because the success
// callback saves the name it finds there; setText does not set off accountEdited.
void VLLoginWindowC::clickLogin()
{
    const QString account = LoginRules::cleanAccount(nameTF->text());
    nameTF->setText(account);
    inputStr = account;

    // An earlier cancel leaves this flag set, and stillCurrent would then reject the new login's
    // own success.
    isClickCancelLoginBtn = false;
    showCancelUI();
    const QString password = currentPassword();
    // Each login takes the next number. The first gets 1; a cancel moves the counter to 2, and a
    // reply carrying 1 no longer matches.
    const quint64 generation = ++m_loginGeneration;
    // Registered before the service is called, so the users-loaded notification finds its observer
    // however soon the reply comes.
    observeUsersLoaded(true);
    if (!m_service)
        return;

    QPointer<VLLoginWindowC> self(this);
    m_service->loginWithUserName(account, password, {isRememberPassword, isAutoLogin},
        [self, generation, account, password] {
            // stillCurrent may undo the login as a side effect, so it belongs in success
            // callbacks; the failure callbacks compare the number and the flag directly.
            if (!self || !self->stillCurrent(generation))
                return;
            self->m_service->preparePageSet();
            self->justHidePassword();
            // Saves the password captured at the click, the one that was sent, rather than what
            // the box holds now. This comes before loadUsers, whose notification leads on to the
            // second stage.
            self->saveSignedInAccount(self->nameTF->text(), password);
            self->m_service->loadUsers();
        },
        [self, generation](const QString& message) {
            // The failure of an old login is just dropped: the window may already show the form
            // again or wait for a newer login.
            if (!self || generation != self->m_loginGeneration || self->isClickCancelLoginBtn)
                return;
            // Without this, a later users-loaded notification would start the second stage for a
            // login that failed.
            self->observeUsersLoaded(false);
            self->showLoginUI();
            self->markPasswordRefused(true);
            const QString text = LoginRules::userLoginFailureText(message);
            // Runs on a later turn of the main queue, so the window is checked once more. The
            // constant is in milliseconds and the call takes seconds; dividing by 1000.0 keeps
            // fractions.
            MainQueue::async([self, text] {
                if (self)
                    // Below the login button: the fields above stay readable while the user fixes them.
                    VLTextPopoverManager::instance().showHudBelow(text, self->enterBtn,
                                                                  LoginRules::kLoginFailureHudMs / 1000.0);
            });
        });
}

// Bridge between the stages. It stops observing first, so a second load of the users cannot start
// the second stage again. The current number still belongs to this login, since a cancel or a kick
// would have ended the observing.
void VLLoginWindowC::n_receiveUserLoginUpdateUsersSuccessNotification()
{
    if (!m_observingUsers)
        return;
    observeUsersLoaded(false);
    goLoginIM(m_loginGeneration);
}

// Second stage, run with the number of the first one, so a cancel at either point stops both. The
// account was already saved by then, and a failure here does not take that back.
void VLLoginWindowC::goLoginIM(quint64 generation)
{
    if (!m_service)
        return;
    QPointer<VLLoginWindowC> self(this);
    m_service->loginWithIMSuccess(
        [self, generation] {
            if (!self || !self->stillCurrent(generation))
                return;
            // The form is restored even though the main window takes over, so that m_loggingIn is
            // cleared and the window is ready for the next login.
            self->showLoginUI();
            // Without a user id there is nobody to open the main window for, and the login ends at
            // the form.
            if (UserData::instance().cUserId.isEmpty())
                return;
            GKAppDelegate* delegate = self->m_delegate;
            if (delegate) {
                delegate->showMainWindowController();
                delegate->mainWindow()->showChatAfterLogin();
            }
            self->m_service->loadRobotData();
            // The delayed call holds the service weakly, so waiting does not keep it alive and the
            // record is skipped if it has gone.
            std::weak_ptr<LoginService> service = self->m_service;
            Clock::instance().singleShot(LoginRules::kLoginRecordDelayMs, [service] {
                if (auto s = service.lock())
                    s->sendLoginRecord();
            });
            // The delegate, or its main window, may be gone when the delay ends, so both are
            // checked at that time.
            QPointer<GKAppDelegate> guard(delegate);
            Clock::instance().singleShot(LoginRules::kVersionCheckDelayMs, [guard] {
                if (guard && guard->hasMainWindow())
                    guard->mainWindow()->loadVersionCheck();
            });
        },
        [self, generation](const QString& message) {
            if (!self || generation != self->m_loginGeneration || self->isClickCancelLoginBtn)
                return;
            // The account and password were accepted in the first stage, so the field is not
            // marked and the reason goes to the bar at the top.
            self->showLoginUI();
            self->showError(LoginRules::imLoginFailureText(message));
        });
}

// Answers whether a success may go on, and hands an outdated one to lateSuccess. Login 3 cancelled
// makes the counter 4; its success then returns false and is undone, but if login 5 is already
// running it is merely dropped.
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

// Ends the running login and switches automatic sign-in off in the flag, the saved record and the
// picture, as the next start would otherwise begin the same login again. The remember-password
// choice stays.
void VLLoginWindowC::clickCancle()
{
    isAutoLogin = false;
    m_config.updateUserInfo({{QStringLiteral("isAutoLogin"), false}});
    showLoginUI();
    isClickCancelLoginBtn = true;
    setChecked(checkIconImgAutoLogin, false);
    // Moved on before cancelLogin, so a callback that the service makes during that call already
    // counts as old.
    ++m_loginGeneration;
    observeUsersLoaded(false);
    if (m_service)
        m_service->cancelLogin();
    UtilTools::forceLogoutByAlert(QString());
    // m_loggingIn is already false here, so a state change cannot bring the constructor's kick
    // handler into play.
    GKClientState::shareInstance().setUserState(GKClientState::UserLoggedOut);
}

} // namespace velune::shell
