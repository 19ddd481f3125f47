/*
 * Wires the login's modules together with callbacks, so that the database, the roster and the
 * temporary users get account data and web replies without calling the login record or the web
 * client themselves. The providers read UserData when they are called, not when they are
 * installed, so they follow a change of account. The loginweb helpers fold the web client's
 * success and failure callbacks into one reply, where nullopt stands for failure.
 */
#include "login/LoginServices.h"

#include "core/MainQueue.h"
#include "db/MTDatabaseUtil.h"
#include "login/RosterUserDirectory.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserConfig.h"
#include "login/VLUserModule.h"
#include "model/ModelServices.h"
#include "web/GKHttpModule.h"
#include "web/MTSysConfigModule.h"
#include "web/PVMangerToken.h"
#include "web/ReplyJson.h"
#include "web/UserData.h"

#include <QThreadPool>

namespace velune {

namespace loginweb {

// The error's kind is dropped here: the caller learns only that no reply came. A refusal by the
// server still arrives as a JSON object, so the caller has to check its result field.
void postUserCenter(const QString& path, const QVariantMap& params, Reply reply)
{
    GKHttpModule::httpsPostWithUrl(
        GKHttpModule::baseUrl(WebHostKind::UserCenter) + path, params,
        [reply](const QJsonObject& r) { reply(r); }, [reply](const WebError&) { reply(std::nullopt); });
}

void postBusiness(const QString& path, const QVariantMap& params, Reply reply)
{
    const auto fields = GKHttpModule::envelope(QJsonObject::fromVariantMap(params));
    // An empty envelope means there is nothing to send. The reply then runs before this function
    // returns, so callers must be ready for an answer during the call.
    if (fields.isEmpty())
        return reply(std::nullopt);
    GKHttpModule::httpsPostWithUrl(
        GKHttpModule::baseUrl(WebHostKind::Business) + path, fields,
        [reply](const QJsonObject& r) { reply(r); }, [reply](const WebError&) { reply(std::nullopt); });
}

ReportPoster reportPoster()
{
    // The returned function keeps no state and can be called repeatedly. As in postBusiness, a
    // failed encryption answers nullopt at once and sends nothing.
    return [](const QByteArray& json, std::function<void(std::optional<QJsonObject>)> reply) {
        const QString cData = GKHttpModule::aesEncrypt(QString::fromUtf8(json));
        if (cData.isEmpty())
            return reply(std::nullopt);
        GKHttpModule::httpsPostWithUrl(
            GKHttpModule::baseUrl(WebHostKind::CustomerService) + QStringLiteral("/velune/allow/app/login.do"),
            {{QStringLiteral("c_data"), cData}}, [reply](const QJsonObject& r) { reply(r); },
            [reply](const WebError&) { reply(std::nullopt); });
    };
}

LoginReportUser loginReportUser()
{
    const auto& r = UserData::instance();
    return {r.cUserId, r.cUserType, r.cMobile, r.cRealName, r.cCompanyName, r.cUserName, r.cTaxNum};
}

} // namespace loginweb

namespace {

// Copies the fields into a new value at each call, so the roster works on a snapshot that a later
// change of the login record does not touch.
RosterAccount rosterAccount()
{
    const auto& r = UserData::instance();
    RosterAccount a;
    a.cUserId = r.cUserId;
    a.cUserType = r.cUserType;
    a.companyId = r.companyId;
    a.cCompanyName = r.cCompanyName;
    a.companyList = r.companyList;
    a.cPhoto = r.cPhoto;
    a.cRealName = r.cRealName;
    a.cMobile = r.cMobile;
    a.cEmpSex = r.cEmpSex;
    return a;
}

} // namespace

void installLoginServices()
{
    static bool installed = false;
    if (installed)
        return;
    // Set before the wiring starts, so a nested call would return at once.
    installed = true;

    MTDatabaseUtil::instance().setAccountProvider([] {
        const auto& r = UserData::instance();
        return MTDatabaseAccount{r.cUserId, r.imId, r.companyList, r.cRealName, r.cMobile};
    });

    auto& config = VLUserConfig::sharedInstance();
    // The token source is a chain: PVMangerToken asks VLUserConfig, which can in turn ask the
    // login record through this provider.
    config.setLoginRecordTokenProvider([] { return UserData::instance().token; });
    PVMangerToken::setStoredTokenSource([] { return VLUserConfig::sharedInstance().getToken(); });

    auto& temp = VLTempUserModule::shareInstance();
    temp.setIsCompanyAccount([] { return UserData::instance().cUserType == QLatin1String("2"); });
    temp.setRequest([](const QString& imids, std::function<void(std::optional<QJsonObject>)> reply) {
        loginweb::postUserCenter(QStringLiteral("usercenter/app/IM/allow/getUserInfoByImidsNew.do"),
                                 {{QStringLiteral("imids"), imids}}, std::move(reply));
    });

    auto& roster = VLUserModule::shareInstance();
    roster.setAccountProvider(rosterAccount);
    // The three functions are matched by position: the buddy list, the staff list, then the runner
    // for background work. Their order must follow the members of RosterRequests.
    roster.setRequests({
        [](const QVariantMap& params, RosterRequests::Reply reply) {
            loginweb::postBusiness(QStringLiteral("velune/allow/buddy/queryBuddyList.do"), params,
                                   [reply](std::optional<QJsonObject> r) {
                                       // Turns the plain JSON reply into a RosterReply and keeps
                                       // nullopt as the sign of failure.
                                       reply(r ? std::optional<RosterReply>(*r) : std::nullopt);
                                   });
        },
        [](const QVariantMap& params, RosterRequests::Reply reply) {
            // A large company's staff list stays in the parsed reply: its records become entities
            // straight from there.
            GKHttpModule::httpsPostWithUrlKeeping(
                GKHttpModule::baseUrl(WebHostKind::UserCenter) + QStringLiteral("usercenter/app/IM/allow/checkoutNew.do"),
                params, {QStringLiteral("userList")},
                [reply](const QJsonObject& r, const std::shared_ptr<const ReplyDocument>& document) {
                    // The list is null when the client kept no document, so the receiver must
                    // accept a reply without one.
                    reply(RosterReply(r, document ? document->list("userList") : nullptr));
                },
                [reply](const WebError&) { reply(std::nullopt); });
        },
        [](std::function<void()> work, std::function<void()> done) {
            // Each company on a thread of its own: a small one is not held behind a large one.
            QThreadPool::globalInstance()->start([work = std::move(work), done = std::move(done)]() mutable {
                // work runs on the pool thread; done is queued to the main queue only after work
                // has returned.
                work();
                MainQueue::async(std::move(done));
            });
        },
    });
    roster.setMarkers({
        [](const QString& name) {
            // A marker that was never stored reads as a null string.
            const auto entity = MTSysConfigModule::shareInstance().getSysConfigEntity(name);
            return entity ? entity->sysConfigValue() : QString();
        },
        [](const QString& name, const QString& value) {
            // Queued after the roster's rows, which may still be being written: the login goes on.
            MTSysConfigModule::shareInstance().addSysConfigInBackground(name, value);
        },
    });

    // Static because ModelServices is given its bare address, which must stay valid after this
    // function returns.
    static RosterUserDirectory directory(roster, temp, config);
    ModelServices::setUsers(&directory);
}

} // namespace velune
