// The tax-plate single sign-on: the key-store exchange, the doubly encrypted
// sign-on request and the list of addresses whose sign-on is running.

#include "web/GKHttpModuleSignOn.h"

#include "core/Clock.h"
#include "core/DeploymentSettings.h"
#include "core/MainQueue.h"
#include "core/crypto/Aes.h"
#include "core/crypto/CryptoTools.h"
#include "core/crypto/DateFormatter.h"
#include "core/crypto/Digest.h"
#include "core/util/UtilHooks.h"
#include "web/UserData.h"

#include <QJsonDocument>
#include <QPointer>
#include <QUrl>

namespace velune {

namespace {

const QString kSignOnPath = QStringLiteral("usercenter/app/user/allow/getUserLoginInfoVeluneByTaxPlate.do");
constexpr int kReleaseDelayMs = 200;

// A function-local static, so the hooks exist whenever they are first asked for, whatever the
// order in which the program's statics are set up. Both members start empty, and an empty
// std::function throws when called, which is why each use tests its hook first.
GKHttpModuleSignOn::SignOnUi& signOnUi()
{
    static GKHttpModuleSignOn::SignOnUi ui;
    return ui;
}

void showProgress(bool shown)
{
    if (signOnUi().progress)
        signOnUi().progress(shown);
}

QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Takes the code as a number or as text: 200 and " 200 " both give 200. A missing or unreadable
// code ends as 0, so authLoginToJumpUrl treats such a reply as a refusal and not as a success.
qint64 codeOf(const QJsonObject& reply)
{
    const QJsonValue v = reply.value(u"code");
    return v.isDouble() ? qint64(v.toDouble()) : v.toString().trimmed().toLongLong();
}

} // namespace

GKHttpModuleSignOn& GKHttpModuleSignOn::shareInstance()
{
    static GKHttpModuleSignOn instance;
    return instance;
}

void GKHttpModuleSignOn::setSignOnUi(SignOnUi ui)
{
    signOnUi() = std::move(ui);
}

void GKHttpModuleSignOn::removeReqWithUrl(const QString& url)
{
    // The address stays marked a little longer, so a double click right after does nothing.
    Clock::instance().singleShot(kReleaseDelayMs, [url] {
        MainQueue::async([url] { shareInstance().m_tempAuthLoginUrls.removeAll(url); });
    });
}

QString GKHttpModuleSignOn::signOnSource(const QString& url)
{
    // The test for an empty domain has to come first: contains() with an empty string is true for
    // any host, so without a configured domain every address would get "2".
    const QString domain = DeploymentSettings::instance().string(QStringLiteral("web.sisterDomain"));
    return !domain.isEmpty() && QUrl(url).host().contains(domain) ? QStringLiteral("2") : QStringLiteral("1");
}

QString GKHttpModuleSignOn::signOnRequestTime()
{
    // Time zone and locale are fixed so that the digits don't depend on the settings of the user's
    // machine; the epoch itself, for example, comes out as "19700101080000".
    DateFormatter formatter;
    formatter.setDateFormat(QStringLiteral("yyyyMMddHHmmss"));
    formatter.setTimeZone(QTimeZone("Asia/Shanghai"));
    formatter.setLocale(QLocale::c());
    const QString text = formatter.stringFromDate(QDateTime::fromMSecsSinceEpoch(qint64(UtilTools::serverTimeMillisecond())));
    // A random text stands in when formatting gives nothing, so requestTime and randomNum are
    // filled in either case.
    return text.isEmpty() ? UtilTools::randomMD5() : text;
}

// Builds two layers. The inner object names the user and is encrypted with the service key; the
// outer one carries that cipher text with its digest and the target, and is encrypted with the
// configured sign-on key.
QString GKHttpModuleSignOn::newEncryptData(const QString& url, const QString& guid, const QString& ssKey,
                                     const QString& requestTime)
{
    const auto& settings = DeploymentSettings::instance();
    const QJsonObject inner{{QStringLiteral("userId"), UserData::instance().cUserId},
                            {QStringLiteral("requestTime"), requestTime},
                            {QStringLiteral("randomNum"), requestTime},
                            {QStringLiteral("ssoSource"), QStringLiteral("15")}};
    // Lower-cased before the digest is taken, because the digest covers exactly the text that is
    // sent as "data". A change of case after that step would make the two disagree.
    const QString data = TeskAES::aes256_encrypt(ssKey, compact(inner)).toLower();
    if (data.isEmpty())
        return {};
    // With the configured key K and the data "ab12", the text hashed is "K,data:ab12".
    const QString digest = md5(settings.string(QStringLiteral("web.signOnDigestKey")) + QStringLiteral(",data:") + data);
    const QJsonObject outer{{QStringLiteral("guid"), guid},
                            {QStringLiteral("redirectOnline"), url},
                            {QStringLiteral("redirectOffline"), QStringLiteral("")},
                            {QStringLiteral("source"), signOnSource(url)},
                            {QStringLiteral("data"), data},
                            {QStringLiteral("encData"), digest}};
    return aesEncryptStringUserCenter(compact(outer), settings.string(QStringLiteral("web.signOnKey")));
}

WebTaskPtr GKHttpModuleSignOn::getUserLoginInfoVeluneByTaxPlate(const QString& url, const QString& guid,
                                                          const QString& ssKey, WebSuccess success, WebFailure failure)
{
    // The time is taken anew for each call, so a repeated sign-on for the same address builds a
    // new request.
    const QString encrypted = newEncryptData(url, guid, ssKey, signOnRequestTime());
    return GKHttpModule::httpsPostJsonRequestWithUrl(GKHttpModule::baseUrl(WebHostKind::UserCenter) + kSignOnPath,
                                       {{QStringLiteral("newEncryptData"), encrypted}}, std::move(success),
                                       std::move(failure));
}

void GKHttpModuleSignOn::authLoginToJumpUrl(const QString& url, WebSuccess success, SignOnFailure failure)
{
    auto& module = shareInstance();
    if (module.isReqingWithUrl(url))
        return;
    // Marked before the key exchange starts, so a second call made while the key is still being
    // fetched is already turned away by the test above.
    module.addReqWithUrl(url);
    showProgress(true);
    // Each of the three ends below (key error, reply, network error) must run this once. An end
    // that skipped it would leave the address marked and the progress showing. It runs before the
    // caller's callback, so the progress is already gone when the caller acts on the result.
    const auto finish = [url] {
        shareInstance().removeReqWithUrl(url);
        showProgress(false);
    };
    VLParrinKeystore::shareInstance().getParrinKey(
        [url, success, failure, finish](const QString& sskey, const QString& guid, std::optional<SignOnError> error) {
            // Without a service key there is nothing to encrypt with, so the user centre isn't
            // asked and the key store's error goes to the caller as it is.
            if (error) {
                finish();
                if (failure)
                    failure(*error);
                return;
            }
            getUserLoginInfoVeluneByTaxPlate(
                url, guid, sskey,
                [success, finish](const QJsonObject& reply) {
                    finish();
                    if (codeOf(reply) == 200) {
                        if (success)
                            success(reply);
                    } else if (signOnUi().refusal) {
                        signOnUi().refusal(reply.value(u"message").toString());
                    }
                },
                [failure, finish](const WebError& e) {
                    finish();
                    // A transport error is recast as a SignOnError, so the caller handles both
                    // stages through one type; the code is kept and the last field stays empty.
                    if (failure)
                        failure(SignOnError{QStringLiteral("network"), e.code, QString()});
                });
        });
}

} // namespace velune
