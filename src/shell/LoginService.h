#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

namespace velune {

// What the login window needs of the login sequence and the services around it. The real one
// forwards to the login subsystem; tests script their own.
class LoginService {
public:
    using Success = std::function<void()>;
    using Failure = std::function<void(const QString& text)>;

    virtual ~LoginService() = default;

    // Unpacks the shipped emotions when needed and sends the install record once per version.
    virtual void prepareAtSetUp() {}
    // The window's two check boxes, for the remembered account.
    struct Choices {
        bool rememberPassword = false;
        bool autoLogin = false;
    };
    // User-centre sign-in, IM credentials and the user's database; failure carries a text or
    // nothing.
    virtual void loginWithUserName(const QString& account, const QString& password, const Choices& choices,
                                   Success success, Failure failure) = 0;
    // The QR-code login after the phone confirmed, with the status reply's user record: the
    // same halves as loginWithUserName. Services without it keep the QR side hidden.
    virtual bool offersQrCodeLogin() const { return false; }
    virtual void loginWithQrCode(const QJsonObject& user, Success success, Failure failure)
    {
        (void)user;
        (void)success;
        if (failure)
            failure(QString());
    }
    // The user's chat page set, after a successful sign-in.
    virtual void preparePageSet() {}
    // Friends, colleagues, remarks and emoticons; the roster posts the users-loaded notification
    // once all have answered.
    virtual void loadUsers() = 0;
    // The IM half: connect and log in over IM.
    virtual void loginWithIMSuccess(Success success, Failure failure) = 0;
    // The user pressed cancel: nothing of the running login may complete afterwards.
    virtual void cancelLogin() {}
    // After the hand-over: the service accounts, and the login record 0.5 s later.
    virtual void loadRobotData() {}
    virtual void sendLoginRecord() {}
    // The user-centre base address for the forgotten-password and register pages.
    virtual QString userCenterBaseUrl() const { return {}; }
};

} // namespace velune
