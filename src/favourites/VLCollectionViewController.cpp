/*
 * Shows the saved favourites in an embedded web page, with a search field, a refresh button and a
 * loading indicator. The constructor starts loading the page; a refresh asked for before pageReady
 * is remembered and run then. A refresh empties the page, syncs the favourites and loads the first
 * page of the list, while typing replaces the list with database hits. The steps are asynchronous,
 * so callbacks first check m_alive, and those of a search also compare m_searchGeneration to drop
 * outdated results.
 */
#include "favourites/VLCollectionViewController.h"

#include "core/Logging.h"
#include "core/NotificationCenter.h"
#include "core/defaults/UserDefaults.h"
#include "db/MTDatabaseUtil.h"
#include "favourites/FavouritesTexts.h"
#include "model/MTMessageEntity.h"
#include "msgview/MsgViewTexts.h"
#include "msgview/VLChatWKWebView.h"

#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace velune {

namespace ft = favouritestexts;

namespace {

const QString kNormalButton = QStringLiteral(
    "QPushButton { border: none; color: rgb(150,150,150); font-size: 18px; background: transparent; }"
    "QPushButton:disabled { color: rgb(210,210,210); }");
// Has no disabled rule, unlike kNormalButton, so a button disabled while it wears this style would
// stay orange.
const QString kHoverButton = QStringLiteral(
    "QPushButton { border: none; color: rgb(255,152,0); font-size: 18px; background: transparent; }");

// Converts to the base message pointer that the web controller takes, leaving out null entries.
QList<MTMessageEntityPtr> asMessages(const QList<VLCollectMessagePtr>& favourites)
{
    QList<MTMessageEntityPtr> out;
    for (const auto& f : favourites)
        if (f)
            out << f;
    return out;
}

} // namespace

VLCollectionViewController::VLCollectionViewController(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLCollectionViewController"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    m_topLine = new QWidget(this);
    m_topLine->setObjectName(QStringLiteral("topLine"));
    m_topLine->setAttribute(Qt::WA_StyledBackground);
    m_topLine->setStyleSheet(QStringLiteral("background: rgb(239,239,239);"));

    m_searchF = new QLineEdit(this);
    m_searchF->setObjectName(QStringLiteral("searchF"));
    m_searchF->setPlaceholderText(ft::kSearchPlaceholder);
    m_searchF->setClearButtonEnabled(true);
    m_searchF->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid rgb(225,225,225); border-radius: 12px; "
                                            "padding: 0 10px; background: white; }"));

    m_refreshBtn = new QPushButton(QStringLiteral("⟳"), this);
    m_refreshBtn->setObjectName(QStringLiteral("refreshBtn"));
    m_refreshBtn->setToolTip(ft::kRefresh);
    m_refreshBtn->setCursor(Qt::PointingHandCursor);
    m_refreshBtn->setStyleSheet(kNormalButton);
    m_refreshBtn->installEventFilter(this);

    m_countTF = new QLabel(this);
    m_countTF->setObjectName(QStringLiteral("countTF"));
    // The text comes from searchCountHtml as HTML, so the format is fixed rather than left for the
    // label to detect.
    m_countTF->setTextFormat(Qt::RichText);
    m_countTF->hide();

    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    // An empty range makes QProgressBar a busy indicator, as the length of a sync is not known.
    m_progressIndicator->setRange(0, 0);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setFixedSize(120, 6);
    m_progressTF = new QLabel(ft::kLoading, this);
    m_progressTF->setObjectName(QStringLiteral("progressTF"));
    m_progressTF->setStyleSheet(QStringLiteral("color: rgb(150,150,150);"));

    m_noDataImg = new QLabel(ft::kNoFavourites, this);
    m_noDataImg->setObjectName(QStringLiteral("noDataImg"));
    m_noDataImg->setAlignment(Qt::AlignCenter);
    m_noDataImg->setStyleSheet(QStringLiteral("color: rgb(170,170,170); font-size: 15px;"));
    m_noDataImg->hide();

    m_webView = new VLChatWKWebView(this);
    m_webView->setObjectName(QStringLiteral("collectWebView"));
    m_webView->controller().webType = 3;
    m_webView->hide();

    connect(m_searchF, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
    connect(m_refreshBtn, &QPushButton::clicked, this, [this] { clickToRefresh(); });
    // Connected before the load is started at the end of the constructor, so its outcome cannot be
    // missed.
    connect(m_webView, &VLChatWKWebView::pageReady, this, [this](bool ok) { pageReady(ok); });
    // The observer captures this, so the destructor has to remove it.
    NotificationCenter::defaultCenter().addObserver(this, msgview::texts::kCollectShowNoData,
                                                    [this](const Notification&) { notificationShowNoData(); });

    showLoading();
    layoutViews();

    // The stored HtmlPrePath serves when the chat service has no folder. Folder and page name are
    // joined without adding a separator. The result is kept because reloadPage loads the same path
    // again.
    QString folder = ModelServices::chat().htmlPrePath();
    if (folder.isEmpty())
        folder = UserDefaults::standard().string(QStringLiteral("HtmlPrePath"));
    m_pagePath = folder + msgview::texts::kCollectPage;
    m_webView->controller().reloadWebViewByHtmlPath(m_pagePath, false);
}

VLCollectionViewController::~VLCollectionViewController()
{
    *m_alive = false;
    NotificationCenter::defaultCenter().removeObserver(this);
    // The web view is a child widget, deleted only after this body has run, so its controller can
    // still be used here.
    m_webView->controller().removeChatWeViewAllNotification();
}

// On success this runs the refresh that was waiting for the page. On failure it drops that refresh
// and sets m_pageFailed, which turns the next click on the refresh button into a reload of the
// page.
void VLCollectionViewController::pageReady(bool ok)
{
    m_pageReady = ok;
    if (!ok) {
        // Without its page the list can never fill: say so instead of loading for ever.
        Log::warn(QStringLiteral("the favourites page did not load: %1").arg(m_pagePath));
        m_pageFailed = true;
        m_refreshWhenReady = false;
        hideLoading();
        showWeb(false);
        m_noDataImg->setText(ft::kPageFailed);
        m_noDataImg->show();
        return;
    }
    if (m_refreshWhenReady) {
        m_refreshWhenReady = false;
        clickToRefresh();
    }
}

// The count label doubles as the search flag, and it is first shown when hits arrive, not when
// typing starts. isHidden() reports only an explicit hide, so the answer stays right while the
// whole pane is off screen.
bool VLCollectionViewController::searchMode() const { return !m_countTF->isHidden(); }

void VLCollectionViewController::beginRefresh()
{
    // The page's functions exist only once it has loaded.
    if (!m_pageReady) {
        m_refreshWhenReady = true;
        return;
    }
    clickToRefresh();
}

// Sets m_refreshWhenReady so that pageReady continues with the refresh, and puts back the label
// text that the failure had replaced.
void VLCollectionViewController::reloadPage()
{
    m_pageFailed = false;
    m_refreshWhenReady = true;
    m_noDataImg->hide();
    m_noDataImg->setText(ft::kNoFavourites);
    showLoading();
    m_webView->controller().reloadWebViewByHtmlPath(m_pagePath, false);
}

void VLCollectionViewController::clickToRefresh()
{
    if (m_pageFailed) {
        reloadPage();
        return;
    }
    VLChatWebController& web = m_webView->controller();
    web.evaluate(QStringLiteral("removeRightMenu()"));
    if (searchMode()) {
        // Clearing the field would otherwise emit textChanged and run endSearch, which starts a
        // sync of its own beside this one. The lines below reset the search state instead.
        const QSignalBlocker blocker(m_searchF);
        m_searchF->clear();
        m_webTop = kWebTopList;
        m_countTF->hide();
        m_refreshBtn->setEnabled(true);
    }
    // Hits of a search still under way now carry an old number and are dropped when they arrive.
    ++m_searchGeneration;
    web.showMessages.clear();
    web.collectMsgCanNotLoad = false;
    showWeb(false);
    m_noDataImg->hide();
    m_datasResult.clear();
    showLoading();
    layoutViews();
    std::weak_ptr<bool> alive = m_alive;
    // Each script starts from the callback of the one before, so the page is emptied and switched
    // out of record mode before the sync can deliver messages. The script results are ignored, so
    // a failed script does not hold up the refresh.
    web.evaluate(QStringLiteral("clearMessage()"), [this, alive](bool, const QString&) {
        if (alive.expired())
            return;
        m_webView->controller().evaluate(QStringLiteral("notShowMsgRecord()"), [this, alive](bool, const QString&) {
            if (!alive.expired())
                requestCollectDiff();
        });
    });
}

// Shared by a refresh and by leaving the search. The callback brings no result, so whenever it
// comes, the first page is loaded from what there is.
void VLCollectionViewController::requestCollectDiff()
{
    std::weak_ptr<bool> alive = m_alive;
    m_sync.requestCollectDiff([this, alive] {
        if (alive.expired())
            return;
        hideLoading();
        loadCollectFirstPage();
    });
}

// Adds the messages to m_datasResult and counts the refresh even when a search is on screen; only
// the switch between the list and the empty label is skipped then.
void VLCollectionViewController::loadCollectFirstPage()
{
    std::weak_ptr<bool> alive = m_alive;
    m_webView->controller().x_loadMoreCollectMessagePullUpCompletion([this, alive](QList<MTMessageEntityPtr> page) {
        if (alive.expired())
            return;
        m_datasResult << page;
        ++m_refreshesDone;
        // A search begun meanwhile owns the page.
        if (searchMode())
            return;
        showWeb(!m_datasResult.isEmpty());
        m_noDataImg->setVisible(m_datasResult.isEmpty());
    });
}

// Runs on every edit of the field. Typing "a" and then "ab" starts searches 1 and 2, say; when the
// hits of "a" arrive, 1 no longer equals the current 2 and they are ignored. An empty field goes
// to endSearch.
void VLCollectionViewController::controlTextDidChange()
{
    VLChatWebController& web = m_webView->controller();
    web.showMessages.clear();
    const QString text = m_searchF->text();
    if (text.isEmpty()) {
        endSearch();
        return;
    }
    m_webTop = kWebTopSearch;
    layoutViews();
    // The hits replace the list: no page of the list may come in between (the page may still
    // ask for one while it empties).
    web.collectMsgCanNotLoad = true;
    const quint64 generation = ++m_searchGeneration;
    std::weak_ptr<bool> alive = m_alive;
    MTDatabaseUtil::instance().searchCollectMessageKey(text, [this, alive, generation, text](QList<VLCollectMessagePtr> hits) {
        if (alive.expired() || generation != m_searchGeneration)
            return;
        // From here searchMode() is true, so a first page that arrives later leaves the view
        // alone.
        m_countTF->show();
        updateSearchCount(int(hits.size()));
        m_refreshBtn->setEnabled(false);
        // The pointer may still be over the button, and the hover style would hide that it is
        // disabled.
        m_refreshBtn->setStyleSheet(kNormalButton);
        layoutViews();
        if (hits.isEmpty()) {
            m_noDataImg->show();
            showWeb(false);
            return;
        }
        m_noDataImg->hide();
        showWeb(true);
        VLChatWebController& page = m_webView->controller();
        const QList<MTMessageEntityPtr> shown = asMessages(hits);
        // The user may go on typing between the scripts, so the generation is checked again after
        // each one and old hits are not added to a page that a newer search has taken over.
        page.evaluate(QStringLiteral("clearMessage()"), [this, alive, generation, shown, text](bool, const QString&) {
            if (alive.expired() || generation != m_searchGeneration)
                return;
            m_webView->controller().evaluate(
                QStringLiteral("justShowMsgRecord()"), [this, alive, generation, shown, text](bool, const QString&) {
                    if (alive.expired() || generation != m_searchGeneration)
                        return;
                    m_webView->controller().p_addMessagesOnWebView(shown, false, true, 3, false, false, text);
                });
        });
    });
}

// Does the work of a refresh for a field that is already empty: outdated hits are dropped, the
// button is enabled and paging is allowed again before the list is synced anew.
void VLCollectionViewController::endSearch()
{
    ++m_searchGeneration;
    m_webTop = kWebTopList;
    m_countTF->hide();
    m_refreshBtn->setEnabled(true);
    VLChatWebController& web = m_webView->controller();
    web.showMessages.clear();
    web.collectMsgCanNotLoad = false;
    showWeb(false);
    m_noDataImg->hide();
    m_datasResult.clear();
    layoutViews();
    // Leaving the search syncs again.
    std::weak_ptr<bool> alive = m_alive;
    web.evaluate(QStringLiteral("clearMessage()"), [this, alive](bool, const QString&) {
        if (alive.expired())
            return;
        m_webView->controller().evaluate(QStringLiteral("notShowMsgRecord()"), [this, alive](bool, const QString&) {
            if (alive.expired())
                return;
            showLoading();
            requestCollectDiff();
        });
    });
}

// For 12 the line is "找到 12 条相关记录": the number is found at 3, the text before it is left(3) and
// the text after it starts at 3 + 2 = 5. Only the first match is coloured, so the format must not
// hold the same digits before its %1. The parts around the number are escaped because the label
// reads HTML.
QString VLCollectionViewController::searchCountHtml(int count)
{
    const QString n = QString::number(count);
    const QString line = ft::kFoundFormat.arg(n);
    const qsizetype at = line.indexOf(n);
    return line.left(at).toHtmlEscaped() +
           QStringLiteral("<span style=\"color:rgb(255,152,0); font-size:12pt\">%1</span>").arg(n) +
           line.mid(at + n.size()).toHtmlEscaped();
}

void VLCollectionViewController::updateSearchCount(int count) { m_countTF->setText(searchCountHtml(count)); }

// Brings the view in line with the messages the controller still holds: in search mode the count
// follows them, and when none are left the empty label replaces the web view.
void VLCollectionViewController::notificationShowNoData()
{
    const QList<MTMessageEntityPtr>& shown = m_webView->controller().showMessages;
    if (searchMode())
        updateSearchCount(int(shown.size()));
    if (shown.isEmpty()) {
        m_noDataImg->show();
        showWeb(false);
    }
}

void VLCollectionViewController::showLoading()
{
    m_loading = true;
    m_progressIndicator->show();
    m_progressTF->show();
}

void VLCollectionViewController::hideLoading()
{
    m_loading = false;
    m_progressIndicator->hide();
    m_progressTF->hide();
}

void VLCollectionViewController::showWeb(bool shown) { m_webView->setVisible(shown); }

bool VLCollectionViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_refreshBtn) {
        // Hovering in search mode leaves the button as it is; leaving always restores it.
        if (event->type() == QEvent::Enter && !searchMode())
            m_refreshBtn->setStyleSheet(kHoverButton);
        else if (event->type() == QEvent::Leave)
            m_refreshBtn->setStyleSheet(kNormalButton);
    }
    // The event is only observed; handing it to the base class lets the button still receive it.
    return QWidget::eventFilter(watched, event);
}

void VLCollectionViewController::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutViews();
}

// Places the widgets by hand, so it has to run again after a resize or a change of m_webTop. At a
// width of 400 the field spans 20 to 340 and the button 352 to 382; below 180 the field stays 100
// wide.
void VLCollectionViewController::layoutViews()
{
    const int w = width();
    const int h = height();
    m_searchF->setGeometry(20, 20, std::max(100, w - 40 - 40), 26);
    m_refreshBtn->setGeometry(w - 48, 18, 30, 30);
    m_topLine->setGeometry(0, 65, w, 1);
    m_countTF->setGeometry(20, 72, w - 40, 26);
    m_webView->setGeometry(0, m_webTop, w, std::max(0, h - m_webTop));
    // Same area as the web view, since the label stands in for it when there is nothing to list.
    m_noDataImg->setGeometry(0, m_webTop, w, std::max(0, h - m_webTop));
    // The label must take the size of its text first, because the centring below uses its width.
    m_progressTF->adjustSize();
    const int centreX = w / 2;
    m_progressIndicator->move(centreX - m_progressIndicator->width() / 2, h / 2 - 14);
    m_progressTF->move(centreX - m_progressTF->width() / 2, h / 2);
    // The web view and the empty label were created later and so lie above the indicator; raising
    // keeps it visible over them.
    m_progressIndicator->raise();
    m_progressTF->raise();
}

} // namespace velune
