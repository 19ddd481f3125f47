#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <optional>

namespace velune::intranet {

// What the web applications pane and the mail pane decide without a view: address building,
// escaping, link handling, the bridge's rules and the mail provider table.

// A login-record value as it enters an address: missing and "null" give "".
QString fieldText(const QString& value);
// A query value, percent-encoded so that it cannot add parameters of its own.
QString queryValue(const QString& value);

// Percent-escapes exactly backquote ^ { } " [ ] | \ < > (and "+" when withPlus): the
// characters the pane's plain load and the page links escape; nothing else changes.
QString escapeForLoad(const QString& address, bool withPlus = false);
// Every character that may not stand in a URL, and "!*'();:@&=+$,/?%#[]" (existing escapes
// are escaped again).
QString escapeComponent(const QString& text);

// The company-scoped pages the pane rebuilds with the user's identity.
struct Identity {
    QString defCompanyId;
    QString employeeId;
    QString cUserName;
    QString cTaxNum;
};
QString approvalAssistantUrl(const QString& oaBase, const Identity& me);
QString oaNoticeUrl(const QString& oaBase, const Identity& me);
// "<app>?companyId=…&employeeId=…&userName=…&taxnum=…": the target of a sign-on jump.
QString signOnTarget(const QString& appUrl, const Identity& me);
// The plain company-scoped load of an app address that needs no sign-on (appended with "&").
QString companyScopedUrl(const QString& appUrl, const Identity& me);
// "<base>u/v1/auth/look?redirect_online=<escaped back>&u_snap=<token>".
QString jumpUrl(const QString& userCenterBase, const QString& target, const QString& token);

// What a link from a page does.
enum class LinkAction { None, SignOnOa, SignOnSso, OpenInBrowser, SignOn };
struct LinkDecision {
    LinkAction action = LinkAction::None;
    QString url; // escaped; for SignOnSso the address after "sso://"
};
LinkDecision decideLink(const QString& link, bool companyScoped, const QString& title, bool ssoPane);

// The display time of "MainLightPrompt": above 1000 taken as milliseconds, else seconds.
double lightPromptSeconds(const QJsonValue& time);

// The maker's hosts (scheme, host and port of every configured web host): only their pages
// get the bridge and sign-on.
QStringList configuredOrigins();
bool isConfiguredHost(const QUrl& url);
// Only web addresses leave the client.
bool isWebAddress(const QUrl& url);

// The login record's dictionary for a page: everything but the tokens.
QJsonObject pageUserInfo(const QVariantMap& userDic);

// The web-mail login page of an IMAP host: the company mail first, then the providers in
// order; exact match; empty when none.
QString mailLoginPage(const QString& imapHost);
// The script that fills the provider page's two fields; the values as JSON strings.
QString mailFillScript(const QString& address, const QString& password);

} // namespace velune::intranet
