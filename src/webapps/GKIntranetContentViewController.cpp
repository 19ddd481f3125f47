/*
 * Shows a web page in a pane with navigation buttons and, for OA pages, a company selector,
 * signing on first where the options ask for it. Loads that the pane starts go through reqWebUrl,
 * which refuses anything but web addresses, and m_appUrl holds the address that sign-ons, messages
 * and refreshes work from. Page scripts reach the client through prompt(), which IntranetWebPage
 * answers after checking the origin. Sign-on callbacks hold a weak reference to m_alive and do
 * nothing once the pane is gone. A company switch writes to the shared UserData before addresses
 * are built from it.
 */
#include "webapps/GKIntranetContentViewController.h"

#include "core/Clock.h"
#include "core/DeploymentSettings.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/crypto/CryptoTools.h"
#include "core/crypto/DeviceTools.h"
#include "core/crypto/Digest.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/ShellSessions.h"
#include "ui/Alerts.h"
#include "ui/VLTextPopoverManager.h"
#include "web/GKHttpModule.h"
#include "web/GKHttpModuleSignOn.h"
#include "web/UserData.h"
#include "webapps/WebAppsTexts.h"

#include "im/requests/message/MessageRequests.h"
#include "ui/ExternalOpen.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>
#include <QWebEngineHistory>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

namespace velune {

namespace {

namespace T = WebAppsTexts;
// Marks a prompt() as a bridge call. The script and javaScriptPrompt both take it from here, so
// the two ends stay in step.
const QString kBridgePrefix = QStringLiteral("veluneexternal:");

std::function<void(const QUrl&)>& urlOpener()
{
    // One opener for all panes, returned by reference so that setUrlOpener can replace it.
    static std::function<void(const QUrl&)> opener = [](const QUrl& url) { ExternalOpen::open(url); };
    return opener;
}

QWebEngineProfile* intranetProfile()
{
    // Built on first use and shared by all panes, so a cookie set in one pane is seen by the
    // others until the process ends.
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(QCoreApplication::instance()); // off the record: nothing on disk
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setHttpUserAgent(QStringLiteral("velune/VeluneMac/%1 (Mac OS X %2)").arg(UtilTools::getVersion(), UtilTools::getSystemVersion()));
        return p;
    }();
    return profile;
}

// The bridge object of the pages, defined only where the origin is one of the maker's hosts
// (the client checks the origin again on every call). Calls go synchronously through prompt().
QString bridgeScript()
{
    // The list is written as a JSON array, which is also a valid script literal. The script
    // compares protocol, host and port, and fills in 443 or 80 when the page's address names no
    // port, so the configured origins must spell the port out. The text is built when a page
    // object is made, so a later change of the origins reaches new panes only.
    const QString origins = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(intranet::configuredOrigins())).toJson(QJsonDocument::Compact));
    return QStringLiteral(R"JS(
(function () {
  var allowed = %1;
  var origin = location.protocol + '//' + location.hostname + ':' + (location.port || (location.protocol === 'https:' ? '443' : '80'));
  if (allowed.indexOf(origin) < 0 || window.veluneexternal) return;
  function call(name, argument) {
    var answer = window.prompt('%2' + JSON.stringify({ m: name, a: argument === undefined ? null : argument }), '');
    return answer === null ? undefined : answer;
  }
  Object.defineProperty(window, 'veluneexternal', { value: Object.freeze({
    OpenUrl: function (url) { call('OpenUrl', url); },
    GetCurrentUserInfo: function () { return call('GetCurrentUserInfo'); },
    getXMPasswd: function () { return call('getXMPasswd'); },
    getAESString: function (text) { return call('getAESString', text); },
    MainLightPrompt: function (json) { call('MainLightPrompt', json); },
    MainMessageBox: function (json) { call('MainMessageBox', json); },
    webViewTestErrorInfo: function () {}
  }) });
})();
)JS")
        .arg(origins, kBridgePrefix);
}

// Pages may pass an object or its JSON text. Text that does not parse gives an empty object, whose
// fields read as empty, so the calls that need a text drop out.
QJsonObject jsonObject(const QJsonValue& v)
{
    return v.isObject() ? v.toObject() : QJsonDocument::fromJson(v.toString().toUtf8()).object();
}

// Numbers are cut to whole ones, so 12.9 gives "12". Booleans, null, objects and arrays give an
// empty string.
QString textOf(const QJsonValue& v)
{
    return v.isDouble() ? QString::number(qint64(v.toDouble())) : v.toString();
}

QString userCenterBaseFor(const QString& target)
{
    const auto& settings = DeploymentSettings::instance();
    const QString domain = settings.string(QStringLiteral("web.sisterDomain"));
    // The empty check matters: every host contains the empty string, so without it an unset domain
    // would send all targets to the sister user centre.
    if (!domain.isEmpty() && QUrl(target).host().contains(domain))
        return settings.string(QStringLiteral("web.sisterUserCenter.url"));
    return GKHttpModule::baseUrl(WebHostKind::UserCenter);
}

} // namespace

// ---------------------------------------------------------------- page

IntranetWebPage::IntranetWebPage(QWebEngineProfile* profile, GKIntranetContentViewController* pane)
    : QWebEnginePage(profile, pane)
    , m_pane(pane)
{
    QWebEngineScript bridge;
    bridge.setName(QStringLiteral("veluneexternal"));
    bridge.setSourceCode(bridgeScript());
    // The object has to exist before the page's first script runs, and in the main world, since
    // scripts in a page cannot see objects of an isolated one.
    bridge.setInjectionPoint(QWebEngineScript::DocumentCreation);
    bridge.setWorldId(QWebEngineScript::MainWorld);
    bridge.setRunsOnSubFrames(false);
    scripts().insert(bridge);
}

QWebEnginePage* IntranetWebPage::createWindow(WebWindowType)
{
    // A page's new window opens in the same view.
    return this;
}

// An embedded frame may sit at about:blank before it gets its content, so that scheme passes in
// subframes but not in the main frame.
bool IntranetWebPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame)
{
    // Web pages only: no local files or other schemes from a page.
    return intranet::isWebAddress(url) || (!isMainFrame && url.scheme() == u"about");
}

// The page's script stands still inside prompt() until this returns. False reaches it as null,
// which the bridge script turns into undefined; true hands over the text in result.
bool IntranetWebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg, const QString&, QString* result)
{
    // An ordinary prompt() of the page counts as cancelled, with no dialog shown.
    if (!msg.startsWith(kBridgePrefix))
        return false;
    const QJsonObject call = QJsonDocument::fromJson(msg.mid(kBridgePrefix.size()).toUtf8()).object();
    const auto answer = bridgeCall(securityOrigin, call.value(u"m").toString(), call.value(u"a"));
    if (!answer)
        return false;
    if (result)
        *result = *answer;
    return true;
}

// A text goes back to the page as the call's result, and nullopt becomes undefined there. Methods
// that only show or open something queue their work and return nullopt at once, so the page cannot
// tell whether it succeeded.
std::optional<QString> IntranetWebPage::bridgeCall(const QUrl& origin, const QString& method, const QJsonValue& argument)
{
    // A page that is not the maker's gets nothing, whatever it calls.
    if (!intranet::isConfiguredHost(origin) || !m_pane)
        return std::nullopt;
    // Queued work can run after the pane has been closed, so it holds this guarded pointer and
    // tests it first.
    QPointer<GKIntranetContentViewController> pane(m_pane);
    if (method == u"OpenUrl") {
        const QString link = argument.toString();
        // Queued so that the sign-on or the browser starts after prompt() has returned, not while
        // the page is still blocked in it.
        MainQueue::async([pane, link] {
            if (pane)
                pane->OpenUrl(link);
        });
        return std::nullopt;
    }
    // The page gets JSON text, not an object, and has to parse it itself.
    if (method == u"GetCurrentUserInfo")
        return QString::fromUtf8(
            QJsonDocument(intranet::pageUserInfo(UserData::instance().userDic)).toJson(QJsonDocument::Compact));
    if (method == u"getXMPasswd") {
        const QString times = UtilTools::dataMD5();
        const QString random = UtilTools::randomMD5();
        const QString salt = DeploymentSettings::instance().string(QStringLiteral("web.customerServiceSalt"));
        // The digest covers salt, times and random in exactly this order. The page gets the last
        // two with the result, but not the salt.
        return QStringLiteral("times=%1&random=%2&result=%3").arg(times, random, MyMD5::md5(salt + times + random));
    }
    if (method == u"getAESString") {
        if (!argument.isString() || argument.toString().isEmpty())
            return std::nullopt;
        const QString cipher = GKHttpModule::aesEncrypt(argument.toString());
        // Only a null string counts as a failed encryption; an empty one that is not null would
        // still be returned.
        return cipher.isNull() ? std::nullopt : std::optional<QString>(cipher);
    }
    if (method == u"MainLightPrompt") {
        const QJsonObject o = jsonObject(argument);
        const QString text = textOf(o.value(u"cont"));
        if (text.isEmpty())
            return std::nullopt;
        const double seconds = intranet::lightPromptSeconds(o.value(u"time"));
        MainQueue::async([pane, text, seconds] {
            if (pane)
                VLTextPopoverManager::instance().showHudWithText(text, pane, seconds);
        });
        return std::nullopt;
    }
    if (method == u"MainMessageBox") {
        const QJsonObject o = jsonObject(argument);
        const QString title = textOf(o.value(u"title"));
        const QString content = textOf(o.value(u"content"));
        if (title.isEmpty() || content.isEmpty())
            return std::nullopt;
        // Needs no pane, so the alert still appears if the pane is closed before the queue gets to
        // it.
        MainQueue::async([title, content] { Alerts::instance().showAlert(title, content, T::kOk); });
        return std::nullopt;
    }
    return std::nullopt; // webViewTestErrorInfo and anything else
}

// ---------------------------------------------------------------- pane

void GKIntranetContentViewController::setUrlOpener(std::function<void(const QUrl&)> opener)
{
    // An empty function puts the default back, so there is always something to call.
    urlOpener() = opener ? std::move(opener) : [](const QUrl& url) { ExternalOpen::open(url); };
}

GKIntranetContentViewController::GKIntranetContentViewController(const Options& options, QWidget* parent)
    : QWidget(parent)
    , m_options(options)
    , m_appUrl(options.appUrl)
{
    setObjectName(QStringLiteral("GKIntranetContentViewController"));
    // The widgets come first because loadPage may load into the web view at once. The company list
    // must also be filled before loadPage, since the sign-on callback picks from it by
    // m_selectIndex.
    buildView();
    NotificationCenter::defaultCenter().addObserver(this, T::kReceiveMessage, [this](const Notification& note) {
        p_receiveMessageNotification(note.userInfo.value(QStringLiteral("object")).value<MTMessageEntityPtr>());
    });
    const QVariantList all = UserData::instance().companyList;
    // With isDiffGroup set, companies whose companyregistype is "-1" are left out. Indexes
    // therefore refer to m_companyList, not to UserData's list: if the first of three companies is
    // dropped, index 0 here is index 1 there. The list is copied once, so later changes to
    // UserData's list do not reach this pane.
    for (const QVariant& company : all)
        if (!m_options.isDiffGroup || company.toMap().value(QStringLiteral("companyregistype")).toString() != u"-1")
            m_companyList.append(company);
    // A starting value only: in OA panes showEvent moves it to the company in use, if that is
    // listed.
    m_selectIndex = 0;
    loadPage();
}

GKIntranetContentViewController::~GKIntranetContentViewController()
{
    // The observer's handler captures this pane, so it must not outlive it.
    NotificationCenter::defaultCenter().removeObserver(this);
}

void GKIntranetContentViewController::buildView()
{
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#GKIntranetContentViewController { background: white; }"
                                 "QToolButton { border: none; padding: 4px; }"
                                 "QToolButton:disabled { color: rgb(200, 200, 200); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* head = new QWidget(this);
    head->setObjectName(QStringLiteral("intranetHead"));
    head->setFixedHeight(48);
    auto* headLayout = new QHBoxLayout(head);
    headLayout->setContentsMargins(12, 0, 12, 0);
    headLayout->setSpacing(6);
    const auto makeButton = [head](const QString& name, QStyle::StandardPixmap icon) {
        auto* b = new QToolButton(head);
        b->setObjectName(name);
        b->setIcon(head->style()->standardIcon(icon));
        b->setCursor(Qt::PointingHandCursor);
        return b;
    };
    m_backButton = makeButton(QStringLiteral("backButton"), QStyle::SP_ArrowBack);
    m_forwardButton = makeButton(QStringLiteral("forwardButton"), QStyle::SP_ArrowForward);
    m_refreshButton = makeButton(QStringLiteral("refreshButton"), QStyle::SP_BrowserReload);
    // Holds the title given in the options and does not follow the page. refreshRequest and
    // OpenUrl read its text to decide what to do, so changing the text changes behaviour.
    m_titleLable = new QLabel(m_options.title, head);
    m_titleLable->setObjectName(QStringLiteral("titleLable"));
    m_titleLable->setStyleSheet(QStringLiteral("color: rgb(44, 44, 44); font-size: 15px; font-weight: bold;"));
    m_iconImageView = new QLabel(head);
    m_iconImageView->setObjectName(QStringLiteral("iconImageView"));
    m_iconImageView->setFixedSize(16, 16);
    auto* spinner = new QProgressBar(head);
    spinner->setObjectName(QStringLiteral("progressIndicator"));
    // An empty range makes the bar show activity without a percentage.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(16, 16);
    spinner->hide();
    m_progressIndicator = spinner;
    // Shows the loaded page's own title, unlike m_titleLable, which differs from it by two swapped
    // letters.
    m_titleLabel = new QLabel(head);
    m_titleLabel->setObjectName(QStringLiteral("titleLabel"));
    m_titleLabel->setStyleSheet(QStringLiteral("color: rgb(120, 120, 120); font-size: 13px;"));
    m_companyButton = new QComboBox(head);
    m_companyButton->setObjectName(QStringLiteral("companyButton"));
    m_companyButton->setMinimumWidth(160);
    m_companyButton->hide();
    for (QWidget* w : {static_cast<QWidget*>(m_backButton), static_cast<QWidget*>(m_forwardButton),
                       static_cast<QWidget*>(m_refreshButton)})
        headLayout->addWidget(w);
    headLayout->addSpacing(8);
    headLayout->addWidget(m_titleLable);
    headLayout->addSpacing(12);
    headLayout->addWidget(m_iconImageView);
    headLayout->addWidget(m_progressIndicator);
    headLayout->addWidget(m_titleLabel, 1);
    headLayout->addWidget(m_companyButton);
    layout->addWidget(head);

    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgb(239, 239, 239);"));
    layout->addWidget(line);

    m_webView = new QWebEngineView(this);
    m_page = new IntranetWebPage(intranetProfile(), this);
    // The page was made with this pane as its parent, so the pane owns it and setPage does not
    // take it over.
    m_webView->setPage(m_page);
    layout->addWidget(m_webView, 1);

    connect(m_backButton, &QToolButton::clicked, this, &GKIntranetContentViewController::back);
    connect(m_forwardButton, &QToolButton::clicked, this, &GKIntranetContentViewController::forward);
    connect(m_refreshButton, &QToolButton::clicked, this, &GKIntranetContentViewController::refresh);
    // activated fires only on a user's choice, so the setCurrentIndex calls below do not switch
    // the company or reload the page.
    connect(m_companyButton, qOverload<int>(&QComboBox::activated), this, &GKIntranetContentViewController::handlePopBtn);
    connect(m_page, &QWebEnginePage::titleChanged, m_titleLabel, &QLabel::setText);
    connect(m_page, &QWebEnginePage::iconChanged, this,
            [this](const QIcon& icon) { m_iconImageView->setPixmap(icon.pixmap(16, 16)); });
    // The icon and the spinner take turns: one is hidden while the other shows.
    connect(m_page, &QWebEnginePage::loadStarted, this, [this] {
        m_iconImageView->hide();
        m_progressIndicator->show();
    });
    // Runs for failed loads too, so the spinner stops either way.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool) {
        m_progressIndicator->hide();
        m_iconImageView->show();
        updateHistoryButtons();
    });
    updateHistoryButtons();
}

// Busy covers three stages: waiting to retry a sign-on, a sign-on under way for the current
// address, and the page load. isHidden is used because isVisible would also be false whenever the
// pane itself is not on screen.
bool GKIntranetContentViewController::isBusy() const
{
    return m_signOnWaiting || GKHttpModuleSignOn::shareInstance().isReqingWithUrl(m_appUrl)
        || !m_progressIndicator->isHidden();
}

void GKIntranetContentViewController::updateHistoryButtons()
{
    m_backButton->setEnabled(m_webView->history()->canGoBack());
    m_forwardButton->setEnabled(m_webView->history()->canGoForward());
}

// Reads the record afresh on each call, so a company switch has to come before it for the new ids
// to end up in an address.
intranet::Identity GKIntranetContentViewController::identity() const
{
    const UserData& me = UserData::instance();
    return {me.defCompanyId, me.employeeId, me.cUserName, me.cTaxNum};
}

void GKIntranetContentViewController::back() { m_webView->back(); }
void GKIntranetContentViewController::forward() { m_webView->forward(); }
// Reloads whatever page is showing now, whereas mainWebView goes back to m_appUrl and
// refreshRequest may build a new address.
void GKIntranetContentViewController::refresh() { m_webView->reload(); }
void GKIntranetContentViewController::mainWebView() { reqWebUrl(m_appUrl); }

void GKIntranetContentViewController::alert(const QString& text)
{
    Alerts::instance().showAlert(T::kAlertTitle, text, T::kOk);
}

// A description can be empty, as the key store leaves it for a failed connection; the general text
// is shown then.
void GKIntranetContentViewController::signOnFailed(const QString& description)
{
    alert(description.isEmpty() ? T::kSignOnFailed : description);
}

void GKIntranetContentViewController::openOutside(const QString& address)
{
    const QUrl url(address);
    // Anything but a web address is dropped without a message.
    if (intranet::isWebAddress(url) && urlOpener())
        urlOpener()(url);
}

void GKIntranetContentViewController::loadPage()
{
    // Three ways to open: OA with sign-on goes through the user centre with a token and the chosen
    // company, sign-on alone uses the address in the reply, and the rest load m_appUrl directly.
    if (m_options.isOAWeb && m_options.isSsoLogin) {
        loadSLoginWithAppurl();
        return;
    }
    if (m_options.isSsoLogin) {
        // A page that needs sign-on without the company switch opens at the address the
        // sign-on returns.
        std::weak_ptr<bool> alive = m_alive;
        GKHttpModuleSignOn::authLoginToJumpUrl(
            m_appUrl,
            [this, alive](const QJsonObject& reply) {
                if (alive.expired())
                    return;
                const QString ssoUrl = reply.value(u"data").toObject().value(u"ssoUrl").toString();
                // The returned address replaces m_appUrl, so later refreshes start from it.
                // Without one, the address already held is loaded.
                if (!ssoUrl.isEmpty())
                    m_appUrl = ssoUrl;
                reqWebUrl(m_appUrl);
            },
            [this, alive](const SignOnError& error) {
                if (!alive.expired())
                    signOnFailed(error.description);
            });
        return;
    }
    reqWebUrl(m_appUrl);
}

void GKIntranetContentViewController::reqWebUrl(const QString& address)
{
    if (address.isEmpty())
        return;
    // Escaped before the check, so the address tested is the very one that is loaded and kept in
    // m_lastLoaded. An empty or refused address leaves the current page and m_lastLoaded as they
    // were.
    const QString escaped = intranet::escapeForLoad(address);
    const QUrl url(escaped);
    if (!intranet::isWebAddress(url))
        return;
    m_lastLoaded = escaped;
    m_webView->load(url);
}

void GKIntranetContentViewController::loadSLoginWithAppurl()
{
    std::weak_ptr<bool> alive = m_alive;
    // The sign-on ignores an address it has just signed on; a company switch in that moment
    // must still reach the page, so it waits for the address to be free.
    if (GKHttpModuleSignOn::shareInstance().isReqingWithUrl(m_appUrl)) {
        // One timer serves all calls that arrive during the wait. The retry goes through the whole
        // method again, including the busy check, and uses the company selected by then: switching
        // to company 1 and then 2 while waiting leads to one sign-on, for company 2.
        if (!m_signOnWaiting) {
            m_signOnWaiting = true;
            Clock::instance().singleShot(kSignOnRetryMs, [this, alive] {
                if (alive.expired())
                    return;
                m_signOnWaiting = false;
                loadSLoginWithAppurl();
            });
        }
        return;
    }
    GKHttpModuleSignOn::authLoginToJumpUrl(
        m_appUrl,
        [this, alive](const QJsonObject& reply) {
            if (alive.expired())
                return;
            const QString token = textOf(reply.value(u"data").toObject().value(u"token"));
            if (token.isEmpty()) {
                alert(T::kNoToken);
                return;
            }
            MainQueue::async([this, alive, token] {
                if (alive.expired())
                    return;
                // The selected company becomes the default before identity() is read below,
                // because the target address is built from its ids. The range check covers an
                // empty list and an index of -1.
                if (m_selectIndex >= 0 && m_selectIndex < m_companyList.size())
                    UserData::instance().changeDefCompanyIdWithDic(m_companyList.at(int(m_selectIndex)).toMap());
                const QString target = intranet::signOnTarget(m_appUrl, identity());
                // The target picks the user centre, whose address then carries both the target and
                // the token.
                reqWebUrl(intranet::jumpUrl(userCenterBaseFor(target), target, token));
            });
        },
        [this, alive](const SignOnError& error) {
            if (!alive.expired())
                signOnFailed(error.description);
        });
}

// Signs on for a link and opens it outside the pane; m_appUrl and the page on show stay as they
// are.
void GKIntranetContentViewController::loadSLoginWithUrl(const QString& url, bool isOA)
{
    std::weak_ptr<bool> alive = m_alive;
    GKHttpModuleSignOn::authLoginToJumpUrl(
        url,
        [this, alive, url, isOA](const QJsonObject& reply) {
            const QJsonObject data = reply.value(u"data").toObject();
            MainQueue::async([this, alive, url, isOA, data] {
                if (alive.expired())
                    return;
                // The token is appended with "&", so the address must already have a query: one
                // ending in "?id=5" with token 77 ends in "?id=5&u_snap=77". In the other branch a
                // reply without ssoUrl opens nothing.
                if (isOA)
                    openOutside(QStringLiteral("%1&u_snap=%2").arg(url, textOf(data.value(u"token"))));
                else if (const QString ssoUrl = data.value(u"ssoUrl").toString(); !ssoUrl.isEmpty())
                    openOutside(ssoUrl);
            });
        },
        [this, alive](const SignOnError& error) {
            if (!alive.expired())
                signOnFailed(error.description);
        });
}

void GKIntranetContentViewController::refreshRequest()
{
    const QString oaBase = GKHttpModule::baseUrl(WebHostKind::Oa);
    const QString title = m_titleLable->text();
    // The two titles are tested before isSsoLogin, so these pages load without a sign-on even when
    // that option is set. Their addresses are rebuilt from the current identity, which brings in a
    // newly chosen company.
    if (m_options.isOAWeb && title == T::kApprovalAssistant) {
        m_appUrl = intranet::approvalAssistantUrl(oaBase, identity());
        reqWebUrl(m_appUrl);
    } else if (m_options.isOAWeb && title == T::kOaNotice) {
        m_appUrl = intranet::oaNoticeUrl(oaBase, identity());
        reqWebUrl(m_appUrl);
    } else if (m_options.isOAWeb && m_options.isSsoLogin) {
        loadSLoginWithAppurl();
    } else if (m_options.isOAWeb) {
        // The scoped address is not stored, so each refresh starts from the plain m_appUrl and ids
        // of an earlier company do not pile up in it.
        reqWebUrl(intranet::companyScopedUrl(m_appUrl, identity()));
    } else {
        reqWebUrl(m_appUrl);
    }
}

// Refills the selector on each show, since another feature may have changed the default company in
// the meantime.
void GKIntranetContentViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_options.isOAWeb)
        return;
    m_companyButton->setVisible(!m_companyList.isEmpty());
    const QSignalBlocker quiet(m_companyButton);
    m_companyButton->clear();
    const QString current = UserData::instance().defCompanyId;
    for (int i = 0; i < m_companyList.size(); ++i) {
        const QVariantMap company = m_companyList.at(i).toMap();
        // Rows are added in list order, so row i is m_companyList item i; handlePopBtn relies on
        // this when it uses the row as an index.
        m_companyButton->addItem(company.value(QStringLiteral("companyName")).toString(), i);
        if (company.value(QStringLiteral("companyId")).toString() == current)
            m_selectIndex = i; // the last match wins here
    }
    if (m_selectIndex >= 0 && m_selectIndex < m_companyList.size())
        m_companyButton->setCurrentIndex(int(m_selectIndex));
}

void GKIntranetContentViewController::refreshCompanyButton()
{
    if (!m_options.isOAWeb)
        return;
    const QString current = UserData::instance().defCompanyId;
    // Stops at the first match, unlike showEvent: if items 1 and 3 share the current id, this
    // picks 1 and showEvent picks 3. With no match the selection stays as it was.
    for (int i = 0; i < m_companyList.size(); ++i)
        if (m_companyList.at(i).toMap().value(QStringLiteral("companyId")).toString() == current) {
            m_selectIndex = i;
            break;
        }
    const QSignalBlocker quiet(m_companyButton);
    // The selector is empty until the pane is first shown; until then only m_selectIndex changes.
    if (m_selectIndex < m_companyButton->count())
        m_companyButton->setCurrentIndex(int(m_selectIndex));
}

void GKIntranetContentViewController::handlePopBtn(int index)
{
    m_selectIndex = index;
    // The default company is the whole client's: every feature that reads it sees the switch.
    if (index >= 0 && index < m_companyList.size())
        UserData::instance().changeDefCompanyIdWithDic(m_companyList.at(index).toMap());
    // Has to follow the switch, because the addresses built in refreshRequest take their ids from
    // the default company just set.
    refreshRequest();
}

// Reacts only to a message of this pane's session while that session is the open one. It takes
// over a new address and company from the message, reloads, and then marks the session as read if
// the user can be looking at it.
void GKIntranetContentViewController::p_receiveMessageNotification(const MTMessageEntityPtr& message)
{
    if (!message || message->sessionID() != m_options.sessionID)
        return;
    ShellSessions& sessions = ShellSessions::instance();
    if (sessions.currentChatingSessionID() != m_options.sessionID)
        return;
    // Content that is not a JSON object gives an empty one, so the company step is skipped but the
    // page is still refreshed.
    const QJsonObject content = QJsonDocument::fromJson(message->jsonMsgContent().toUtf8()).object();
    if (const MTSessionEntityPtr session = MTSessionEntity::updateSessionByDicSId(content, m_options.sessionID))
        m_appUrl = session->appurl();
    if (m_options.isOAWeb && content.contains(u"companyId")) {
        // The id may come as a number or as text. The record and the selector are updated before
        // refreshRequest, so the reload already uses the message's company.
        UserData::instance().checkDefCompanyIdWithCompanyId(textOf(content.value(u"companyId")));
        refreshCompanyButton();
    }
    refreshRequest();

    if (!GKMainWindowController::hasInstance())
        return;
    GKMainWindowController& window = GKMainWindowController::instance();
    const auto& active = window.hooks().appIsActiveAndMainWindowIsKey;
    // An unset hook counts as not active, so the messages stay unread.
    if (window.selectedIndexInLeftBar() == 0 && active && active()) {
        sessions.sendSessionReadACK(m_options.sessionID);
        sessions.clearUnreadMessagesForSessionID(m_options.sessionID);
    }
}

// Whatever is decided, the link opens outside or not at all; the pane keeps its page.
void GKIntranetContentViewController::OpenUrl(const QString& link)
{
    const intranet::LinkDecision d = intranet::decideLink(link, m_options.isOAWeb, m_titleLable->text(), m_options.isSsoLogin);
    switch (d.action) {
    case intranet::LinkAction::None: return;
    case intranet::LinkAction::SignOnOa: return loadSLoginWithUrl(d.url, true);
    // Both kinds share one path, which opens the ssoUrl of the reply; only SignOnOa adds the token
    // to the link itself.
    case intranet::LinkAction::SignOnSso:
    case intranet::LinkAction::SignOn: return loadSLoginWithUrl(d.url, false);
    case intranet::LinkAction::OpenInBrowser: return openOutside(d.url);
    }
}

} // namespace velune
