#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include <functional>

namespace velune {

class VLDefaultAvatorImageView;

class GKLeftBarItemDelegate {
public:
    virtual ~GKLeftBarItemDelegate() = default;
    virtual void changeLeftBarItemUIByTag(qint64 tag) = 0;
};

// One tab of the left bar: its image, a transparent button over it and the unread badge.
class GKLeftBarItem : public QWidget {
public:
    GKLeftBarItem(const QRect& frame, const QString& selectedImage, const QString& unselectedImage, qint64 tag,
                  QWidget* parent = nullptr);

    qint64 tempTag() const { return m_tag; }
    void setSelected(bool selected);
    // Selected exactly when its image view shows the selected image.
    bool isSelected() const { return m_shownImage == m_selectedImage; }
    QString shownImageName() const { return m_shownImage; }
    // Shows an image without touching the selection bookkeeping.
    void showImageNamed(const QString& name);
    // From any thread; applied on the main queue in the order asked.
    void hasUnreadMessage(qint64 count);
    void setDelegate(GKLeftBarItemDelegate* delegate) { m_delegate = delegate; }
    // The button's action.
    void p_selectedTheItem();
    // What the item does besides selecting itself (set by the bar).
    void setClickHandler(std::function<void(GKLeftBarItem*)> handler) { m_clickHandler = std::move(handler); }

    QLabel* badge() const { return m_badge; }
    QPushButton* button() const { return m_button; }
    static QString badgeText(qint64 count);

protected:
    void resizeEvent(QResizeEvent*) override;

private:
    void layoutBadge();

    qint64 m_tag;
    QString m_selectedImage;
    QString m_unselectedImage;
    QString m_shownImage;
    QLabel* m_image;
    QPushButton* m_button;
    QLabel* m_badge;
    GKLeftBarItemDelegate* m_delegate = nullptr;
    std::function<void(GKLeftBarItem*)> m_clickHandler;
};

// What the bar asks of the main window.
class GKLeftBarHost {
public:
    virtual ~GKLeftBarHost() = default;
    virtual void changeChatAndContactsUIByIndex(qint64 index) = 0;
    // The contacts item also refreshes the groups the user administers.
    virtual void leftBarContactsClicked() {}
    virtual void leftBarSettingsClicked() {}
    // The user's own avatar: the personal card.
    virtual void leftBarAvatarClicked() {}
};

// The dark column at the window's left edge: the user's avatar, three tabs with unread badges
// and the settings button with its "new" dot.
class GKLeftBarViewController : public QWidget, public GKLeftBarItemDelegate {
public:
    static constexpr int kWidth = 70;

    explicit GKLeftBarViewController(QWidget* parent = nullptr);
    // The favourites tab shows once a favourites page is installed (before the bar is made).
    static void setCollectItemShown(bool shown);
    static bool collectItemShown();
    ~GKLeftBarViewController() override;

    void setHost(GKLeftBarHost* host) { m_host = host; }
    void setMessageCount(qint64 count, quint64 index);
    void changeLeftBarItemUIByTag(qint64 tag) override;
    qint64 currentSelectedIndex() const { return m_currentSelectedIndex; }
    const QList<GKLeftBarItem*>& items() const { return m_items; }
    VLDefaultAvatorImageView* avatarImageView() const { return m_avatar; }
    QPushButton* settionButton() const { return m_settings; }
    QWidget* aNewIcon() const { return m_newIcon; }

    // The settings button: the preferences window.
    void showSettingMenu();
    // The plain preferences window (hot keys and notifications).
    void showPreferenceWindow();
    void showPerferenceSetting() { showPreferenceWindow(); }
    // Logs out, asking first.
    void showFileManagerView();
    void n_receiveUserLoginSuccessNotification();

protected:
    void resizeEvent(QResizeEvent*) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void itemClicked(GKLeftBarItem* item);
    void layoutItems();

    QList<GKLeftBarItem*> m_items;
    qint64 m_currentSelectedIndex = -1;
    VLDefaultAvatorImageView* m_avatar;
    QPushButton* m_settings;
    QWidget* m_newIcon;
    GKLeftBarHost* m_host = nullptr;
    // The preferences window while it exists (the logout clean-up drops it).
    QPointer<QWidget> m_settingWC;
};

} // namespace velune
