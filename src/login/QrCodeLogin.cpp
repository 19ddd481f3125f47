/*
 * Runs the QR sign-in as a small state machine. loadQRInfo fetches a code and starts the polling,
 * loadQRStatus asks about the current code, and updateQRView turns each status into a new view, a
 * fresh code or the confirmed signal. Replies may arrive late or out of order, so a code reply is
 * matched by its request number and a status reply by its code id.
 */
#include "login/QrCodeLogin.h"

#include "core/Clock.h"
#include "core/DeploymentSettings.h"
#include "login/LoginTexts.h"
#include "login/QrLoginTexts.h"
#include "web/GKHttpModule.h"

#include <QPointer>

namespace velune {

namespace {

const QString kInfoPath = QStringLiteral("usercenter/qrlogin/allow/getQRInfo.do");
const QString kStatusPath = QStringLiteral("usercenter/app/thirdPartyLogin/allow/getQRStatus.do");

// Accepts an id or message sent as text or as a number: 42 becomes "42". Other types give an empty
// string.
QString text(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble())
        return QString::number(qint64(v.toDouble()));
    return {};
}

// A missing status reads as 0; text digits count as the number.
qint64 statusOf(const QJsonObject& data)
{
    const QJsonValue v = data.value(u"status");
    if (v.isDouble())
        return qint64(v.toDouble());
    if (v.isString())
        return v.toString().trimmed().toLongLong();
    return 0;
}

} // namespace

QrCodeLogin::QrCodeLogin()
{
    m_view.statusText = LoginTexts::kQrScanToLogin;
}

QrCodeLogin::~QrCodeLogin()
{
    if (m_codeTask)
        m_codeTask->cancel();
}

QString QrCodeLogin::siteBaseUrl()
{
    return DeploymentSettings::instance().string(QStringLiteral("login.siteUrl"));
}

bool QrCodeLogin::isPolling() const
{
    return m_timer && m_timer->isActive();
}

void QrCodeLogin::resetStatusText()
{
    m_view.statusText = LoginTexts::kQrScanToLogin;
    emit changed();
}

void QrCodeLogin::loadQRInfo()
{
    // Counted up before the old request is cancelled, so whatever still comes back from that one
    // no longer matches.
    const quint64 request = ++m_codeRequest;
    if (m_codeTask)
        m_codeTask->cancel();
    // The callbacks may outlive this object; the QPointer turns null when it is destroyed.
    QPointer<QrCodeLogin> self(this);
    m_codeTask = GKHttpModule::httpsGetJsonRequestWithUrl(
        GKHttpModule::baseUrl(WebHostKind::UserCenter) + kInfoPath, {{QStringLiteral("source"), QStringLiteral("mac")}},
        [self, request](const QJsonObject& reply) {
            if (!self || request != self->m_codeRequest)
                return;
            self->m_codeTask.reset();
            // A refusal leaves the view, the current code and its polling as they were.
            if (reply.value(u"result").toString() != QLatin1String("success"))
                return emit self->error(text(reply.value(u"message")));
            self->m_view.refreshShown = false;
            self->m_view.placeholderShown = false;
            self->m_qrId = text(reply.value(u"data").toObject().value(u"qrid"));
            self->m_qrText = siteBaseUrl() + QStringLiteral("app/index.html?/L/%1").arg(self->m_qrId);
            // A new code may report a network failure again, even if the last one already did.
            self->m_canShowError = true;
            emit self->codeChanged(self->m_qrText);
            emit self->changed();
            self->startPolling();
        },
        [self, request](const WebError& e) {
            // A cancel is this class's own doing, so it raises no error.
            if (!self || request != self->m_codeRequest || e.kind == WebError::Cancelled)
                return;
            self->m_codeTask.reset();
            emit self->error(LoginTexts::kNoNetwork);
        });
}

void QrCodeLogin::startPolling()
{
    if (!m_timer)
        m_timer = Clock::instance().createTimer([this] { loadQRStatus(); });
    // A timer that already runs keeps its rhythm when a new code replaces the old one.
    if (!m_timer->isActive())
        m_timer->start(kPollIntervalMs, true);
    // Fired at once: the first status request goes out now, the rhythm stays 3 s.
    loadQRStatus();
}

void QrCodeLogin::stopPolling()
{
    m_timer.reset();
}

void QrCodeLogin::loadQRStatus()
{
    if (m_qrId.isEmpty())
        return;
    const QString code = m_qrId;
    QPointer<QrCodeLogin> self(this);
    // Requests overlap when the user centre is slow; each reply is judged by its own code.
    GKHttpModule::httpsGetJsonRequestWithUrl(
        GKHttpModule::baseUrl(WebHostKind::UserCenter) + kStatusPath,
        {{QStringLiteral("qrid"), code}, {QStringLiteral("source"), QStringLiteral("15")}},
        [self, code](const QJsonObject& reply) {
            // Drops replies for a replaced or finished code, and a second answer for a confirmed
            // one.
            if (!self || code != self->m_qrId || code == self->m_confirmedId)
                return;
            if (reply.value(u"result").toString() != QLatin1String("true"))
                return emit self->error(text(reply.value(u"message")));
            self->updateQRView(statusOf(reply.value(u"data").toObject()), reply);
        },
        [self, code](const WebError&) {
            // Only the first failure in a row is reported, or an outage would raise an error every
            // 3 s. updateQRView and a new code lift the block.
            if (!self || code != self->m_qrId || !self->m_canShowError)
                return;
            self->m_canShowError = false;
            // No usable answer, whatever broke on the way.
            emit self->error(LoginTexts::kNoNetwork);
        });
}

void QrCodeLogin::updateQRView(qint64 status, const QJsonObject& reply)
{
    m_canShowError = true;
    // Compared unsigned: a negative status is no known state and stops the polling too.
    const quint64 s = quint64(status);
    // Only 0 and 1 keep the polling alive. For example, -1 becomes 18446744073709551615, stops it
    // and ends in the default case.
    if (s > 1) {
        stopPolling();
        // The code is done with: late replies for it count no more.
        if (s != 2)
            m_qrId.clear();
    }
    switch (s) {
    case 0:
    case 1:
        m_view.statusText = s == 0 ? LoginTexts::kQrScanToLogin : LoginTexts::kQrScanned;
        m_view.scannedMarkShown = s == 1;
        emit changed();
        return;
    case 2:
        // Noted before the signals go out, so an overlapping request that also answers 2 cannot
        // confirm the code twice.
        m_confirmedId = m_qrId;
        emit changed();
        emit confirmed(reply);
        return;
    case 3:
        m_view.statusText = LoginTexts::kQrScanToLogin;
        m_view.scannedMarkShown = false;
        emit changed();
        // Fetches the next code by itself; its reply starts the polling again.
        loadQRInfo();
        return;
    case 4:
    // Both wait for the user: the placeholder and the refresh button stay until loadQRInfo brings
    // a new code.
    case 5:
        m_view.scannedMarkShown = false;
        m_view.statusText = LoginTexts::kQrExpired;
        m_view.placeholderShown = true;
        m_view.refreshShown = true;
        emit changed();
        return;
    default:
        m_view.scannedMarkShown = false;
        emit changed();
        return;
    }
}

} // namespace velune
