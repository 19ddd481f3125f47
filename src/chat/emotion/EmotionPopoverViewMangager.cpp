/*
 * Shows the emotion picker in a popup and passes picks to a chat pane. The popover's owner,
 * created on demand, holds the popup, the picker and a plain pointer to the pane that asked last.
 * The picker builds its tabs and pages at the first showing; each page keeps a list of maps and
 * draws one grid cell per entry. A click travels from the grid through the page to the picker,
 * which hands a built-in emotion over directly and looks up other kinds in the image cache first.
 * Slow work runs elsewhere, so its answers check that their target still exists.
 */
#include "chat/emotion/EmotionPopoverViewMangager.h"

#include "chat/ChatTexts.h"
#include "chat/emotion/GKCustomEmotionsModule.h"
#include "chat/image/MTImageDownload.h"
#include "core/DeploymentSettings.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/cloud/CloudTools.h"
#include "core/image/MTImageCache.h"
#include "core/util/FileCopy.h"
#include "db/MTDatabaseUtil.h"
#include "ui/AvatarViews.h"
#include "ui/VLTextPopoverManager.h"
#include "web/UserData.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QStackedWidget>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace velune {

namespace {

constexpr int kLocalItemSide = 40;
constexpr int kImageItemSide = 76;
constexpr int kThumbSide = 88;
constexpr int kPlatformFaces = 16;
constexpr int kLocalEmotions = 146;
const QString kHighlight = QStringLiteral("background-color: rgb(229, 229, 229); border-radius: 3px;");
const QString kClear = QStringLiteral("background-color: transparent;");

// Draws a light grey rounded square of 76 - 12 = 64 pixels, the icon size of an image page, so a
// cell looks the same size before and after its picture arrives.
QIcon placeholderIcon()
{
    QPixmap pixmap(kImageItemSide - 12, kImageItemSide - 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(235, 235, 235));
    painter.drawRoundedRect(pixmap.rect(), 6, 6);
    return QIcon(pixmap);
}

std::unique_ptr<EmotionPopoverViewMangager> g_manager;

} // namespace

// ---- addresses

QString EmotionPages::mediaBaseUrl()
{
    const auto& settings = DeploymentSettings::instance();
    QString base = settings.string(QStringLiteral("emotions.mediaBaseUrl"));
    if (base.isEmpty())
        base = QStringLiteral("https://") + settings.string(QStringLiteral("cloud.general.mediaHost"));
    return base;
}

QString EmotionPages::fullAddress(const QString& urlKey)
{
    // The two-argument arg() fills both places in one pass, so a percent sequence inside the base
    // address is not mistaken for a place marker.
    return urlKey.startsWith(QStringLiteral("http")) ? urlKey : QStringLiteral("%1%2").arg(mediaBaseUrl(), urlKey);
}

EmotionPages::ImageLoad EmotionPages::imageLoadFor(unsigned dataType, const QString& urlKey)
{
    // Platform addresses are already complete when parrinEmotionItems builds them, so they are
    // loaded as they stand.
    if (dataType == kPlatform)
        return {urlKey, false};
    QString address = fullAddress(urlKey);
    // The suffix is taken from the URL's path alone, so a query does not hide it: "a.GIF?x=1" has
    // the path "a.GIF" and counts as "gif". Other images are requested as an 88 by 88 thumbnail,
    // while a GIF keeps its full address.
    if (QFileInfo(QUrl(address).path()).suffix().toLower() != QLatin1String("gif"))
        return {UtilTools::imageUrlStrForThumb(address, QString(), kThumbSide, kThumbSide), true};
    return {address, false};
}

// ---- one page

EmotionCollectionController::EmotionCollectionController(unsigned dataType, QWidget* parent)
    : QWidget(parent), m_dataType(dataType)
{
    m_grid = new QListWidget(this);
    m_grid->setObjectName(QStringLiteral("emotionCollection"));
    m_grid->setViewMode(QListView::IconMode);
    m_grid->setMovement(QListView::Static);
    m_grid->setResizeMode(QListView::Adjust);
    m_grid->setFrameShape(QFrame::NoFrame);
    m_grid->setSelectionMode(QAbstractItemView::NoSelection);
    m_grid->setMouseTracking(true);
    m_grid->setContextMenuPolicy(Qt::CustomContextMenu);
    // Built-in emotions get 40 pixel cells with 28 pixel icons; the image pages get 76 + 4 = 80
    // pixel cells with 76 - 12 = 64 pixel icons.
    const bool local = dataType == EmotionPages::kLocal;
    const int side = local ? kLocalItemSide : kImageItemSide;
    m_grid->setGridSize(QSize(side + (local ? 0 : 4), side + (local ? 0 : 4)));
    m_grid->setIconSize(local ? QSize(28, 28) : QSize(side - 12, side - 12));
    m_grid->setStyleSheet(QStringLiteral("QListWidget { background: white; } "
                                         "QListWidget::item:hover { background-color: rgb(229, 229, 229); border-radius: 3px; }"));
    auto* layout = new QVBoxLayout(this);
    if (local)
        layout->setContentsMargins(8, 8, 8, 8);
    else
        layout->setContentsMargins(10, 12, 10, 12);
    layout->addWidget(m_grid);
    // Cells are identified by row alone, which works because reloadData keeps the grid's rows and
    // m_datas in the same order.
    connect(m_grid, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { btnClick(m_grid->row(item)); });
    connect(m_grid, &QListWidget::customContextMenuRequested, this, &EmotionCollectionController::showMenu);
}

void EmotionCollectionController::setDatas(const QList<QVariantMap>& datas)
{
    m_datas = datas;
    reloadData();
}

void EmotionCollectionController::reloadData()
{
    // Clearing deletes the items, so an image load still under way must not hold an item pointer;
    // it carries the row and address and asks cellShows again when it answers.
    m_grid->clear();
    for (int row = 0; row < m_datas.size(); ++row) {
        const QVariantMap& item = m_datas.at(row);
        // Constructing the item with the grid as parent appends it. Each entry gets a cell, even
        // one without an address, so that row N of the grid stays entry N of m_datas.
        auto* cell = new QListWidgetItem(m_grid);
        if (m_dataType == EmotionPages::kLocal) {
            const QString name = item.value(QStringLiteral("imgName")).toString();
            cell->setIcon(QIcon(EmotionManager::imageResource(name)));
            cell->setToolTip(EmotionManager::instance().getTextFrom(name));
            // Built-in images come straight from the resources, so these cells need neither the
            // placeholder nor a load.
            continue;
        }
        cell->setIcon(placeholderIcon());
        const auto load = EmotionPages::imageLoadFor(m_dataType, item.value(QStringLiteral("urlKey")).toString());
        if (!load.address.isEmpty())
            loadCell(row, load.address, load.checkIsGif, true);
    }
}

bool EmotionCollectionController::cellShows(int row, const QString& address) const
{
    // The grid may have been rebuilt meanwhile: only the same address gets the image.
    return row < m_grid->count()
           && EmotionPages::imageLoadFor(m_dataType, m_datas.value(row).value(QStringLiteral("urlKey")).toString()).address
                  == address;
}

// Runs at most two rounds for one call from reloadData. The first has download set: a cache hit
// sets the icon, a miss starts the download. If that yields only a path, the second round reads
// the cache again with download off, so another miss ends there instead of fetching forever.
void EmotionCollectionController::loadCell(int row, const QString& address, bool checkIsGif, bool download)
{
    // The placeholder shows until the cache answers from its worker; a miss asks the network,
    // whose answer (a path, or a GIF's image) is read the same way.
    RemoteImageSources::instance().fromCacheAsync(
        address, checkIsGif, true, QString(), 0,
        [this, alive = std::weak_ptr<bool>(m_alive), row, address, checkIsGif, download](const QImage& cached) {
            // The weak pointer expires with the page. It has to be tested first, because cellShows
            // already reads members.
            if (alive.expired() || !cellShows(row, address))
                return;
            if (!cached.isNull()) {
                m_grid->item(row)->setIcon(QIcon(QPixmap::fromImage(cached)));
                return;
            }
            if (!download)
                return;
            MTImageDownload::shareInstance().loadFileWithURL(
                address, nullptr, true, checkIsGif,
                [this, alive, row, address, checkIsGif](const QString& path, const QImage& image,
                                                         const std::optional<ImageDownloadError>& error) {
                    // On an error the placeholder simply stays; nothing is shown to the user and
                    // no new attempt is made until the next reloadData.
                    if (alive.expired() || error || !cellShows(row, address))
                        return;
                    if (!image.isNull())
                        m_grid->item(row)->setIcon(QIcon(QPixmap::fromImage(image)));
                    else if (!path.isEmpty())
                        loadCell(row, address, checkIsGif, false);
                });
        });
}

void EmotionCollectionController::btnClick(int row)
{
    // Covers row -1, which the grid gives for an item it does not hold, and a page whose click
    // handler has not been set.
    if (row < 0 || row >= m_datas.size() || !m_btnClick)
        return;
    m_btnClick(m_datas.at(row), m_dataType);
}

// The menu is built once per page and reused, with its two actions bound anew to the given row at
// each call.
QMenu* EmotionCollectionController::menuForRow(int row)
{
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->addAction(ChatTexts::copyEmotion);
        m_menu->addAction(ChatTexts::removeEmotion);
    }
    const QList<QAction*> actions = m_menu->actions();
    // Without dropping the earlier connections, a menu opened on row 2 and later on row 5 would
    // act on both rows when an entry is chosen. The actions are addressed by position, so copy
    // must stay first and remove second.
    for (const auto& connection : m_menuConnections)
        disconnect(connection);
    m_menuConnections = {connect(actions.at(0), &QAction::triggered, this, [this, row] { clickCopyEmotion(row); }),
                         connect(actions.at(1), &QAction::triggered, this, [this, row] { clickDeleEmotion(row); })};
    menuWillOpen(m_menu);
    return m_menu;
}

// Only collected emotions can be copied or removed, so both entries are hidden on the other pages.
void EmotionCollectionController::menuWillOpen(QMenu* menu)
{
    const bool collected = m_dataType == EmotionPages::kLove;
    for (QAction* action : menu->actions())
        action->setVisible(collected);
}

void EmotionCollectionController::showMenu(const QPoint& position)
{
    QListWidgetItem* item = m_grid->itemAt(position);
    if (!item)
        return;
    QMenu* menu = menuForRow(m_grid->row(item));
    // A menu with every entry hidden has nothing to show.
    if (m_dataType == EmotionPages::kLove)
        menu->popup(m_grid->viewport()->mapToGlobal(position));
}

void EmotionCollectionController::clickCopyEmotion(int row)
{
    if (m_dataType != EmotionPages::kLove) {
        VLTextPopoverManager::instance().showHudWithText(ChatTexts::copyNotSupported, m_grid);
        return;
    }
    if (row < 0 || row >= m_datas.size())
        return;
    const QString address = EmotionPages::fullAddress(m_datas.at(row).value(QStringLiteral("urlKey")).toString());
    // The file is looked for on the looks' worker; the clipboard is filled when it answers.
    auto path = std::make_shared<QString>();
    // The shared string carries the result from the worker to the answering step. It stays empty
    // when the cache knows no file or the file is gone from disk, and that is what the answer
    // tests. Holding it by shared pointer keeps it valid even if the page closes meanwhile.
    FileCopy::runAsync(
        FileCopy::Queue::Looks,
        [path, address] {
            const QString cached = MTImageCache::shareInstance().filePathWithKey(address);
            if (!cached.isEmpty() && QFileInfo::exists(cached))
                *path = cached;
        },
        [this, alive = std::weak_ptr<bool>(m_alive), path] {
            if (alive.expired())
                return;
            if (path->isEmpty()) {
                VLTextPopoverManager::instance().showHudWithText(ChatTexts::imageNotFound, m_grid);
                return;
            }
            auto* data = new QMimeData;
            // The clipboard receives a file URL rather than pixels, so a paste yields the cached
            // file itself. The clipboard takes ownership of the mime data.
            data->setUrls({QUrl::fromLocalFile(*path)});
            QApplication::clipboard()->clear();
            QApplication::clipboard()->setMimeData(data);
        });
}

// Removes a collected emotion on the server first and locally only once that succeeds, so a failed
// request leaves the set, the database and the page unchanged.
void EmotionCollectionController::clickDeleEmotion(int row)
{
    if (row < 0 || row >= m_datas.size())
        return;
    // The entry is copied because the list may be replaced while the request runs; by the time of
    // the answer the row could belong to another emotion.
    const QVariantMap item = m_datas.at(row);
    const QString id = item.value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        return;
    auto alive = std::weak_ptr<bool>(m_alive);
    GKCustomEmotionsModule::deleteEmotionOnServer(
        id,
        [this, alive, id, item] {
            // The shared set and the database are updated even if the page has gone by now. Only
            // the redraw needs the page, hence the check after these two calls.
            GKCustomEmotionsModule::shareInstance().delEmotionWithId(id);
            MTDatabaseUtil::instance().delCustomEmoticonWithid(id);
            if (!alive.expired())
                deleteItem(item);
        },
        [this, alive](const std::optional<QString>& message) {
            if (alive.expired())
                return;
            // Three outcomes are told apart: no message at all shows the general failure text, a
            // message with text is shown as it is, and an empty message shows nothing.
            if (!message)
                VLTextPopoverManager::instance().showHudWithText(ChatTexts::requestFailed, m_grid);
            else if (!message->isEmpty())
                VLTextPopoverManager::instance().showHudWithText(*message, window());
        });
}

// Finds the entry by comparing the whole map, not by row, and does nothing to the list if a
// refresh has already taken it out.
void EmotionCollectionController::deleteItem(const QVariantMap& item)
{
    m_datas.removeOne(item);
    reloadData();
}

// ---- the picker

EmotionViewController::EmotionViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("EmotionPopover"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
    resize(352, 300);
}

// The observer is registered in viewDidLoad under this pointer and has to be withdrawn before the
// object goes, or a later notification would call into a destroyed picker.
EmotionViewController::~EmotionViewController() { NotificationCenter::defaultCenter().removeObserver(this); }

// Building is put off until the picker is first shown, and happens before the base class handles
// the event so that the pages exist by then.
void EmotionViewController::showEvent(QShowEvent* event)
{
    if (!m_loaded)
        viewDidLoad();
    QWidget::showEvent(event);
}

void EmotionViewController::viewDidLoad()
{
    if (m_loaded)
        return;
    m_loaded = true;
    xmlParser = std::make_unique<EmotionListXmlParser>(EmotionManager::listResource());
    NotificationCenter::defaultCenter().addObserver(this, GKCustomEmotionsModule::upDataCustomEmotion,
                                                    [this](const Notification& note) { upDataCustomEmotion(note.userInfo); });

    // The platform page appears only if a platform company is configured and the user's company
    // list contains its id. This is decided once, at loading; a later change of the list does not
    // alter the tabs.
    const QString platformCompany = DeploymentSettings::instance().string(QStringLiteral("emotions.platformCompanyId"));
    if (!platformCompany.isEmpty())
        for (const QVariant& company : UserData::instance().companyList)
            if (company.toMap().value(QStringLiteral("companyId")).toString() == platformCompany) {
                _isPVCompany = true;
                break;
            }
    // This order sets the page indexes, and a tab's index is used directly as a page index. The
    // icons assigned below must follow it: with the platform page, collected is at index 2,
    // otherwise at index 1.
    m_arranged = _isPVCompany ? QStringList{EmotionPages::local, EmotionPages::pvEmotion, EmotionPages::love}
                              : QStringList{EmotionPages::local, EmotionPages::love};

    auto* tabBar = new QWidget(this);
    auto* tabs = new QHBoxLayout(tabBar);
    tabs->setContentsMargins(6, 4, 6, 4);
    tabs->setSpacing(4);
    const QString names[3] = {QStringLiteral("emotionBtn"), QStringLiteral("collectionBtn"),
                              QStringLiteral("parrinEmotionBtn")};
    for (int i = 0; i < 3; ++i) {
        m_highlights[i] = new QWidget(tabBar);
        // The names tabHighlight101 to tabHighlight103 also serve as style sheet selectors in
        // selectTab, which confines the background to the frame and keeps it off the button
        // inside.
        m_highlights[i]->setObjectName(QStringLiteral("tabHighlight%1").arg(101 + i));
        auto* inner = new QHBoxLayout(m_highlights[i]);
        inner->setContentsMargins(2, 2, 2, 2);
        m_tabs[i] = new QToolButton(m_highlights[i]);
        m_tabs[i]->setObjectName(names[i]);
        m_tabs[i]->setAutoRaise(true);
        m_tabs[i]->setIconSize(QSize(20, 20));
        inner->addWidget(m_tabs[i]);
        tabs->addWidget(m_highlights[i]);
        connect(m_tabs[i], &QToolButton::clicked, this, [this, i] { selectTab(i, true); });
    }
    tabs->addStretch();
    m_tabs[0]->setIcon(QIcon(QStringLiteral(":/velune/chat-toolbar/emotion.svg")));
    m_tabs[0]->setToolTip(ChatTexts::builtInEmotions);
    const QIcon collected(QStringLiteral(":/velune/chat-toolbar/collected.svg"));
    if (_isPVCompany) {
        m_tabs[1]->setIcon(QIcon(QStringLiteral(":/velune/chat-toolbar/platform.svg")));
        m_tabs[1]->setToolTip(ChatTexts::platformEmotions);
        m_tabs[2]->setIcon(collected);
        m_tabs[2]->setToolTip(ChatTexts::collectedEmotions);
    } else {
        // Hiding the frame hides the third button with it. The button still exists, so loops over
        // all three tabs need no null checks.
        m_highlights[2]->hide();
        m_tabs[1]->setIcon(collected);
        m_tabs[1]->setToolTip(ChatTexts::collectedEmotions);
    }

    emotionPageController = new QStackedWidget(this);
    // Pages are made in page order, so the collected one sits at its index.
    for (const QString& identifier : m_arranged) {
        const unsigned type = identifier == EmotionPages::local    ? EmotionPages::kLocal
                              : identifier == EmotionPages::love ? EmotionPages::kLove
                                                                 : EmotionPages::kPlatform;
        auto* page = new EmotionCollectionController(type, emotionPageController);
        page->setBtnClick([this](const QVariantMap& item, unsigned dataType) { itemClick(item, dataType); });
        page->setDatas(type == EmotionPages::kLocal  ? localEmotionItems()
                       : type == EmotionPages::kLove ? loveEmotionItems()
                                                     : parrinEmotionItems());
        m_pageVCs << page;
        emotionPageController->addWidget(page);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(emotionPageController, 1);
    layout->addWidget(tabBar);
    // The stack already stands on its first page after the pages were added, so this call only has
    // to paint the first tab's highlight.
    emotionClick(false);
}

QToolButton* EmotionViewController::tabButton(int index) const { return index >= 0 && index < 3 ? m_tabs[index] : nullptr; }
QWidget* EmotionViewController::tabHighlight(int index) const
{
    return index >= 0 && index < 3 ? m_highlights[index] : nullptr;
}

// Gives -1 until viewDidLoad has created the stack.
int EmotionViewController::selectedIndex() const
{
    return emotionPageController ? emotionPageController->currentIndex() : -1;
}

// Searches by type because the collected page's index depends on whether the platform page exists.
// Gives null before the pages are built.
EmotionCollectionController* EmotionViewController::collectedPage() const
{
    for (auto* page : m_pageVCs)
        if (page->dataType() == EmotionPages::kLove)
            return page;
    return nullptr;
}

void EmotionViewController::selectTab(int index, bool withSender)
{
    // With only two pages, index 2 is ignored here, so parrinEmotionClick has no effect for users
    // without the platform page.
    if (!m_loaded || index >= m_arranged.size())
        return;
    // Without a sender the page is left as it is and only the highlights are repainted.
    if (withSender && emotionPageController->currentIndex() != index)
        emotionPageController->setCurrentIndex(index);
    for (int i = 0; i < 3; ++i)
        m_highlights[i]->setStyleSheet(QStringLiteral("#%1 { %2 }")
                                           .arg(m_highlights[i]->objectName(), i == index ? kHighlight : kClear));
}

void EmotionViewController::itemClick(const QVariantMap& item, unsigned dataType)
{
    if (dataType == EmotionPages::kLocal) {
        if (auto* pane = currentChattingViewController ? currentChattingViewController() : nullptr)
            pane->emotionViewControllerSelectEmotionFile(this, item.value(QStringLiteral("imgName")).toString());
        return;
    }
    loveImgClick(item.value(QStringLiteral("urlKey")).toString());
}

// Sends a collected or platform emotion, but only if its image is already in the cache; otherwise
// the user is told it was not found and no pane is called.
void EmotionViewController::loveImgClick(const QString& urlKey)
{
    const QString address = EmotionPages::fullAddress(urlKey);
    // The cache is looked at on the looks' worker; the emotion goes when it answers.
    struct Found {
        bool cached = false;
        QString path;
    };
    auto found = std::make_shared<Found>();
    FileCopy::runAsync(
        FileCopy::Queue::Looks,
        [found, address] {
            auto& cache = MTImageCache::shareInstance();
            found->cached = cache.imageFromCacheWithKeyIsExist(address);
            if (found->cached)
                found->path = cache.filePathWithKey(address);
        },
        [self = QPointer<EmotionViewController>(this), found, urlKey] {
            if (!self)
                return;
            if (!found->cached) {
                VLTextPopoverManager::instance().showHudWithText(ChatTexts::imageNotFound, self);
                return;
            }
            // The pane is asked for now, not at the click, so the emotion goes to whichever pane
            // is the delegate when the lookup ends, and to none if it was forgotten meanwhile. It
            // gets the address as stored, not the completed one.
            if (auto* pane = self->currentChattingViewController ? self->currentChattingViewController() : nullptr)
                pane->emotionViewControllerSelectEmotionUrlPath(self, urlKey, found->path);
        });
}

void EmotionViewController::upDataCustomEmotion(const QVariantMap& userInfo)
{
    // The set may change off the main thread; the page is redrawn on it.
    QPointer<EmotionViewController> self(this);
    MainQueue::async([self, userInfo] {
        // Checked again here because the picker may be destroyed between the notification and this
        // step. The page is missing as well if the pages were never built.
        if (!self)
            return;
        EmotionCollectionController* page = self->collectedPage();
        if (!page)
            return;
        // With the flag set, the cells are redrawn from the entries the page already holds;
        // otherwise the entries are first read again from the shared set.
        if (userInfo.value(GKCustomEmotionsModule::justReloadData).toBool())
            page->reloadData();
        else
            page->setDatas(loveEmotionItems());
    });
}

QString EmotionViewController::getTextFrom(const QString& file) const
{
    // Before the view loads the catalogue answers for the same list.
    return xmlParser ? xmlParser->getTextFrom(file) : EmotionManager::instance().getTextFrom(file);
}

QString EmotionViewController::getFileFrom(const QString& text) const
{
    return xmlParser ? xmlParser->getFileFrom(text) : EmotionManager::instance().getFileFrom(text);
}

QList<QVariantMap> EmotionViewController::localEmotionItems()
{
    QList<QVariantMap> items;
    for (int i = 0; i < kLocalEmotions; ++i)
        items << QVariantMap{{QStringLiteral("imgName"), QStringLiteral("bq%1@2x.png").arg(i)}};
    return items;
}

QList<QVariantMap> EmotionViewController::parrinEmotionItems()
{
    // Only the host of the media base is used; its scheme, port and path are dropped and https is
    // put in front. The result begins with "http", so fullAddress later leaves it unchanged.
    QString host = QUrl(EmotionPages::mediaBaseUrl()).host();
    QList<QVariantMap> items;
    for (int i = 1; i <= kPlatformFaces; ++i)
        items << QVariantMap{{QStringLiteral("urlKey"), QStringLiteral("https://%1/parrinClient/face/%2.gif").arg(host).arg(i)}};
    return items;
}

QList<QVariantMap> EmotionViewController::loveEmotionItems()
{
    QList<QVariantMap> items;
    // The id is kept beside the address because clickDeleEmotion needs it for the server; an entry
    // without one cannot be removed.
    for (const auto& record : GKCustomEmotionsModule::shareInstance().getAllEmotions())
        items << QVariantMap{{QStringLiteral("urlKey"), record.url.isNull() ? QString(QLatin1String("")) : record.url},
                             {QStringLiteral("id"), record.idStr}};
    return items;
}

// ---- the owner of the popover

EmotionPopoverViewMangager::EmotionPopoverViewMangager()
{
    // The popup has no parent widget, so the destructor must delete it. As a Qt::Popup window it
    // also closes by itself on a click outside, without closePopover being called.
    m_popover = new QFrame(nullptr, Qt::Popup);
    m_popover->setObjectName(QStringLiteral("emotionPopover"));
    m_popover->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(m_popover);
    layout->setContentsMargins(1, 1, 1, 1);
    m_picker = new EmotionViewController(m_popover);
    // The picker asks for the delegate at each pick instead of storing it, so a change made by
    // showPopover or forgetDelegate takes effect at once.
    m_picker->currentChattingViewController = [this] { return delegate(); };
    layout->addWidget(m_picker);
    // One pixel of margin on each side: the picker's 352 by 300 becomes 354 by 302.
    m_popover->resize(354, 302);
}

EmotionPopoverViewMangager::~EmotionPopoverViewMangager()
{
    // Widgets may only go while the application still runs.
    if (QCoreApplication::instance())
        delete m_popover.data();
}

EmotionPopoverViewMangager& EmotionPopoverViewMangager::instance()
{
    if (!g_manager) {
        g_manager.reset(new EmotionPopoverViewMangager());
        // Quitting without a logout drops the popover before the application goes.
        static const bool watched = [] {
            // The static makes this connection once per run, even though the manager may be
            // dropped at logout and built again several times. The handler works on the global
            // pointer, so it suits whichever manager exists then.
            QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, [] { attempDealloc(); });
            return true;
        }();
        Q_UNUSED(watched);
    }
    return *g_manager;
}

// References and picker pointers obtained earlier are invalid after this; the next instance() call
// builds a new popover without a delegate.
void EmotionPopoverViewMangager::attempDealloc() { g_manager.reset(); }

bool EmotionPopoverViewMangager::exists() { return bool(g_manager); }

EmotionViewControllerDelegate* EmotionPopoverViewMangager::delegate() const { return m_delegate; }

// Must be called before a pane is destroyed, since the delegate is a plain pointer. The comparison
// matters when another pane has opened the popover since: the old pane's farewell then leaves the
// new delegate in place.
void EmotionPopoverViewMangager::forgetDelegate(EmotionViewControllerDelegate* delegate)
{
    if (m_delegate == delegate)
        m_delegate = nullptr;
}

void EmotionPopoverViewMangager::showPopover(QWidget* button, EmotionViewControllerDelegate* delegate)
{
    m_delegate = delegate;
    GKCustomEmotionsModule::loadEmoticonListData();
    if (button && m_popover) {
        const QPoint topLeft = button->mapToGlobal(QPoint(0, 0));
        // Centres the popover over the button with its lower edge at the button's top. A button 24
        // wide at (600, 800) puts the 354 by 302 popover at x = 600 + 12 - 177 = 435 and y = 800 -
        // 302 = 498.
        QPoint at(topLeft.x() + button->width() / 2 - m_popover->width() / 2, topLeft.y() - m_popover->height());
        // Above the toolbar, where the input lies under it; below when the screen has no room.
        if (const QScreen* screen = button->screen()) {
            const QRect area = screen->availableGeometry();
            if (at.y() < area.top())
                at.setY(topLeft.y() + button->height());
            // Keeps the popover within the screen's left and right edges. The qMax holds the upper
            // bound at or above the lower one, as qBound requires, so on a screen narrower than
            // the popover it starts at the left edge.
            at.setX(qBound(area.left(), at.x(), qMax(area.left(), area.right() - m_popover->width())));
        }
        m_popover->move(at);
    }
    if (m_popover)
        m_popover->show();
    // Has to follow show(): at the first opening it is the showing that builds the pages and
    // registers the picker for this notification. The flag asks for a redraw only, which gives
    // images that failed to load before another try.
    NotificationHelp::postNotification(GKCustomEmotionsModule::upDataCustomEmotion,
                                       {{GKCustomEmotionsModule::justReloadData, true}});
}

void EmotionPopoverViewMangager::closePopover()
{
    if (m_popover)
        m_popover->hide();
}

bool EmotionPopoverViewMangager::isShown() const { return m_popover && m_popover->isVisible(); }

QString EmotionPopoverViewMangager::getTextWithEmotion(const QString& file) const
{
    // The picker is held by a guarded pointer that turns null if the widget is destroyed; the
    // shared manager then answers from the same list.
    return m_picker ? m_picker->getTextFrom(file) : EmotionManager::instance().getTextFrom(file);
}

} // namespace velune
