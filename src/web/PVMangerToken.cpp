/*
 * Keeps a security token current through a cycle of timer, fetch and reopened timer. A tick asks
 * the user centre for a token; the end of the request frees the lock, answers the waiting readers
 * and opens a new timer from the lifetime last announced. The lock is the state that ties this
 * together: while it is set, further fetches are dropped and readers are queued. Replies may come
 * after the keeper is gone, so they hold it through a guarded pointer. Signing out sends its
 * request first and destroys the keeper afterwards.
 */
#include "web/PVMangerToken.h"

#include "core/Clock.h"
#include "core/Logging.h"
#include "core/MainQueue.h"
#include "core/NotificationCenter.h"
#include "core/SystemNotifications.h"
#include "web/GKHttpModule.h"
#include "web/UserData.h"

#include <QPointer>

#include <algorithm>
#include <limits>

namespace velune {

namespace {

const QString kSecTokenPath = QStringLiteral("usercenter/app/user/allow/getSectoken.do");
const QString kRefreshPath = QStringLiteral("usercenter/app/user/allow/refresh.do");
const QString kOutPath = QStringLiteral("usercenter/app/user/allow/out.do");
constexpr qint64 kDaySeconds = 86'400;

std::unique_ptr<PVMangerToken>& shared()
{
    static std::unique_ptr<PVMangerToken> keeper;
    return keeper;
}

std::function<QString()>& tokenSource()
{
    static std::function<QString()> source;
    return source;
}

std::function<void(const QString&)>& logoutHandler()
{
    static std::function<void(const QString&)> handler;
    return handler;
}

// Timers take int milliseconds; a lifetime of years still gives a sane period.
int timerInterval(qint64 ms)
{
    // A lifetime of 5,000,000 s asks for 3,500,000,000 ms, which is cut to 2,147,483,647 ms, about
    // 24.8 days; a plain cast could turn it negative.
    return int(std::min<qint64>(ms, std::numeric_limits<int>::max()));
}

QString userCenterUrl(const QString& path)
{
    return GKHttpModule::baseUrl(WebHostKind::UserCenter) + path;
}

} // namespace

PVMangerToken& PVMangerToken::shareInstance()
{
    auto& keeper = shared();
    if (!keeper)
        keeper.reset(new PVMangerToken());
    return *keeper;
}

bool PVMangerToken::hasInstance()
{
    return shared() != nullptr;
}

PVMangerToken::PVMangerToken()
{
    openTimer();
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(this, SystemNotifications::kWillSleep, [this](const Notification&) {
        if (m_timer)
            m_timer->stop();
    });
    center.addObserver(this, SystemNotifications::kDidWake, [this](const Notification&) {
        if (!m_timer)
            return;
        // The timer starts afresh and a tick runs at once, since the token may have run out during
        // the sleep and waiting a whole period would leave it stale.
        m_timer->start(timerInterval(m_periodMs), true);
        timerMethod();
    });
}

PVMangerToken::~PVMangerToken()
{
    // The observers hold a bare this, so they are removed before anything else is taken down.
    NotificationCenter::defaultCenter().removeObserver(this);
    closeTimer();
    // Calls held for a fetch still go out, with the token as it stands.
    releaseReaders();
}

void PVMangerToken::setStoredTokenSource(std::function<QString()> source)
{
    tokenSource() = std::move(source);
}

QString PVMangerToken::storedToken()
{
    // An installed source has the last word: when it returns an empty text, the record's token is
    // not used instead.
    return tokenSource() ? tokenSource()() : UserData::instance().token;
}

void PVMangerToken::setForcedLogoutHandler(std::function<void(const QString&)> handler)
{
    logoutHandler() = std::move(handler);
}

qint64 PVMangerToken::periodMsFor(const QString& lifetime)
{
    bool ok = false;
    const auto seconds = lifetime.trimmed().toLongLong(&ok);
    // Seconds times 1000 times 0.7: "7200" gives 5,040,000 ms, so the fetch starts after 84
    // minutes with 36 left. "0", "-5", an empty text and "abc" give the 300 s.
    return ok && seconds >= 1 ? seconds * 700 : 300'000;
}

void PVMangerToken::openTimer()
{
    // The lifetime is read each time a timer opens, which is how a newly announced one takes
    // effect.
    m_periodMs = periodMsFor(UserData::instance().sectokenInvalid);
    m_timer = Clock::instance().createTimer([this] { timerMethod(); });
    m_timer->start(timerInterval(m_periodMs), true);
}

void PVMangerToken::closeTimer()
{
    if (!m_timer)
        return;
    m_timer->stop();
    // The tick may be running this; let it return first. The timer goes with the task, also
    // when the task is dropped unrun as the process ends.
    MainQueue::async([old = std::shared_ptr<Timer>(std::move(m_timer))] {});
}

void PVMangerToken::timerMethod()
{
    requestSectoken();
    const auto now = Clock::instance().nowMs() / 1000;
    if (now - m_timeDate > kDaySeconds) {
        // Stamped before the request goes out, so the ticks of the next 24 hours don't send
        // another one.
        m_timeDate = now;
        refreshToken();
    }
}

void PVMangerToken::whenSecTokenReady(std::function<void(const QString&)> fn)
{
    // Starts no fetch of its own: with the lock free, fn gets the token as it stands, which is
    // empty if none has been set yet.
    if (!m_isLock) {
        fn(m_secTokenString);
        return;
    }
    m_readers.push_back(std::move(fn));
}

void PVMangerToken::releaseReaders()
{
    // The list is moved out before the loop, so a reader that queues another one appends to
    // m_readers and not to the vector being walked.
    auto readers = std::move(m_readers);
    m_readers.clear();
    for (auto& reader : readers)
        reader(m_secTokenString);
}

void PVMangerToken::requestSectoken()
{
    if (m_isLock)
        return;
    m_isLock = true;
    const auto userId = UserData::instance().cUserId;
    const auto token = storedToken();
    // With nobody signed in no reply will come to end the fetch, so the lock and the readers are
    // freed right here. The running timer keeps its period.
    if (userId.isEmpty() || token.isEmpty()) {
        m_isLock = false;
        releaseReaders();
        return;
    }
    QPointer<PVMangerToken> self(this);
    GKHttpModule::httpsUserCenterTokenPOST(
        userCenterUrl(kSecTokenPath), {{QStringLiteral("userId"), userId}, {QStringLiteral("token"), token}},
        [self](const QJsonObject& reply) {
            if (!self)
                return;
            const auto data = reply.value(QStringLiteral("data")).toObject();
            // The result has to be the text "true" and a token must be present; any other reply
            // counts as a refusal.
            if (reply.value(QStringLiteral("result")).toString() == u"true" && data.contains(QStringLiteral("sectoken"))) {
                self->m_secTokenString = data.value(QStringLiteral("sectoken")).toString();
                if (data.contains(QStringLiteral("invalid"))) {
                    const auto invalid = data.value(QStringLiteral("invalid"));
                    // The lifetime may come as a number or as text and is stored as text, the form
                    // periodMsFor reads when fetchEnded reopens the timer.
                    UserData::instance().sectokenInvalid =
                        invalid.isDouble() ? QString::number(invalid.toInteger()) : invalid.toString();
                }
            } else {
                // The logout waits a second, so fetchEnded below runs first and the readers get
                // the previous token. If the keeper is gone by then, nothing happens.
                Clock::instance().singleShot(1000, [self] {
                    if (self)
                        self->confirmLogout();
                });
            }
            self->fetchEnded();
        },
        [self](const WebError& error) {
            if (!self)
                return;
            // A failed request is no refusal: the old token stays, nobody is logged out, and the
            // reopened timer tries again.
            Log::info(QStringLiteral("security token fetch failed: %1").arg(error.message));
            self->fetchEnded();
        });
}

void PVMangerToken::fetchEnded()
{
    // The lock is freed before the readers run, so a reader that asks for the token again is
    // answered at once and one that requests a fetch can start it.
    m_isLock = false;
    releaseReaders();
    // Reopened only if still open, so a late reply doesn't bring back a timer that closeTimer has
    // ended.
    if (m_timer) {
        closeTimer();
        openTimer();
    }
}

void PVMangerToken::refreshToken()
{
    const auto userId = UserData::instance().cUserId;
    const auto token = storedToken();
    if (userId.isEmpty() || token.isEmpty())
        return;
    GKHttpModule::httpsPostWithUrl(userCenterUrl(kRefreshPath), {{QStringLiteral("userId"), userId},
                                                                 {QStringLiteral("token"), token},
                                                                 {QStringLiteral("source"), QStringLiteral("15")}});
}

void PVMangerToken::quitLogin()
{
    // The sign-out is built while the keeper still holds the token of the session it ends.
    const auto userId = UserData::instance().cUserId;
    const auto token = storedToken();
    if (!userId.isEmpty() && !token.isEmpty())
        GKHttpModule::httpsPostWithUrl(userCenterUrl(kOutPath),
                                       {{QStringLiteral("userId"), userId}, {QStringLiteral("token"), token}});
    // Goes through shared() and not shareInstance(), so signing out without a keeper doesn't
    // create one. The destructor then repeats the removal and the closing, which do nothing the
    // second time, and answers the readers.
    if (auto& keeper = shared()) {
        NotificationCenter::defaultCenter().removeObserver(keeper.get());
        keeper->closeTimer();
        keeper.reset();
    }
}

void PVMangerToken::confirmLogout()
{
    if (logoutHandler())
        logoutHandler()(QStringLiteral("您的账号在另一地点登录，您被迫下线"));
}

} // namespace velune
