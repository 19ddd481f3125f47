/*
 * Shows the messages of one chat on a web page, searches them by text and jumps from a hit to its
 * place in the history. The static show methods share one window: they store session and start
 * message in it, then updateWebViewIsFromChatIcon copies these to the page controller and loads
 * the page, and pageReady asks for the first messages. Typing runs a database search whose hits
 * fill the table, and a click on a hit reloads the page at that message. showView switches between
 * these states, and layoutViews places the widgets by hand. The session and the start message must
 * be set before the page is loaded.
 */
#include "msgview/history/VLChatHistoryWindowC.h"

#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/defaults/UserDefaults.h"
#include "db/MTDatabaseUtil.h"
#include "im/GKTimeManager.h"
#include "login/VLTempUserModule.h"
#include "model/MTGroupEntity.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "msgview/MsgViewTexts.h"
#include "msgview/VLChatWKWebView.h"
#include "msgview/history/HistoryTexts.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"
#include "shell/main/GKLeftBarViewController.h"
#include "shell/main/GKMainWindowController.h"
#include "ui/AvatarViews.h"
#include "ui/GKSearchBaseView.h"
#include "ui/RichTextHtml.h"
#include "ui/VLTextPopoverManager.h"
#include "ui/PeerText.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace velune {

namespace ht = historytexts;

namespace {

// The QPointer turns null by itself once the window is destroyed, so a deleted window is never
// handed out.
QPointer<VLChatHistoryWindowC>& current()
{
    static QPointer<VLChatHistoryWindowC> window;
    return window;
}

QString trimmed(const QString& text) { return text.trimmed(); }

void centre(QWidget* w)
{
    // For a free area of 1920 x 1040 at the origin, the centre is (959, 519) and a 600 x 620
    // window goes to (659, 209). Without a screen the window stays where it is.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        w->move(area.center() - QPoint(w->width() / 2, w->height() / 2));
    }
}

QString groupIdOf(const QString& sessionId)
{
    // Takes what follows the last underscore, so "2_345" gives "345". Without an underscore
    // lastIndexOf returns -1, and mid(0) gives the whole ID.
    return sessionId.mid(sessionId.lastIndexOf(u'_') + 1);
}

} // namespace

// ---------------------------------------------------------------- hit cell

VLChatHistoryWindowSearchCell::VLChatHistoryWindowSearchCell(QWidget* parent) : HistoryHitRow(parent)
{
    m_content->setWordWrap(true);
    m_content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    QFont font = m_content->font();
    font.setPointSize(14);
    m_content->setFont(font);
}

void VLChatHistoryWindowSearchCell::setMessage(const MTMessageEntityPtr& message, const QString& key)
{
    // Stored even when null: the cell then keeps its old labels, and a click on it does nothing,
    // because p_clickTheTableViewByMsg ignores a null message.
    m_message = message;
    if (!message)
        return;
    // A sender outside the roster leaves avatar and name as they were.
    showSender(*message);
    const bool own = message->senderID() == GKClientState::shareInstance().userID();
    const QString colour = own ? QStringLiteral("#5BCDF8") : QStringLiteral("#B2B2B2");
    m_name->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    m_time->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    const QString text = message->getSearchTextWitMessageContent().replace(QStringLiteral("&nbsp"), QStringLiteral(" "));
    m_content->setText(highlightedHtml(text, key, int(message->msgContentType()), 20));
    setTimeStamp(message->messageTime());
}

// ---------------------------------------------------------------- window

VLChatHistoryWindowC::VLChatHistoryWindowC(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("VLChatHistoryWindowC"));
    setAttribute(Qt::WA_DeleteOnClose);
    // No child exists yet, but layoutViews is not reached from here: Qt holds back the resize
    // event of a hidden widget until it is shown.
    resize(600, 620);
    setStyleSheet(QStringLiteral("#VLChatHistoryWindowC { background: white; }"));

    m_searchBar = new QWidget(this);
    m_searchBar->setObjectName(QStringLiteral("searchFieldBg"));
    m_searchBar->setAttribute(Qt::WA_StyledBackground);
    m_searchBar->setStyleSheet(QStringLiteral("#searchFieldBg { background: white; border: 0.5px solid rgb(234, 234, 234); "
                                              "border-radius: 13px; }"));
    m_searchField = new GKSearchBaseView(m_searchBar);
    m_searchField->setObjectName(QStringLiteral("searchField"));
    auto* barLayout = new QHBoxLayout(m_searchBar);
    barLayout->setContentsMargins(12, 2, 12, 2);
    barLayout->addWidget(m_searchField);
    m_comeInChatBtn = new QPushButton(ht::kComeInChat, this);
    m_comeInChatBtn->setObjectName(QStringLiteral("comeInChatBtn"));
    m_comeInChatBtn->setFlat(true);
    m_comeInChatBtn->setCursor(Qt::PointingHandCursor);
    m_comeInChatBtn->setStyleSheet(QStringLiteral("QPushButton { color: #030303; border: none; } QPushButton:hover { color: #FF9800; }"));

    m_backBgV = new QPushButton(ht::kBack, this);
    m_backBgV->setObjectName(QStringLiteral("backBgV"));
    // The member has a wider type than QPushButton. The static casts here and at the connection
    // below hold only as long as this constructor makes it a button.
    static_cast<QPushButton*>(m_backBgV)->setFlat(true);
    m_backBgV->setStyleSheet(QStringLiteral("QPushButton { color: #030303; border: none; text-align: left; padding-left: 16px; "
                                            "background: #F7F7F7; } QPushButton:hover { color: #FF9800; }"));
    m_backBgV->hide();
    m_countTF = new QLabel(this);
    m_countTF->setObjectName(QStringLiteral("countTF"));
    m_countTF->setTextFormat(Qt::RichText);
    m_countTF->hide();
    m_table = new QListWidget(this);
    m_table->setObjectName(QStringLiteral("tableView"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->hide();
    m_webView = VLChatWKWebView::adoptSpare(this);
    m_webView->controller().isHistoryWindow = true;

    // textChanged also fires for changes made by code, unlike textEdited. Code that sets or clears
    // the field without wanting a search has to block its signals.
    connect(m_searchField, &QLineEdit::textChanged, this, [this] { controlTextDidChange(); });
    connect(m_table, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
        if (auto* cell = qobject_cast<VLChatHistoryWindowSearchCell*>(m_table->itemWidget(item)))
            p_clickTheTableViewByMsg(cell->message());
    });
    connect(static_cast<QPushButton*>(m_backBgV), &QPushButton::clicked, this, [this] { clickBack(); });
    connect(m_comeInChatBtn, &QPushButton::clicked, this, [this] { clickComeInChatBtn(); });
    connect(m_webView, &VLChatWKWebView::pageReady, this, [this](bool ok) { pageReady(ok); });
    // Needs every child widget to exist, so it stays at the end.
    layoutViews();
}

VLChatHistoryWindowC::~VLChatHistoryWindowC()
{
    // Child widgets are deleted by the base class destructor, after this body, so the controller
    // can still be reached here.
    if (m_webView)
        m_webView->controller().removeChatWeViewAllNotification();
}

VLChatHistoryWindowC& VLChatHistoryWindowC::currentChatHistoryWindowC()
{
    if (!current()) {
        // The window has no parent and owns itself: WA_DeleteOnClose frees it when it is closed.
        current() = new VLChatHistoryWindowC;
        current()->setLookHistory(true);
    }
    return *current();
}

bool VLChatHistoryWindowC::hasCurrent() { return !current().isNull(); }

void VLChatHistoryWindowC::showHistoryOfSession(const MTSessionEntityPtr& session)
{
    if (!session)
        return;
    VLChatHistoryWindowC& w = currentChatHistoryWindowC();
    // The clamp comes before the cast, since -1 as quint64 would become 18446744073709551615
    // instead of 0. The ID has to be in place before reUpdateDataToWebView, which hands it to the
    // page.
    w.setLocationMsgServerId(quint64(std::max<qint64>(0, MTMessageModule::shareInstance().getLastMessageIDForSessionID(session->sessionID()))));
    w.setSession(session);
    w.setLookHistory(true);
    w.setIsFromChatIcon(true);
    // Only a hidden window is centred; one that is already open keeps the place the user gave it.
    const bool wasShown = w.isVisible();
    if (!wasShown)
        centre(&w);
    w.show();
    w.raise();
    w.activateWindow();
    w.setWindowTitleFromSession();
    w.reUpdateDataToWebView();
}

void VLChatHistoryWindowC::showHistoryAtMessage(const MTSessionEntityPtr& session, quint64 serverId)
{
    if (!session)
        return;
    VLChatHistoryWindowC& w = currentChatHistoryWindowC();
    w.setSession(session);
    w.setLocationMsgServerId(serverId);
    w.setLookHistory(true);
    w.setIsFromChatIcon(false);
    if (!w.isVisible())
        centre(&w);
    w.show();
    w.raise();
    w.activateWindow();
    w.setWindowTitleFromSession();
    // Passes false, unlike showHistoryOfSession, and starts from the given message instead of the
    // last one of the session.
    w.updateWebViewIsFromChatIcon(false);
}

// A group takes its stored name unless that is empty or the placeholder, then the name from the
// group list, and the text for a left group when the list does not know it. Any other chat tries
// the stored name, the roster and the session's own name in turn, and asks for the user last.
void VLChatHistoryWindowC::setWindowTitleFromSession()
{
    if (!m_session)
        return;
    if (m_session->sessionType() == 2) {
        const QString stored = m_session->storedName();
        if (!stored.isEmpty() && stored != ht::kDefaultGroupName) {
            peertext::setWindowTitle(this, stored);
            return;
        }
        const auto group = ModelServices::groups().getOriginEntityWithOriginID(groupIdOf(m_session->sessionID()));
        setWindowTitle(group ? ModelServices::groups().groupDisplayName(group) : ht::kLeftGroup);
        return;
    }
    QString title = m_session->storedName();
    if (title.isEmpty())
        if (const auto user = ModelServices::users().getLocalAllUserByOriginID(m_session->sessionID()))
            title = user->showName();
    if (title.isEmpty())
        title = m_session->name();
    // Set even when empty, so that the title of the chat shown before does not stay while the
    // answer is awaited.
    peertext::setWindowTitle(this, title);
    if (title.isEmpty())
        askTempUserTitle();
}

void VLChatHistoryWindowC::askTempUserTitle()
{
    // Someone outside the roster: the title follows when the person arrives, unless the window
    // shows another chat by then.
    const QString id = m_session->sessionID();
    const MTSessionEntityPtr asked = m_session;
    QPointer<VLChatHistoryWindowC> self(this);
    // The answer may come after the window is gone, hence the QPointer, which is tested before
    // m_session is read. An ID that is absent from the answer gives a null user and leaves the
    // title alone.
    VLTempUserModule::shareInstance().getTempUserForImid(id, [self, asked, id](const QHash<QString, MTUserEntityPtr>& users, bool) {
        const MTUserEntityPtr user = users.value(id);
        if (!self || !user || self->m_session != asked || user->showName().isEmpty())
            return;
        peertext::setWindowTitle(self, user->showName());
    });
}

void VLChatHistoryWindowC::centreOnScreen() { centre(this); }

// Shows a given list of messages instead of the history of the session. The controller's fields
// are set before the load, and without a module the page keeps the one it has.
void VLChatHistoryWindowC::showMsgRecordByMsgs(const QList<MTMessageEntityPtr>& messages, const QVariantMap& msgJsonDic,
                                               const std::shared_ptr<VLChatWebModule>& module)
{
    if (!m_webView)
        return;
    m_msgRecordDic = msgJsonDic;
    m_msgRecords = messages;
    // Keeps pageReady from pulling session history into the page that shows these records.
    m_loadWhenReady = false;
    VLChatWebController& page = m_webView->controller();
    if (module)
        page.module = module;
    page.isLoadingMsgRecords = false;
    page.msgRecordDic = msgJsonDic;
    page.justShowMsgRecord = true;
    QString folder = ModelServices::chat().htmlPrePath();
    if (folder.isEmpty())
        folder = UserDefaults::standard().string(QStringLiteral("HtmlPrePath"));
    page.reloadWebViewByHtmlPath(folder + msgview::texts::kHistoryPage, false, messages);
    showView(View::Record);
}

// The one place that decides which widgets are visible. Search leaves m_wkWebTop as it is, because
// the web view is hidden then; the other views set it, and layoutViews has to run afterwards to
// apply it.
void VLChatHistoryWindowC::showView(View view)
{
    m_view = view;
    const bool record = view == View::Record;
    m_searchBar->setVisible(!record);
    m_comeInChatBtn->setVisible(!record);
    const bool search = view == View::Search;
    m_webView->setVisible(!search);
    m_table->setVisible(search);
    m_countTF->setVisible(search);
    m_backBgV->setVisible(view == View::Located);
    if (view == View::History || view == View::Record)
        m_wkWebTop = kTopHistory;
    else if (view == View::Located)
        m_wkWebTop = kTopLocated;
    layoutViews();
}

void VLChatHistoryWindowC::reUpdateDataToWebView()
{
    // The page is loaded afresh, so the messages of an earlier session never stay on it.
    updateWebViewIsFromChatIcon(true);
}

void VLChatHistoryWindowC::updateWebViewIsFromChatIcon(bool isFromChatIcon)
{
    if (!m_webView || !m_session)
        return;
    {
        // Without the blocker, clearing a filled field would run controlTextDidChange, whose
        // branch for empty text replaces m_locationMsgServerId with the last message and calls
        // this method again.
        const QSignalBlocker blocker(m_searchField);
        m_searchField->clear();
    }
    // A reused window starts from the history, whatever it showed before.
    m_searchResult.clear();
    // Makes a search that is still running stale, so its late hits cannot fill the table just
    // cleared.
    ++m_searchGeneration;
    reloadTable();
    VLChatWebController& page = m_webView->controller();
    // All three start at the same message. A caller that wants another start must change
    // m_locationMsgServerId before this call.
    page.afterMsgServerId = m_locationMsgServerId;
    page.beforeMsgServerId = m_locationMsgServerId;
    page.locationMsgServerId = m_locationMsgServerId;
    // Drops the page's hold on the old module before the new one is built.
    page.module.reset();
    page.module = VLChatWebModule::initWithSession(m_session);
    QString folder = ModelServices::chat().htmlPrePath();
    if (folder.isEmpty())
        folder = UserDefaults::standard().string(QStringLiteral("HtmlPrePath"));
    // Set before the load starts, so that pageReady finds it however soon the page reports.
    m_loadWhenReady = true;
    page.reloadWebViewByHtmlPath(folder + msgview::texts::kHistoryPage, isFromChatIcon);
    showView(View::History);
}

// The flag is used up by the first successful report, so a further one does not pull the first
// messages twice. A failed load leaves it set, and the next successful one still pulls them.
void VLChatHistoryWindowC::pageReady(bool ok)
{
    if (!ok || !m_loadWhenReady)
        return;
    m_loadWhenReady = false;
    m_webView->controller().x_loadMoreHistoryMessagePullDownFirst();
}

void VLChatHistoryWindowC::controlTextDidChange()
{
    const QString text = m_searchField->text();
    // Emptying the field by hand ends the search and returns to the newest messages, even if a hit
    // had moved the start message before.
    if (text.isEmpty()) {
        m_searchResult.clear();
        ++m_searchGeneration;
        reloadTable();
        if (m_session)
            m_locationMsgServerId = quint64(
                std::max<qint64>(0, MTMessageModule::shareInstance().getLastMessageIDForSessionID(m_session->sessionID())));
        updateWebViewIsFromChatIcon(true);
        return;
    }
    const QString key = trimmed(text);
    // Text made of spaces only starts no search and leaves the current view as it is.
    if (key.isEmpty() || !m_session)
        return;
    showView(View::Search);
    // Each search remembers its own number. If "a" is search 1 and "ab" search 2, an answer to 1
    // that arrives after 2 was started no longer matches and is dropped.
    const quint64 generation = ++m_searchGeneration;
    // The callback holds a plain this, so it must test the weak pointer first; comparing the
    // generation already reads a member of the window.
    std::weak_ptr<bool> alive = m_alive;
    MTDatabaseUtil::instance().searchHistoryBySessionId(
        m_session->sessionID(), key, [this, alive, generation](QList<MTMessageEntityPtr> hits) {
            // Only the hits of the latest text are shown.
            if (alive.expired() || generation != m_searchGeneration)
                return;
            m_searchResult = hits;
            reloadTable();
            const QString count = QString::number(hits.size());
            const QString label = ht::kFoundFormat.arg(count);
            // The number is found again in the finished label so that it alone gets the colour.
            // With 3 hits it stands at index 3, and the parts before and after it are escaped
            // separately. This relies on the format having no digits ahead of %1.
            const qsizetype at = label.indexOf(count);
            m_countTF->setText(label.left(at).toHtmlEscaped() +
                               QStringLiteral("<span style=\"color:rgb(255,152,0); font-size:12pt\">%1</span>").arg(count) +
                               label.mid(at + count.size()).toHtmlEscaped());
            // Comes last, so that listeners find the table and the count already up to date.
            emit searched();
        });
}

// Rebuilds all rows from m_searchResult and reads the key to highlight from the search field, so
// both must be up to date before the call.
void VLChatHistoryWindowC::reloadTable()
{
    m_table->clear();
    const QString key = trimmed(m_searchField->text());
    // 62 equals the width a row uses beside its text: margins of 12 and 10, the avatar's 30 and
    // the spacing of 10. A viewport of 600 leaves 538 for the text. The floor of 100 keeps
    // wrapping sensible when the table is very narrow.
    const int width = std::max(100, m_table->viewport()->width() - 62);
    QFont font;
    // Same size as the text label of the cell. If the two differ, the measured heights no longer
    // fit the rows.
    font.setPointSize(14);
    const QFontMetrics metrics(font);
    for (const MTMessageEntityPtr& hit : m_searchResult) {
        auto* item = new QListWidgetItem(m_table);
        auto* cell = new VLChatHistoryWindowSearchCell;
        cell->setMessage(hit, key);
        // Only the height matters here; a width of 0 keeps the row from asking for more than the
        // list offers.
        item->setSizeHint(QSize(0, hitRowHeight(hit, metrics, width)));
        // The list takes ownership of the cell, which is why it is made without a parent and needs
        // no delete.
        m_table->setItemWidget(item, cell);
    }
}

int VLChatHistoryWindowC::hitRowHeight(const MTMessageEntityPtr& hit, const QFontMetrics& metrics, int width)
{
    const QString text = hit->getSearchTextWitMessageContent().trimmed();
    // The tall rectangle lets the text wrap without a limit on its height, and 63 is added for the
    // rest of the row: text 40 high gives a row of 103.
    return metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text).height() + 63;
}

void VLChatHistoryWindowC::refitTable()
{
    // The hits stay; only their heights follow the new width.
    if (m_table->count() != m_searchResult.size()) {
        // Rows and hits are paired by index below, so a different count calls for a rebuild.
        reloadTable();
        return;
    }
    const int width = std::max(100, m_table->viewport()->width() - 62);
    QFont font;
    font.setPointSize(14);
    const QFontMetrics metrics(font);
    for (int row = 0; row < m_table->count(); ++row)
        m_table->item(row)->setSizeHint(QSize(0, hitRowHeight(m_searchResult.at(row), metrics, width)));
}

void VLChatHistoryWindowC::p_clickTheTableViewByMsg(const MTMessageEntityPtr& message)
{
    if (!message)
        return;
    // Read before anything else, because message can refer to the clicked cell's own member, and
    // the update below clears that row away. The page also takes its start message from this
    // field.
    m_locationMsgServerId = message->messageServerID();
    // updateWebViewIsFromChatIcon empties both the field and the hits, so copies are kept to put
    // them back.
    const QString copy = m_searchField->text();
    const QList<MTMessageEntityPtr> hits = m_searchResult;
    updateWebViewIsFromChatIcon(false);
    {
        // With signals on, setting the text would start a new search and leave the located
        // message.
        const QSignalBlocker blocker(m_searchField);
        m_searchField->setText(copy);
    }
    // Back shows the same hits again.
    m_searchResult = hits;
    // Runs after the text is back, as the highlight key comes from the field.
    reloadTable();
    // Replaces the History view that the update has just set, which adds the back bar and moves
    // the page below it.
    showView(View::Located);
}

// Switching the view is enough: the field and the hits were put back when the hit was clicked, and
// the count label was not touched.
void VLChatHistoryWindowC::clickBack() { showView(View::Search); }

void VLChatHistoryWindowC::clickComeInChatBtn()
{
    if (!m_session)
        return;
    GKMainWindowController& main = GKMainWindowController::instance();
    const QString sessionId = m_session->sessionID();
    if (m_session->sessionType() == 1) {
        main.openUserChatWithUser(m_session->originID());
    } else {
        NotificationCenter& center = NotificationCenter::defaultCenter();
        // A chat missing from the session list is built from its group and added first, so that
        // the calls below can open and select it by ID. If the group is unknown too, a notice
        // appears and the main window stays where it is.
        if (!MTSessionModule::shareInstance().getSessionBySessionID(sessionId)) {
            const auto group = ModelServices::groups().getOriginEntityWithOriginID(groupIdOf(sessionId));
            if (!group) {
                VLTextPopoverManager::instance().showHudWithText(ht::kNotInGroup, this, 2);
                return;
            }
            auto session = MTSessionEntity::initWithOriginID(group->ID(), 2);
            session->updateUpdateTime(quint64(GKTimeManager::instance().getcheckTimeWithServiceTime()));
            MTSessionModule::shareInstance().addSessions({session}, true);
            center.post(msgview::texts::kRecentReload, nullptr,
                        {{QStringLiteral("object"), sessionId}, {QStringLiteral("type"), QStringLiteral("addSession")}});
        }
        center.post(msgview::texts::kRecentReload, nullptr, {{QStringLiteral("object"), sessionId}});
        main.leftBarViewController()->changeLeftBarItemUIByTag(0);
        main.changeChatAndContactsUIByIndex(0);
        main.openSessionChatWithSessionID(sessionId);
        main.recentContactsSelectCellBySessionID(sessionId);
    }
    main.window()->raise();
    main.window()->activateWindow();
}

void VLChatHistoryWindowC::closeEvent(QCloseEvent* event)
{
    // The next opening makes a fresh window.
    if (current() == this)
        current() = nullptr;
    QWidget::closeEvent(event);
}

void VLChatHistoryWindowC::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Comes before refitTable, which measures with the viewport width that this sets.
    layoutViews();
    if (m_view == View::Search)
        refitTable();
}

void VLChatHistoryWindowC::layoutViews()
{
    const int w = width();
    // At a width of 600 the bar is 474 wide and ends at 490, and the button covers 500 to 590. The
    // lower bounds of 0 keep a small window from giving negative sizes.
    m_searchBar->setGeometry(16, 8, std::max(0, w - 16 - 110), 26);
    m_comeInChatBtn->setGeometry(w - 100, 8, 90, 26);
    // Fills the strip between the two tops, so that in the Located view the page begins right
    // under it.
    m_backBgV->setGeometry(0, kTopHistory, w, kTopLocated - kTopHistory);
    m_countTF->setGeometry(16, kTopHistory, w - 32, 24);
    m_table->setGeometry(0, kTopHistory + 26, w, std::max(0, height() - kTopHistory - 26));
    m_webView->setGeometry(0, m_wkWebTop, w, std::max(0, height() - m_wkWebTop));
}

} // namespace velune
