/*
 * Turns identities, links and deployment settings into addresses and decisions for the web panes.
 * It keeps no state, and settings are read again on each call. The address builders pass user
 * values through queryValue, and jumpUrl wraps a finished target in the user centre's address.
 * decideLink sorts a page's link and then checks its host against the configured origins. The mail
 * functions find a login page and write the script that fills it.
 */
#include "webapps/IntranetRules.h"

#include "core/DeploymentSettings.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace velune::intranet {

namespace {

QString percent(QChar c)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(QString(c)));
}

QString origin(const QUrl& url)
{
    if (!url.isValid() || url.host().isEmpty())
        return {};
    const int defaultPort = url.scheme() == u"https" ? 443 : 80;
    return QStringLiteral("%1://%2:%3").arg(url.scheme().toLower(), url.host().toLower()).arg(url.port(defaultPort));
}

// QJsonDocument takes only an array or object at its top, so the text goes in as a one-element
// array and the brackets are cut off: a"b gives ["a\"b"], then "a\"b" with its quotes.
QString jsonString(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

} // namespace

QString fieldText(const QString& value)
{
    return value.isNull() || value == QLatin1String("null") ? QString() : value;
}

QString queryValue(const QString& value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(fieldText(value)));
}

QString escapeForLoad(const QString& address, bool withPlus)
{
    static const QString escaped = QStringLiteral("`^{}\"[]|\\<>");
    QString out;
    out.reserve(address.size());
    for (const QChar c : address)
        out += escaped.contains(c) || (withPlus && c == u'+') ? percent(c) : QString(c);
    return out;
}

QString escapeComponent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString approvalAssistantUrl(const QString& oaBase, const Identity& me)
{
    // All values go into one arg() call, here and in the builders below. Encoded values contain
    // sequences such as "%20", which a chained arg() could take for a placeholder.
    return QStringLiteral("%1oa/allow/app/message/wap/loadMessage.do?companyId=%2&employeeId=%3&userName=%4")
        .arg(oaBase, queryValue(me.defCompanyId), queryValue(me.employeeId), queryValue(me.cUserName));
}

QString oaNoticeUrl(const QString& oaBase, const Identity& me)
{
    return QStringLiteral("%1oa/allow/wap/notice/noticeMessage.do?employeeId=%2&companyId=%3")
        .arg(oaBase, queryValue(me.employeeId), queryValue(me.defCompanyId));
}

QString signOnTarget(const QString& appUrl, const Identity& me)
{
    return QStringLiteral("%1?companyId=%2&employeeId=%3&userName=%4&taxnum=%5")
        .arg(appUrl, queryValue(me.defCompanyId), queryValue(me.employeeId), queryValue(me.cUserName),
             queryValue(me.cTaxNum));
}

QString companyScopedUrl(const QString& appUrl, const Identity& me)
{
    return QStringLiteral("%1&companyId=%2&employeeId=%3&userName=%4&taxnum=%5")
        .arg(appUrl, queryValue(me.defCompanyId), queryValue(me.employeeId), queryValue(me.cUserName),
             queryValue(me.cTaxNum));
}

// The target should already have a query, as signOnTarget's result does, since redirect_offline is
// added with "&". Escaping the whole return address keeps its own "&" inside redirect_online; a
// "%26" in it becomes "%2526" and so survives one decoding.
QString jumpUrl(const QString& userCenterBase, const QString& target, const QString& token)
{
    const QString back =
        QStringLiteral("%1&redirect_offline=%2Contents/usercenter/wap/allow/entrance/login.jsp?redirecturl=qmv&jumpurl=%3")
            .arg(target, userCenterBase, target);
    return QStringLiteral("%1u/v1/auth/look?redirect_online=%2&u_snap=%3")
        .arg(userCenterBase, escapeComponent(back), escapeComponent(token));
}

LinkDecision decideLink(const QString& link, bool companyScoped, const QString& title, bool ssoPane)
{
    const QString url = escapeForLoad(link, true);
    if (url.isEmpty())
        return {};
    LinkDecision d;
    if (companyScoped && (title == QStringLiteral("审批助手") || title == QStringLiteral("OA通知")))
        d = {LinkAction::SignOnOa, url};
    else if (url.startsWith(QLatin1String("sso://")))
        d = {LinkAction::SignOnSso, url.mid(6)};
    else if (!ssoPane || url.contains(QLatin1String("auth/look?")))
        d = {LinkAction::OpenInBrowser, url};
    else
        d = {LinkAction::SignOn, url};
    // The user's token goes to the maker's hosts only.
    if (d.action != LinkAction::OpenInBrowser && !isConfiguredHost(QUrl(d.url)))
        d.action = LinkAction::OpenInBrowser;
    return d;
}

// 5000 or "5000" gives 5, while exactly 1000 stays 1000; text that is no number gives 0.
double lightPromptSeconds(const QJsonValue& time)
{
    const double value = time.isString() ? time.toString().toDouble() : time.toDouble();
    return value > 1000 ? value / 1000 : value;
}

QStringList configuredOrigins()
{
    const auto& settings = DeploymentSettings::instance();
    QStringList origins;
    for (const char* host : {"userCenter", "oa", "business", "customerService", "versionCheck", "sisterUserCenter"}) {
        const QString o = origin(QUrl(settings.string(QStringLiteral("web.%1.url").arg(QLatin1String(host)))));
        if (!o.isEmpty() && !origins.contains(o))
            origins << o;
    }
    return origins;
}

bool isConfiguredHost(const QUrl& url)
{
    const QString o = origin(url);
    return isWebAddress(url) && !o.isEmpty() && configuredOrigins().contains(o);
}

bool isWebAddress(const QUrl& url)
{
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

// Removes just these two top-level keys; any other field of the record reaches the page.
QJsonObject pageUserInfo(const QVariantMap& userDic)
{
    QJsonObject info = QJsonObject::fromVariantMap(userDic);
    for (const char* secret : {"token", "sectoken"})
        info.remove(QLatin1String(secret));
    return info;
}

QString mailLoginPage(const QString& imapHost)
{
    const auto& settings = DeploymentSettings::instance();
    QJsonArray rows{settings.value(QStringLiteral("mail.companyMail"))};
    for (const QJsonValue& row : settings.value(QStringLiteral("mail.providers")).toArray())
        rows.append(row);
    // The empty check keeps an account without a host from matching a row that has no "imap"
    // value.
    for (const QJsonValue& row : rows)
        if (!imapHost.isEmpty() && row.toObject().value(u"imap").toString() == imapHost)
            return row.toObject().value(u"loginUrl").toString();
    return {};
}

// Relies on the page to define $, username and password. JSON quoting keeps a quote or backslash
// in the password from ending the string early.
QString mailFillScript(const QString& address, const QString& password)
{
    return QStringLiteral("$(username).val(%1);$(password).val(%2)").arg(jsonString(address), jsonString(password));
}

} // namespace velune::intranet
