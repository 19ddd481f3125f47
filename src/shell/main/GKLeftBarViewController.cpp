/*
 * Draws the left bar: an avatar, a column of items with unread badges, and a settings button with
 * a dot for news. A click on an item goes through its handler to itemClicked, which deals with
 * unread messages, moves the selection and tells the host. Counts come the other way, through
 * setMessageCount to the item, which shows them later on the main queue. An item's tag is its
 * place in kLooks, its index in m_items and the number given to the host, so these must stay in
 * step. Sign-in and roster notifications refresh the avatar.
 */
#include "shell/main/GKLeftBarViewController.h"

#include "core/GKClientState.h"

#include <QEvent>

#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/defaults/UserDefaults.h"
#include "login/VLUserModule.h"
#include "model/MTUserEntity.h"
#include "shell/main/ShellSessions.h"
#include "shell/main/ShellTexts.h"
#include "shell/settings/AppVCsWindowController.h"
#include "shell/settings/SettingsTexts.h"
#include "shell/settings/VLLogoutProcedure.h"
#include "ui/AvatarViews.h"
#include "web/UserData.h"

#include <QMenu>
#include <QPainter>

#include <iterator>

namespace velune {

namespace st = shelltexts;

namespace {

struct ItemLook {
    const char* selected;
    const char* unselected;
    const char* fallback; // drawn when the application image is missing
    const char* tip;
};
constexpr ItemLook kLooks[] = {
    {"leftBarIconSelectedMessages", "leftBarIconNormalMessages", "消息", "会话"},
    {"leftBarIconSelectedContacts", "leftBarIconNormalContacts", "通讯录", "通讯录"},
    {"leftBarIconSelectedCollect", "leftBarIconNormalCollect", "收藏", "收藏"},
};

// When the application image is missing, the item's word is painted instead, white or grey by
// whether the name contains "Selected", so the pictures' names must keep that word.
// leftBarIconNormalMessages, for example, gives a grey 消息.
QPixmap itemPixmap(const QString& name, const QSize& size, qint64 tag)
{
    const QImage image = RemoteImageSources::instance().named(name);
    if (!image.isNull())
        return QPixmap::fromImage(image.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const bool selected = name.contains(QLatin1String("Selected"));
    painter.setPen(selected ? QColor(255, 255, 255) : QColor(150, 163, 178));
    QFont font;
    font.setPointSize(10);
    painter.setFont(font);
    // A tag outside the table borrows the nearest look: -1 draws the first word, 7 the third.
    const int at = int(std::clamp<qint64>(tag, 0, 2));
    painter.drawText(pixmap.rect(), Qt::AlignCenter, QString::fromUtf8(kLooks[at].fallback));
    return pixmap;
}

} // namespace

// ---- item -------------------------------------------------------------------------------------

GKLeftBarItem::GKLeftBarItem(const QRect& frame, const QString& selectedImage, const QString& unselectedImage,
                             qint64 tag, QWidget* parent)
    : QWidget(parent), m_tag(tag), m_selectedImage(selectedImage), m_unselectedImage(unselectedImage)
{
    setGeometry(frame);
    m_image = new QLabel(this);
    m_image->setAlignment(Qt::AlignCenter);
    // Made after the image label, the transparent button lies above it and takes the clicks while
    // the picture shows through.
    m_button = new QPushButton(this);
    m_button->setFlat(true);
    m_button->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
    m_button->setCursor(Qt::PointingHandCursor);
    if (tag >= 0 && tag < qint64(std::size(kLooks)))
        m_button->setToolTip(QString::fromUtf8(kLooks[tag].tip));
    connect(m_button, &QPushButton::clicked, this, [this] { p_selectedTheItem(); });
    m_badge = new QLabel(this);
    m_badge->setAlignment(Qt::AlignCenter);
    QFont font;
    font.setPointSize(11);
    m_badge->setFont(font);
    m_badge->setStyleSheet(QStringLiteral("background: red; color: white; border-radius: 8px;"));
    m_badge->hide();
    showImageNamed(m_unselectedImage);
    // A hidden widget gets its resize event only when it is shown, so the first layout is done by
    // hand. The handler does not use its argument, which is why null will do.
    resizeEvent(nullptr);
}

void GKLeftBarItem::showImageNamed(const QString& name)
{
    m_shownImage = name;
    // Three fifths of the item: a width of 60 gives 36. The minimum of 1 keeps the pixmap
    // paintable when the item has no size yet.
    m_image->setPixmap(itemPixmap(name, QSize(std::max(1, width() * 3 / 5), std::max(1, height() * 3 / 5)), m_tag));
}

void GKLeftBarItem::setSelected(bool selected)
{
    showImageNamed(selected ? m_selectedImage : m_unselectedImage);
}

QString GKLeftBarItem::badgeText(qint64 count)
{
    // 99 is shown as "99", while 100 and above give the fixed text.
    return count >= 100 ? st::kTooManyUnread : QString::number(count);
}

void GKLeftBarItem::hasUnreadMessage(qint64 count)
{
    // The item may be deleted before the main queue runs the block; the guarded pointer then makes
    // it do nothing.
    QPointer<GKLeftBarItem> self(this);
    MainQueue::async([self, count] {
        if (!self)
            return;
        self->m_badge->setVisible(count != 0);
        self->m_badge->setText(badgeText(count));
        self->layoutBadge();
    });
}

void GKLeftBarItem::layoutBadge()
{
    const int x = width() / 2 + 3;
    const int top = 12; // 12.5 points, on whole pixels
    const QString text = m_badge->text();
    // One character gets 16 by 16, a circle with the sheet's radius of 8; longer text gets its own
    // width plus 8, so 13 pixels of text make 21.
    const int w = text.size() <= 1 ? 16 : QFontMetrics(m_badge->font()).horizontalAdvance(text) + 8;
    m_badge->setGeometry(x, top, w, 16);
}

void GKLeftBarItem::resizeEvent(QResizeEvent*)
{
    m_image->setGeometry(rect());
    m_button->setGeometry(rect());
    // The picture is rendered for the item's size, so each resize makes it anew.
    showImageNamed(m_shownImage);
    layoutBadge();
}

void GKLeftBarItem::p_selectedTheItem()
{
    if (m_clickHandler)
        m_clickHandler(this);
}

// ---- bar --------------------------------------------------------------------------------------

GKLeftBarViewController::GKLeftBarViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("GKLeftBarViewController"));
    // A QWidget subclass without its own painting needs this attribute for the style sheet's
    // background to appear.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#GKLeftBarViewController { background: rgb(54,71,89); }"));
    resize(kWidth, 600);

    m_avatar = new VLDefaultAvatorImageView(this);
    m_avatar->setObjectName(QStringLiteral("avatarImageView"));
    m_avatar->setFixedSize(40, 40);
    QFont initials = m_avatar->defaultNameLabel()->font();
    initials.setPointSize(20);
    m_avatar->defaultNameLabel()->setFont(initials);
    m_avatar->setStyleSheet(QStringLiteral("border-radius: 20px;"));
    m_avatar->setCursor(Qt::PointingHandCursor);
    m_avatar->installEventFilter(this);

    m_settings = new QPushButton(this);
    m_settings->setObjectName(QStringLiteral("settionButton"));
    m_settings->setFlat(true);
    m_settings->setFixedSize(40, 40);
    const QImage normal = RemoteImageSources::instance().named(QStringLiteral("leftBarIconSetting"));
    const QImage pressed = RemoteImageSources::instance().named(QStringLiteral("leftBarIconSettingHighlight"));
    if (normal.isNull()) {
        m_settings->setText(QStringLiteral("⚙"));
    } else {
        QIcon icon(QPixmap::fromImage(normal));
        icon.addPixmap(QPixmap::fromImage(pressed.isNull() ? normal : pressed), QIcon::Active);
        m_settings->setIcon(icon);
        m_settings->setIconSize(QSize(26, 26));
    }
    m_settings->setStyleSheet(QStringLiteral("color: rgb(150,163,178); font-size: 20px; border: none;"));
    connect(m_settings, &QPushButton::clicked, this, [this] { showSettingMenu(); });
    // The other settings actions: the plain preferences window and logging out.
    m_settings->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_settings, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(SettingsTexts::kPreferencesTitle, this, [this] { showPreferenceWindow(); });
        menu.addAction(SettingsTexts::kLogout, this, [this] { showFileManagerView(); });
        menu.exec(m_settings->mapToGlobal(at));
    });

    m_newIcon = new QWidget(this);
    m_newIcon->setObjectName(QStringLiteral("aNewIcon"));
    m_newIcon->setFixedSize(10, 10);
    m_newIcon->setAttribute(Qt::WA_StyledBackground);
    m_newIcon->setStyleSheet(QStringLiteral("background: red; border-radius: 5px;"));
    // Any stored value keeps the dot away; showSettingMenu writes one when the settings are first
    // opened.
    m_newIcon->setVisible(!UserDefaults::standard().value(st::kShowSetNewIconKey).isValid());
    // The dot says the settings hold something new; the tool tips say so too.
    m_newIcon->setToolTip(st::kSettingsNewTip);
    // isHidden reports the dot's own setting; isVisible would be false here in either case,
    // because the bar is not on screen yet.
    m_settings->setToolTip(m_newIcon->isHidden() ? st::kSettingsTip : st::kSettingsNewTip);

    for (qint64 tag = 0; tag < 3; ++tag) {
        auto* item = new GKLeftBarItem(QRect(0, 0, kWidth, kWidth), QString::fromLatin1(kLooks[tag].selected),
                                       QString::fromLatin1(kLooks[tag].unselected), tag, this);
        item->setDelegate(this);
        item->setClickHandler([this](GKLeftBarItem* clicked) { itemClicked(clicked); });
        // The collect item is made even when hidden, so indices in m_items stay equal to tags. A
        // bar reads the flag once, here, so setCollectItemShown has to be called before the bar is
        // made.
        item->setVisible(tag != 2 || collectItemShown());
        m_items.append(item);
    }
    layoutItems();

    NotificationCenter::defaultCenter().addObserver(
        this, st::kUserLoginSuccess, [this](const Notification&) { n_receiveUserLoginSuccessNotification(); });
    // The roster brings the own name and photo after the sign-in; a bar made after the sign-in
    // was announced shows the user at once.
    NotificationCenter::defaultCenter().addObserver(this, VLUserModule::kLoginUsersLoaded, [this](const Notification&) {
        if (!GKClientState::shareInstance().userID().isEmpty())
            n_receiveUserLoginSuccessNotification();
    });
    if (!GKClientState::shareInstance().userID().isEmpty())
        n_receiveUserLoginSuccessNotification();
}

namespace {
bool s_collectItemShown = false;
} // namespace

void GKLeftBarViewController::setCollectItemShown(bool shown) { s_collectItemShown = shown; }
bool GKLeftBarViewController::collectItemShown() { return s_collectItemShown; }

GKLeftBarViewController::~GKLeftBarViewController()
{
    // The observers' lambdas hold this, so leaving them registered would let a later notification
    // call a destroyed bar.
    NotificationCenter::defaultCenter().removeObserver(this);
}

// With a width of 60 the items start at 140, 200 and 260, each 60 high, and the avatar at 200 - 60
// - 40 - 30 = 70, which leaves 30 between it and the first item. The settings button is placed
// from the bottom edge instead, so it follows the height.
void GKLeftBarViewController::layoutItems()
{
    const int w = width();
    // The first item's top edge lies 200 - W below the bar's top; the others follow.
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setGeometry(0, 200 - w + i * w, w, w);
    m_avatar->move((w - m_avatar->width()) / 2, 200 - w - m_avatar->height() - 30);
    m_settings->move((w - m_settings->width()) / 2, height() - m_settings->height() - 20);
    m_newIcon->move(m_settings->x() + m_settings->width() - 8, m_settings->y() + 2);
}

void GKLeftBarViewController::resizeEvent(QResizeEvent*)
{
    layoutItems();
}

bool GKLeftBarViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_avatar && event->type() == QEvent::MouseButtonRelease && m_host)
        m_host->leftBarAvatarClicked();
    return QWidget::eventFilter(watched, event);
}

void GKLeftBarViewController::setMessageCount(qint64 count, quint64 index)
{
    // A negative number turned into quint64 becomes huge, so this one test catches it as well.
    if (index >= quint64(m_items.size()))
        return;
    m_items[int(index)]->hasUnreadMessage(count);
}

void GKLeftBarViewController::changeLeftBarItemUIByTag(qint64 tag)
{
    // Repeating the current tag changes nothing; a new tag without an item leaves all items
    // unselected.
    if (tag == m_currentSelectedIndex)
        return;
    m_currentSelectedIndex = tag;
    for (int i = 0; i < m_items.size(); ++i)
        m_items[i]->setSelected(i == tag);
}

void GKLeftBarViewController::itemClicked(GKLeftBarItem* item)
{
    const qint64 tag = item->tempTag();
    if (tag == 0) {
        // This has to be read before setSelected below. A click on the chat item already selected
        // only asks the chat to scroll, while coming from another item marks the current session
        // as read.
        if (item->isSelected()) {
            NotificationCenter::defaultCenter().post(st::kClickChatIconJustScroll);
        } else {
            ShellSessions& sessions = ShellSessions::instance();
            const QString current = sessions.currentChatingSessionID();
            if (!current.isEmpty() && sessions.getUnreadMessageCountForSessionID(current) != 0) {
                // The read receipt goes out before the local count is cleared; without a current
                // session, or with a count of 0, neither happens.
                sessions.sendSessionReadACK(current);
                sessions.clearUnreadMessagesForSessionID(current);
            }
        }
    } else if (tag == 1) {
        if (m_host)
            m_host->leftBarContactsClicked();
    }
    // Set directly, because changeLeftBarItemUIByTag returns early when the tag is already the
    // current one.
    item->setSelected(true);
    changeLeftBarItemUIByTag(tag);
    // The host is told last, when the bar already shows the new choice, and on repeated clicks
    // too.
    if (m_host)
        m_host->changeChatAndContactsUIByIndex(tag);
}

void GKLeftBarViewController::showSettingMenu()
{
    if (!m_newIcon->isHidden()) {
        // Stored so that a bar made later starts without the dot.
        UserDefaults::standard().setValue(st::kShowSetNewIconKey, QStringLiteral("1"));
        UserDefaults::standard().synchronize();
        m_newIcon->hide();
        m_settings->setToolTip(st::kSettingsTip);
    }
    // The same controller while its window lives; the logout clean-up drops it.
    m_settingWC = AppVCsWindowController::showPreferences();
    if (m_host)
        m_host->leftBarSettingsClicked();
}

void GKLeftBarViewController::showPreferenceWindow()
{
    GKPreferenceWinController& window = GKPreferenceWinController::instance();
    // The one instance is reused, so its settings are loaded again before each showing.
    window.loadGeneralSetting();
    window.show();
    window.raise();
    window.activateWindow();
}

void GKLeftBarViewController::showFileManagerView()
{
    // The same asked logout as the settings pane's, so nothing runs on unasked.
    VLLogoutProcedure::clickLogout(window());
}

void GKLeftBarViewController::n_receiveUserLoginSuccessNotification()
{
    // The roster's own entry is preferred, as it brings the name along with the photo; until it is
    // there, only the photo in UserData is used. The roster's notification runs this method again.
    if (const MTUserEntityPtr me = VLUserModule::shareInstance().myUserEntity()) {
        m_avatar->profileImageWithURLString(me->avatar(), me->realName(), me->simpPy(), QStringLiteral("commonIconHead44"));
        return;
    }
    m_avatar->setImageWithURL(UserData::instance().cPhoto, QStringLiteral("commonIconHead44"), true, true, false,
                              QString(), 1);
}

} // namespace velune
