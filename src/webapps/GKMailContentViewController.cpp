/*
 * Builds the web mail pane and leads it to one automatic fill of the provider's login form. The
 * constructor starts the chain: the account list comes from UserData or, when that is empty, from
 * the business host; the first account's IMAP host gives the login page, which is loaded, and
 * pageLoaded runs the fill script. m_isLoginMail and m_loginOrigin carry the state from the load
 * to the fill. An empty list or an unknown provider ends the chain without a message.
 */
#include "webapps/GKMailContentViewController.h"

#include "core/DeploymentSettings.h"
#include "core/crypto/Aes.h"
#include "web/GKHttpModule.h"
#include "web/UserData.h"
#include "webapps/IntranetRules.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>

namespace velune {

namespace {

const QString kFindMailPath = QStringLiteral("velune/allow/mail/findMail.do");

QString envelopeKey()
{
    return DeploymentSettings::instance().string(QStringLiteral("web.envelopeKey"));
}

QString originOf(const QUrl& url)
{
    return url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo).toString();
}

// New windows load in place; the page's alerts show nothing.
class MailPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    QWebEnginePage* createWindow(WebWindowType) override { return this; }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    // The main frame takes http and https addresses with a host; "about" pages pass only inside
    // frames.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool isMainFrame) override
    {
        return intranet::isWebAddress(url) || (!isMainFrame && url.scheme() == u"about");
    }
};

// Shared by the mail pages and owned by the application object, because a page must not outlive
// its profile. Made on first use, when the application already exists.
QWebEngineProfile* mailProfile()
{
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(QCoreApplication::instance()); // off the record
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        return p;
    }();
    return profile;
}

} // namespace

GKMailContentViewController::GKMailContentViewController(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("GKMailContentViewController"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* line = new QWidget(this);
    line->setObjectName(QStringLiteral("line"));
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgb(239, 239, 239);"));
    layout->addWidget(line);
    m_webView = new QWebEngineView(this);
    m_webView->setPage(new MailPage(mailProfile(), m_webView));
    layout->addWidget(m_webView, 1);
    // Connected before loadFindMailData, which can start a load at once from the list already
    // held.
    connect(m_webView->page(), &QWebEnginePage::loadFinished, this, &GKMailContentViewController::pageLoaded);
    loadFindMailData();
}

void GKMailContentViewController::loadFindMailData()
{
    UserData& me = UserData::instance();
    if (!me.vlMailArray.isEmpty()) {
        mailUrlWithMailArray(me.vlMailArray);
        return;
    }
    // The reply may come after the pane is gone: the list is still stored, but the pane is touched
    // only while m_alive exists.
    std::weak_ptr<bool> alive = m_alive;
    const QString userId = me.cUserId;
    GKHttpModule::httpsPostWithUrl(
        GKHttpModule::baseUrl(WebHostKind::Business) + kFindMailPath, {{QStringLiteral("c_uid"), userId}},
        [this, alive, userId](const QJsonObject& reply) {
            const QString data = reply.value(u"data").toString();
            // "result" is compared as text, so a JSON boolean true would count as a failure.
            if (reply.value(u"result").toString() != u"true" || data.isEmpty() || data == u"null")
                return;
            const QJsonDocument doc = QJsonDocument::fromJson(aesDecryptString(data, envelopeKey()).toUtf8());
            // A reply for a user who has signed out since is not kept for the next one.
            if (!doc.isArray() || UserData::instance().cUserId != userId)
                return;
            const QVariantList accounts = doc.array().toVariantList();
            UserData::instance().vlMailArray = accounts;
            if (!alive.expired())
                mailUrlWithMailArray(accounts);
        });
}

void GKMailContentViewController::mailUrlWithMailArray(const QVariantList& accounts)
{
    if (accounts.isEmpty())
        return;
    reqWebUrl(intranet::mailLoginPage(accounts.first().toMap().value(QStringLiteral("c_receive_server")).toString()));
}

void GKMailContentViewController::reqWebUrl(const QString& address)
{
    if (address.isEmpty())
        return;
    const QUrl url(intranet::escapeForLoad(address, true));
    if (!intranet::isWebAddress(url))
        return;
    m_isLoginMail = true;
    m_loginOrigin = originOf(url);
    m_webView->load(url);
}

// A load of another origin, such as a redirect on the way, leaves m_isLoginMail set, so a later
// load of the expected origin still gets the fill.
void GKMailContentViewController::pageLoaded(bool)
{
    // The password goes only into the provider's own page, once.
    if (!m_isLoginMail || originOf(m_webView->url()) != m_loginOrigin)
        return;
    const QVariantList accounts = UserData::instance().vlMailArray;
    if (accounts.isEmpty())
        return;
    const QVariantMap account = accounts.first().toMap();
    const QString address = account.value(QStringLiteral("c_mail_address")).toString();
    const QString password = aesDecryptString(account.value(QStringLiteral("c_mail_password")).toString(), envelopeKey());
    // Cleared before the script runs, so the next load of the same origin is not filled again.
    m_isLoginMail = false;
    ++m_fills;
    m_webView->page()->runJavaScript(intranet::mailFillScript(address, password));
}

} // namespace velune
