// The login window's QR side: the panel, the code, its refresh and the sign-in it confirms.

#include "shell/VLLoginWindowC.h"

#include "login/LoginTexts.h"
#include "login/QrLoginTexts.h"
#include "login/QrCodeLogin.h"
#include "login/VLUserConfig.h"
#include "login/VLUserModule.h"
#include "shell/GKAppDelegate.h"
#include "shell/LoginService.h"
#include "shell/LoginWindowMetrics.h"
#include "shell/QrCodeImage.h"
#include "shell/ShellTexts.h"
#include "shell/VLAccountListVC.h"
#include "ui/AvatarViews.h"
#include "ui/VLTextPopoverManager.h"

#include <QHBoxLayout>

namespace velune::shell {

using namespace loginwindow;

// The QR side.

void VLLoginWindowC::buildQRPanel()
{
    // The small button belongs to the window and everything else, directly or through
    // statusBgView, to QRCodeLoginBgView, so hiding or raising that one panel takes the whole QR
    // side with it. m_window and m_qr must exist before this runs, as both are used without a
    // test.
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

    // One rectangle serves the login code, the download code and, at its middle, the refresh
    // button, so they can replace or cover each other in place.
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
    // Stretches at both ends centre the mark and the text as a pair; a hidden mark takes no room
    // in the layout, so the text alone is then centred.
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

    // hoverChanged recolours both links by replacing the text "rgb(102, 102, 102)" in this sheet,
    // so the colour must stay spelled the same way in both places, spaces included.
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
    // The image is kept in m_qrImage, so a later changed signal can redraw the panel without the
    // code's text.
    connect(m_qr.get(), &QrCodeLogin::codeChanged, this, [this](const QString& text) {
        m_qrImage = createQRImage(text, kQrSide);
        showQRView();
    });
    connect(m_qr.get(), &QrCodeLogin::error, this, &VLLoginWindowC::showError);
    connect(m_qr.get(), &QrCodeLogin::confirmed, this, &VLLoginWindowC::loadQRLoginNew);
}

// Everything but m_qrImage is read afresh from m_qr's view, so the method can be called again
// after each change without remembering what was shown before.
void VLLoginWindowC::showQRView()
{
    const QrCodeLogin::View& view = m_qr->view();
    qrCodeStatusTF->setText(view.statusText);
    qrSuccessImgV->setVisible(view.scannedMarkShown);
    refreshBtn->setVisible(view.refreshShown);
    // Until the first code arrives m_qrImage is null, and the default picture is shown even when
    // the view asks for no placeholder.
    if (view.placeholderShown || m_qrImage.isNull()) {
        setImage(QRCodeImgV, QStringLiteral("loginIconQRDefault"));
    } else {
        QRCodeImgV->setProperty("imageName", QString());
        QRCodeImgV->setPixmap(QPixmap::fromImage(m_qrImage));
    }
}

// Each branch undoes on leaving what it did on entering. The link colours are swapped as text
// inside the style sheet: entering turns rgb(102, 102, 102) into rgb(255, 152, 0), leaving turns
// it back, and a repeated enter finds nothing to replace. The download code is drawn on the first
// hover and then kept in its label.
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
        // On leaving, the view is asked again, since the refresh button may not have been showing
        // before the hover.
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
    // The panel was just raised over its siblings, so the error view has to go above it again or
    // the panel would cover a message from m_qr.
    errorView->raise();
}

// loadQRLoginNew leaves the panel this way too, for a refused account and for an accepted one. The
// polling is ended explicitly, as hiding a widget does not stop m_qr.
void VLLoginWindowC::clickBackAccountLogin()
{
    m_qr->stopPolling();
    QRCodeLoginBgView->hide();
}

void VLLoginWindowC::clickRefreshQRCode()
{
    m_qr->loadQRInfo();
}

// A confirmed code's reply passes two gates, the result and then the account's type and mobile,
// before the window's fields are filled; the login itself starts only when the remembered password
// has been looked up.
void VLLoginWindowC::loadQRLoginNew(const QJsonObject& reply)
{
    // A cancel left over from an earlier attempt would otherwise make the callback below drop this
    // login.
    isClickCancelLoginBtn = false;
    m_qr->resetStatusText();
    // Numbers and strings are both accepted. The step through qint64 keeps all digits: 12345678901
    // stays "12345678901", where formatting the double directly would give "1.23457e+10". Null and
    // missing values become an empty string.
    const auto text = [](const QJsonValue& v) {
        return v.isDouble() ? QString::number(qint64(v.toDouble())) : v.toString();
    };
    // Only the string "true" passes; a missing result or a JSON boolean reads as empty text and is
    // refused.
    if (reply.value(u"result").toString() != QLatin1String("true")) {
        const QString message = text(reply.value(u"message"));
        showLoginUI();
        showError(message.isEmpty() ? LoginTexts::kUserCenterRefused : message);
        return;
    }
    // The type is tested before the mobile, so a user of type 2 without a mobile gets the company
    // refusal. The text "null" counts as no mobile, and trimming lets " 2 " match.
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
    // Both boxes are emptied now and filled by loginWithQrCode, so a password typed for another
    // account does not stand beside this mobile during the wait.
    passwordTF->clear();
    passwordShowTF->clear();
    clickBackAccountLogin();
    showCancelUI();
    // The login waits for the remembered password, which its success saves again.
    const quint64 asked = m_loginGeneration;
    whenRemembered(
        mobile,
        [this, asked, user, mobile](const VLUserConfig::RememberedLogin& remembered) {
            // The answer may come late: with asked at 4, it is dropped if another login has raised
            // m_loginGeneration to 5 or if the user has cancelled.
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

    // Raising the number makes callbacks that hold an older one stale, including a second answer
    // from whenRemembered.
    const quint64 generation = ++m_loginGeneration;
    // Observing starts before the request, so the users loaded after its success cannot arrive
    // unheard.
    observeUsersLoaded(true);
    // The service may answer after the window is gone; the guarded pointer is null then, and both
    // callbacks return at once.
    QPointer<VLLoginWindowC> self(this);
    m_service->loginWithQrCode(
        user,
        [self, generation, mobile, password] {
            if (!self || !self->stillCurrent(generation))
                return;
            // The account is saved before the users are loaded, and loading them is the last step
            // here: the rest of the sign-in follows from the observation started above.
            self->m_service->preparePageSet();
            self->saveSignedInAccount(mobile, password);
            self->m_service->loadUsers();
        },
        [self, generation](const QString& message) {
            // A late failure of an older or cancelled attempt must not end the observation or show
            // an error over the current one.
            if (!self || generation != self->m_loginGeneration || self->isClickCancelLoginBtn)
                return;
            // The window stays on the logging-in face; cancel leaves it.
            self->observeUsersLoaded(false);
            self->showError(message.isEmpty() ? LoginTexts::kUserLoginFailed : message);
        });
}

} // namespace velune::shell
