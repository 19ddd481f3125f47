/*
 * Builds the settings pane and wires its controls to click methods that act at once on shared
 * services: the preferences, the per-user config, the logout procedure, the sign-on module and the
 * window manager. The constructor lays the widgets out and ends with setUpData, which reads the
 * stored values into them; the two check boxes write back the other way. Nothing here listens for
 * later changes, so the pane shows what the last setUpData call read. The cache-cleaning window is
 * the one thing kept between clicks: a guarded pointer tracks it and the window manager knows it
 * by a fixed key.
 */
#include "shell/settings/VLSettingWindowC.h"

#include "core/MainQueue.h"
#include "core/crypto/DeviceTools.h"
#include "core/util/StringAddition.h"
#include "login/GKUserPreferences.h"
#include "login/VLUserConfig.h"
#include "login/VLUserModule.h"
#include "model/MTUserEntity.h"
#include "shell/settings/AppVCsWindowController.h"
#include "shell/settings/SettingsTexts.h"
#include "shell/settings/VLCleanCacheWindowC.h"
#include "shell/settings/VLLogoutProcedure.h"
#include "ui/AvatarViews.h"
#include "ui/VLWindowControllersManager.h"
#include "web/GKHttpModule.h"
#include "web/GKHttpModuleSignOn.h"
#include "ui/ExternalOpen.h"
#include "ui/PeerText.h"

#include <QApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QUrl>
#include <QVBoxLayout>

namespace velune {

namespace T = SettingsTexts;

namespace {
// Registration and both removals go through this one key; a different string in any of them would
// leave a dead window listed in the manager.
const QString kCleanCacheKey = QStringLiteral("VLCleanCacheWindowC");
}

VLSettingWindowC::VLSettingWindowC(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLSettingWindowC"));
    // A plain QWidget paints its palette's Window colour only with auto-fill on.
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);
    setFixedSize(460, 400);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(40, 30, 40, 30);
    layout->setSpacing(12);

    auto* head = new QHBoxLayout;
    m_avatar = new VLDefaultAvatorImageView(this);
    m_avatar->setObjectName(QStringLiteral("userIconImgV"));
    m_avatar->setFixedSize(60, 60);
    // The avatar's constructor gives the initial 14 pixels. The point size replaces that here,
    // before setUpData runs, because the initial is measured and centred when it is set, not when
    // the font changes.
    QFont initials = m_avatar->defaultNameLabel()->font();
    initials.setPointSize(24);
    m_avatar->defaultNameLabel()->setFont(initials);
    // Half of the fixed 60, which makes the style-sheet box a circle; the two numbers change
    // together.
    m_avatar->setStyleSheet(QStringLiteral("border-radius: 30px;"));
    head->addWidget(m_avatar);
    auto* who = new QVBoxLayout;
    m_name = new QLabel(this);
    m_name->setObjectName(QStringLiteral("userNameTF"));
    QFont big = m_name->font();
    big.setPointSize(15);
    big.setBold(true);
    m_name->setFont(big);
    m_version = new QLabel(this);
    m_version->setObjectName(QStringLiteral("currentVersionTF"));
    m_version->setStyleSheet(QStringLiteral("color: rgb(140,140,140);"));
    who->addWidget(m_name);
    who->addWidget(m_version);
    head->addSpacing(14);
    head->addLayout(who, 1);
    layout->addLayout(head);
    layout->addSpacing(10);

    m_sound = new QCheckBox(T::kNewMessageSound, this);
    m_sound->setObjectName(QStringLiteral("openSoundBtn"));
    // clicked, not toggled: setChecked in setUpData emits toggled but not clicked, so loading the
    // stored values never writes them back.
    connect(m_sound, &QCheckBox::clicked, this, [this] { clickOpenMessageSound(); });
    m_autoLogin = new QCheckBox(T::kAutoLogin, this);
    m_autoLogin->setObjectName(QStringLiteral("autoLoginBtn"));
    connect(m_autoLogin, &QCheckBox::clicked, this, [this] { clickAutoLogin(); });
    layout->addWidget(m_sound);
    layout->addWidget(m_autoLogin);
    layout->addSpacing(6);

    auto makeButton = [this](const QString& title, const QString& name) {
        auto* button = new QPushButton(title, this);
        button->setObjectName(name);
        button->setFixedHeight(30);
        button->setCursor(Qt::PointingHandCursor);
        return button;
    };
    m_account = makeButton(T::kAccountManagement, QStringLiteral("accountBtn"));
    connect(m_account, &QPushButton::clicked, this, [this] { clickDeleteAccount(); });
    m_clearCache = makeButton(T::kClearCache, QStringLiteral("clearCacheBtn"));
    connect(m_clearCache, &QPushButton::clicked, this, [this] { clickClearCache(); });
    auto* row = new QHBoxLayout;
    row->addWidget(m_account);
    row->addWidget(m_clearCache);
    layout->addLayout(row);
    // The stretch takes the spare height and keeps the logout button at the bottom edge.
    layout->addStretch(1);

    m_logout = makeButton(T::kLogout, QStringLiteral("logoutBtn"));
    m_logout->setStyleSheet(QStringLiteral(
        "QPushButton { background: rgb(38,132,255); color: white; border: none; border-radius: 4px; }"
        "QPushButton:pressed { background: rgb(28,110,220); }"));
    connect(m_logout, &QPushButton::clicked, this, [this] { clickLogout(); });
    layout->addWidget(m_logout);

    // Must come last: it fills labels and boxes whose pointers hold nothing until the lines above
    // have run.
    setUpData();
}

VLSettingWindowC::~VLSettingWindowC()
{
    // The window has no parent, so Qt would not delete it with the pane. The guarded pointer is
    // null when the user has already closed it. The delete emits destroyed while this pane can
    // still receive it, so the key is removed once more from there.
    if (m_cleanCacheWindow) {
        VLWindowControllersManager::instance().removeWindowForKey(kCleanCacheKey);
        delete m_cleanCacheWindow.data();
    }
}

// Sets values and makes no widgets, so it can be called again to refresh the pane.
void VLSettingWindowC::setUpData()
{
    m_version->setText(T::kVersionFormat.arg(UtilTools::getVersion(), StringAddition::getAppVer()));
    m_sound->setChecked(GKUserPreferences::defaultInstance().playNewMesageSound());
    auto& config = VLUserConfig::sharedInstance();
    // Automatic login is stored per account, hence the lookup by the current user's name.
    m_autoLogin->setChecked(config.isAutoLoginByName(config.currentUserName()));
    // With no user entity at hand the avatar and name stay as they were, while the version and
    // both boxes are still filled.
    if (const MTUserEntityPtr me = VLUserModule::shareInstance().myUserEntity()) {
        m_avatar->profileImageWithURLString(me->avatar(), me->realName(), me->simpPy(), QStringLiteral("commonIconHead44"));
        peertext::setLabel(m_name, me->realName());
    }
}

void VLSettingWindowC::clickLogout()
{
    // The question is a sheet on the preferences window that holds this pane.
    VLLogoutProcedure::clickLogout(window());
}

QString VLSettingWindowC::accountPageUrl()
{
    // Exactly one slash joins base and path: "host" and "host/" both become "host/" plus the path.
    // An empty base gets no slash, which leaves the path alone.
    QString base = GKHttpModule::baseUrl(WebHostKind::UserCenter);
    if (!base.isEmpty() && !base.endsWith(u'/'))
        base += u'/';
    return base + T::kAccountPagePath;
}

// Deletes nothing itself; it opens the account page outside the client. The handlers capture the
// address and the opener by value and never this pane, so an answer may arrive after the pane is
// gone.
void VLSettingWindowC::clickDeleteAccount()
{
    const QString plain = accountPageUrl();
    // The signed-on address comes from a server reply, so the scheme is checked first: http and
    // https open, anything else, such as a file address, is dropped without a message.
    const auto open = [](const QString& address) {
        const QUrl url(address);
        if (url.isValid() && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")))
            ExternalOpen::open(url);
    };
    // Signed on when the sign-on works; the plain page otherwise.
    GKHttpModuleSignOn::authLoginToJumpUrl(
        plain,
        [open, plain](const QJsonObject& reply) {
            // Each step of this chain yields an empty value when its key is missing or of another
            // type, so an unexpected reply ends as an empty string and the plain page opens.
            const QString ssoUrl = reply.value(u"data").toObject().value(u"ssoUrl").toString();
            MainQueue::async([open, plain, ssoUrl] { open(ssoUrl.isEmpty() ? plain : ssoUrl); });
        },
        [open, plain](const SignOnError&) { open(plain); });
}

void VLSettingWindowC::clickOpenMessageSound()
{
    // The box has already flipped when clicked is emitted, so isChecked is the new state.
    GKUserPreferences::defaultInstance().setPlayNewMesageSound(m_sound->isChecked());
}

void VLSettingWindowC::clickAutoLogin()
{
    const bool on = m_autoLogin->isChecked();
    // Turning the box on writes both fields as true. Turning it off writes isAutoLogin as false
    // alone, so a remembered password stays remembered.
    QVariantMap fields{{QStringLiteral("isAutoLogin"), on}};
    // Logging in by itself needs the password.
    if (on)
        fields.insert(QStringLiteral("isRememberPassword"), true);
    VLUserConfig::sharedInstance().updateUserInfo(fields);
}

void VLSettingWindowC::clickClearCache()
{
    // A window still open is reused: a further click centres it again, updates it and brings it to
    // the front.
    if (!m_cleanCacheWindow) {
        m_cleanCacheWindow = new VLCleanCacheWindowC;
        // Deleting on close is what clears the guarded pointer and fires destroyed; a merely
        // hidden window would stay registered.
        m_cleanCacheWindow->setAttribute(Qt::WA_DeleteOnClose);
        // Closing forgets the window, so the next click builds a fresh one.
        connect(m_cleanCacheWindow.data(), &QObject::destroyed, this,
                [] { VLWindowControllersManager::instance().removeWindowForKey(kCleanCacheKey); });
    }
    QWidget* w = m_cleanCacheWindow;
    // move places the top left corner, hence half the size off the centre: a 400 by 300 window
    // centred on (960, 540) goes to (760, 390). Without a screen it stays where it is.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        w->move(screen->availableGeometry().center() - QPoint(w->width() / 2, w->height() / 2));
    m_cleanCacheWindow->updateData();
    w->show();
    w->raise();
    w->activateWindow();
    VLWindowControllersManager::instance().addWindow(w, kCleanCacheKey);
}

} // namespace velune
