#pragma once

#include "chat/emotion/EmotionManager.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QVariantMap>
#include <QWidget>

#include <functional>
#include <memory>

class QListWidget;
class QListWidgetItem;
class QMenu;
class QStackedWidget;
class QToolButton;

namespace velune {

class EmotionViewController;

// What a pick asks of the chat pane in front.
class EmotionViewControllerDelegate {
public:
    virtual ~EmotionViewControllerDelegate() = default;
    // A built-in emotion, by image name, goes into the input.
    virtual void emotionViewControllerSelectEmotionFile(EmotionViewController* picker, const QString& file) = 0;
    // A collected or platform emotion (its address as stored, the cached file) is sent at once.
    virtual void emotionViewControllerSelectEmotionUrlPath(EmotionViewController* picker, const QString& url,
                                                           const QString& path) = 0;
};

namespace EmotionPages {
inline constexpr unsigned kLocal = 0;
inline constexpr unsigned kLove = 1;
inline constexpr unsigned kPlatform = 2;
inline const QString local = QStringLiteral("local");
inline const QString love = QStringLiteral("love");
inline const QString pvEmotion = QStringLiteral("pvEmotion");

// The media host's base address before a stored path ("emotions.mediaBaseUrl", else
// https:// and the general media host).
QString mediaBaseUrl();
// The address as stored when it begins with "http", else the media host's base before it.
QString fullAddress(const QString& urlKey);
// What a cell of the collected (1) or platform (2) page loads, and whether the loader's GIF
// check is on.
struct ImageLoad {
    QString address;
    bool checkIsGif = false;
};
ImageLoad imageLoadFor(unsigned dataType, const QString& urlKey);
} // namespace EmotionPages

// One page of the picker: a grid of one kind of emotion.
class EmotionCollectionController : public QWidget {
    Q_OBJECT
public:
    using ItemClick = std::function<void(const QVariantMap& item, unsigned dataType)>;

    EmotionCollectionController(unsigned dataType, QWidget* parent = nullptr);

    unsigned dataType() const { return m_dataType; }
    const QList<QVariantMap>& datas() const { return m_datas; }
    void setDatas(const QList<QVariantMap>& datas);
    void reloadData();
    void setBtnClick(ItemClick click) { m_btnClick = std::move(click); }
    QListWidget* emotionCollection() const { return m_grid; }

    // Cell actions by row (the grid's click and context menu call these).
    void btnClick(int row);
    QMenu* menuForRow(int row);
    void menuWillOpen(QMenu* menu);
    void clickCopyEmotion(int row);
    void clickDeleEmotion(int row);

private:
    void showMenu(const QPoint& position);
    void deleteItem(const QVariantMap& item);
    bool cellShows(int row, const QString& address) const;
    void loadCell(int row, const QString& address, bool checkIsGif, bool download);

    unsigned m_dataType;
    QList<QVariantMap> m_datas;
    ItemClick m_btnClick;
    QListWidget* m_grid = nullptr;
    QPointer<QMenu> m_menu;
    QList<QMetaObject::Connection> m_menuConnections;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// The picker: tabs over up to three pages (built-in, platform faces, collected).
class EmotionViewController : public QWidget {
    Q_OBJECT
public:
    explicit EmotionViewController(QWidget* parent = nullptr);
    ~EmotionViewController() override;

    // Builds the pages; at the first showing.
    void viewDidLoad();
    bool isViewLoaded() const { return m_loaded; }

    bool isPVCompany() const { return _isPVCompany; }
    const QStringList& arrangedObjects() const { return m_arranged; }
    const QList<EmotionCollectionController*>& pageVCs() const { return m_pageVCs; }
    EmotionCollectionController* collectedPage() const;
    int selectedIndex() const;

    void emotionClick(bool withSender = true) { selectTab(0, withSender); }
    void collectionClick(bool withSender = true) { selectTab(1, withSender); }
    void parrinEmotionClick(bool withSender = true) { selectTab(2, withSender); }
    QToolButton* tabButton(int index) const;
    QWidget* tabHighlight(int index) const;

    void loveImgClick(const QString& urlKey);
    void upDataCustomEmotion(const QVariantMap& userInfo);

    QString getTextFrom(const QString& file) const;
    QString getFileFrom(const QString& text) const;

    static QList<QVariantMap> localEmotionItems();
    static QList<QVariantMap> parrinEmotionItems();
    static QList<QVariantMap> loveEmotionItems();

    std::function<EmotionViewControllerDelegate*()> currentChattingViewController;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void selectTab(int index, bool withSender);
    void itemClick(const QVariantMap& item, unsigned dataType);

    bool m_loaded = false;
    bool _isPVCompany = false;
    std::unique_ptr<EmotionListXmlParser> xmlParser;
    QStringList m_arranged;
    QList<EmotionCollectionController*> m_pageVCs;
    QStackedWidget* emotionPageController = nullptr;
    QToolButton* m_tabs[3] = {};
    QWidget* m_highlights[3] = {};
};

// Owns the popover and its picker; one for all chat panes until logout.
class EmotionPopoverViewMangager {
public:
    static EmotionPopoverViewMangager& instance();
    static void attempDealloc();
    static bool exists();

    // Opens below or above the emotion button; picks go to delegate (the pane that asked).
    void showPopover(QWidget* button, EmotionViewControllerDelegate* delegate);
    void closePopover();
    bool isShown() const;
    QString getTextWithEmotion(const QString& file) const;

    EmotionViewController* emotionViewController() const { return m_picker; }
    QFrame* popover() const { return m_popover; }
    // The pane a pick goes to; cleared when that pane goes away.
    EmotionViewControllerDelegate* delegate() const;
    void forgetDelegate(EmotionViewControllerDelegate* delegate);

    ~EmotionPopoverViewMangager();

private:
    EmotionPopoverViewMangager();

    QPointer<QFrame> m_popover;
    QPointer<EmotionViewController> m_picker;
    EmotionViewControllerDelegate* m_delegate = nullptr;
};

} // namespace velune
