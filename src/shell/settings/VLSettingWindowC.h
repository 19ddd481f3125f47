#pragma once

#include "shell/settings/VLCleanCacheWindowC.h"

#include <QCheckBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

namespace velune {

class VLDefaultAvatorImageView;

// The "通用" pane of the preferences window: the user's avatar, name and the application
// version, the new-message sound, automatic login for this account, the account page of the
// user centre, cache cleaning and logout. Filled once when made. Main thread only.
class VLSettingWindowC : public QWidget {
public:
    explicit VLSettingWindowC(QWidget* parent = nullptr);
    ~VLSettingWindowC() override;

    void setUpData();
    void clickLogout();
    void clickDeleteAccount();
    void clickOpenMessageSound();
    void clickAutoLogin();
    void clickClearCache();

    static QString accountPageUrl();

    VLDefaultAvatorImageView* userIconImgV() const { return m_avatar; }
    QLabel* userNameTF() const { return m_name; }
    QLabel* currentVersionTF() const { return m_version; }
    QPushButton* logoutBtn() const { return m_logout; }
    QCheckBox* openSoundBtn() const { return m_sound; }
    QCheckBox* autoLoginBtn() const { return m_autoLogin; }
    QPushButton* clearCacheBtn() const { return m_clearCache; }
    QPushButton* accountBtn() const { return m_account; }
    VLCleanCacheWindowC* cleanCacheWindow() const { return m_cleanCacheWindow; }

private:
    VLDefaultAvatorImageView* m_avatar;
    QLabel* m_name;
    QLabel* m_version;
    QCheckBox* m_sound;
    QCheckBox* m_autoLogin;
    QPushButton* m_account;
    QPushButton* m_clearCache;
    QPushButton* m_logout;
    QPointer<VLCleanCacheWindowC> m_cleanCacheWindow;
};

} // namespace velune
