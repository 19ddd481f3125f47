#pragma once

#include <QFrame>
#include <QImage>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QToolButton>
#include <QUrl>
#include <QWidget>

#include "login/VLUserConfig.h"

#include <functional>
#include <memory>

namespace velune {

class GKAppDelegate;
class LoginService;
class QrCodeLogin;
class RemoteImageView;
class VLAccountListVC;

// The login window and its controller. The shipped-files duties of the same window live in
// login/VLLoginWindowC.h (velune::VLLoginWindowC), which the login service drives.
namespace shell {

class VLLoginWindowC : public QObject {
    Q_OBJECT
public:
    VLLoginWindowC(GKAppDelegate* delegate, VLUserConfig& config, std::shared_ptr<LoginService> service,
                   QObject* parent = nullptr);
    ~VLLoginWindowC() override;

    QWidget* window() const { return m_window.get(); }

    // Refreshes the form for the account in the field; never signs in.
    void updateLoginUI();
    // The remembered-accounts list after one was deleted from it.
    void updateAccoutListHeight(const QStringList& accounts);
    // Fills the form for the account (the last one when empty); may sign in at once.
    void inputAccountByName(const QString& name = QString());
    // A refused password: its field is marked and selected until typed in again.
    void markPasswordRefused(bool refused);
    void justHidePassword();

    void showError(const QString& text);
    void showLoginUI();
    void showCancelUI();

    void clickLogin();
    void clickCancle();
    void clickShowPassword();
    void clickShowAccountList();
    void clickRemberPassword();
    void clickAutoLogin();
    void clickForgetPassword();
    void clickToRegister();
    void n_receiveUserLoginUpdateUsersSuccessNotification();

    // The QR side: opened by the small QR button, left by the back button or a confirmed code.
    void clickQRCodeLogin();
    void clickBackAccountLogin();
    void clickRefreshQRCode();
    // Status 2 with the whole status reply.
    void loadQRLoginNew(const QJsonObject& reply);
    QrCodeLogin& qrLogin() const { return *m_qr; }
    // The code as drawn (null until a code came).
    QImage qrCodeImage() const { return m_qrImage; }

    // Pages of the user centre open in the browser (tests watch instead).
    void setUrlOpener(std::function<void(const QUrl&)> opener) { m_openUrl = std::move(opener); }

    // State.
    bool isRememberPassword = false;
    bool isAutoLogin = false;
    bool isClickCancelLoginBtn = false;
    bool isDeleteBackward = false;
    bool isAllSelected = false;
    QString inputStr;

    // Views; image views and buttons carry the name of the image they show as "imageName".
    QLineEdit* nameTF = nullptr;
    QLineEdit* passwordTF = nullptr;     // secure
    QLineEdit* passwordShowTF = nullptr; // plain
    QToolButton* eyeBtn = nullptr;
    QPushButton* enterBtn = nullptr;
    QToolButton* showAccountBtn = nullptr;
    QWidget* viewRemberPassword = nullptr;
    QLabel* checkIconImgPassword = nullptr;
    QWidget* viewAutoLogin = nullptr;
    QLabel* checkIconImgAutoLogin = nullptr;
    QLabel* viewForgetPassword = nullptr;
    QLabel* viewRegister = nullptr;
    RemoteImageView* logoImgV = nullptr;
    QWidget* backgroundView = nullptr;
    QLabel* loginingLab = nullptr;
    QPushButton* cancleBtn = nullptr;
    QFrame* errorView = nullptr;
    QLabel* errorLab = nullptr;
    QToolButton* littleQRCodeBtn = nullptr;
    QWidget* QRCodeLoginBgView = nullptr;
    QLabel* QRCodeImgV = nullptr;
    QLabel* qrCodeStatusTF = nullptr;
    QLabel* qrSuccessImgV = nullptr;
    QToolButton* refreshBtn = nullptr;
    QPushButton* backAccountBtn = nullptr;
    QPushButton* downAppBtn = nullptr;
    QLabel* downAppImgV = nullptr;
    QLabel* downAppTitleTF = nullptr;
    QWidget* statusBgView = nullptr;

    VLAccountListVC* accountListVC() const { return m_accountListVC; }
    QWidget* popover() const { return m_popover; }
    bool isLoggingIn() const { return m_loggingIn; }
    bool isObservingUsersLoaded() const { return m_observingUsers; }
    int logoTop() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void windowDidLoad();
    void buildWindow();
    void setImage(QWidget* view, const QString& name);
    void setChecked(QLabel* check, bool on);
    void setEyeOn(bool on);
    bool eyeOn() const;
    void loadAvatar(const QString& name);
    void clearForm();
    void fillWithoutLogin(const QString& name);
    void accountEdited(const QString& text);
    void passwordEdited(QLineEdit* field, const QString& text);
    void afterEveryEdit();
    QString currentPassword() const;
    void observeUsersLoaded(bool on);
    void goLoginIM(quint64 generation);
    // Whether a success belongs to the running login; a cancelled or superseded one is undone.
    bool stillCurrent(quint64 generation);
    void lateSuccess();
    void popoverDidClose();
    void closePopover();
    void openUrl(const QString& path);
    void buildQRPanel();
    void showQRView();
    void hoverChanged(QObject* watched, bool entered);
    // Saves the signed-in account; a password the secret store refused clears both boxes.
    void saveSignedInAccount(const QString& name, const QString& password);
    void passwordNotRemembered();
    // The secret store answers off the GUI thread; fill runs with the account's remembered
    // login while the account field still shows name, no password was typed meanwhile and,
    // unless the fill is for a login, no login is under way.
    void whenRemembered(const QString& name, std::function<void(const VLUserConfig::RememberedLogin&)> fill,
                        bool forLogin = false);
    void showRememberedPassword(const VLUserConfig::RememberedLogin& remembered);
    void loginWithQrCode(const QJsonObject& user, const QString& mobile, const VLUserConfig::RememberedLogin& remembered);

    GKAppDelegate* m_delegate;
    VLUserConfig& m_config;
    std::shared_ptr<LoginService> m_service;
    std::unique_ptr<QWidget> m_window;
    QPointer<QWidget> m_popover;
    VLAccountListVC* m_accountListVC = nullptr;
    std::function<void(const QUrl&)> m_openUrl;
    std::unique_ptr<QrCodeLogin> m_qr;
    QImage m_qrImage;
    // Each login has its number; a cancel moves it on, so completions of a cancelled login
    // find a newer number and are dropped.
    quint64 m_loginGeneration = 0;
    bool m_loggingIn = false;
    bool m_observingUsers = false;
    bool m_loaded = false;
    bool m_toldPasswordNotRemembered = false;
    quint64 m_passwordEdits = 0;
};

} // namespace shell
} // namespace velune
