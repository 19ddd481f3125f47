// Commands of the store family: every message the store acknowledges is reported at once as an
// event line, so a test that kills the client knows what had been acknowledged before it died.

#include "E2ERemote.h"

#include "db/MTDatabaseUtil.h"
#include "model/MTMessageEntity.h"
#include "sessions/MTMessageModule.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/VLRecentContactsViewController.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <mutex>

namespace {

using namespace velune;

qint64 storedId(const MTMessageEntity& m)
{
    return qint64(m.sendState() == 1 ? m.messageServerID() : m.messageID());
}

const bool watchRegistered = e2e::addCommand(QStringLiteral("watchStored"), [](const QJsonObject& r) {
    static bool watching = false;
    if (!watching) {
        watching = true;
        QObject::connect(&MTDatabaseUtil::instance(), &MTDatabaseUtil::messagesStored,
                         [](const QList<MTMessageEntityPtr>& messages) {
                             QJsonArray stored;
                             for (const auto& m : messages)
                                 stored.append(QJsonArray{m->sessionID(), storedId(*m)});
                             const QByteArray line =
                                 "E2E " + QJsonDocument(QJsonObject{{"event", "stored"}, {"messages", stored}}).toJson(QJsonDocument::Compact) + '\n';
                             static std::mutex out;
                             std::lock_guard lock(out);
                             std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
                             std::fflush(stdout);
                         });
    }
    e2e::answer(r, {});
});

// The ids the store holds for one session, read from the file.
const bool storedIdsRegistered = e2e::addCommand(QStringLiteral("storedIds"), [](const QJsonObject& r) {
    QJsonArray ids;
    for (const auto& m : MTDatabaseUtil::instance().queryMessageForSessionIDMessageID(
             r.value(QStringLiteral("session")).toString(), quint64(std::numeric_limits<qint64>::max()), 1'000'000))
        ids.append(storedId(*m));
    e2e::answer(r, {{"ids", ids}});
});

} // namespace

namespace {

// Answers once the recent list holds every session of "unread" ({session id: count}) with
// exactly that unread count; "ms" is how long that took from the request.
const bool awaitRecentRegistered = velune::e2e::addCommand(QStringLiteral("awaitRecent"), [](const QJsonObject& r) {
    const QJsonObject expected = r.value(QStringLiteral("unread")).toObject();
    auto* timer = new QTimer(qApp);
    auto* started = new QElapsedTimer;
    started->start();
    const int limitMs = r.value(QStringLiteral("timeoutMs")).toInt(120000);
    const auto check = [=] {
        auto* window = velune::e2e::mainWindow();
        bool done = window != nullptr;
        if (done) {
            const QStringList ids = window->recentContacts()->model()->ids();
            const QSet<QString> shown(ids.begin(), ids.end());
            for (auto it = expected.begin(); done && it != expected.end(); ++it)
                done = shown.contains(it.key()) &&
                       qint64(velune::MTMessageModule::shareInstance().getUnreadMessageCountForSessionID(it.key())) ==
                           it.value().toInteger();
        }
        if (!done && started->elapsed() < limitMs)
            return;
        timer->stop();
        timer->deleteLater();
        QJsonObject answer{{"ok", done}, {"ms", started->elapsed()}, {"main", window != nullptr}};
        if (!done && window) {
            // What is still wrong, so a run that times out says why.
            const QStringList ids = window->recentContacts()->model()->ids();
            const QSet<QString> shown(ids.begin(), ids.end());
            QJsonArray missing;
            QJsonObject wrong;
            for (auto it = expected.begin(); it != expected.end(); ++it) {
                const auto unread =
                    qint64(velune::MTMessageModule::shareInstance().getUnreadMessageCountForSessionID(it.key()));
                if (!shown.contains(it.key()))
                    missing.append(it.key());
                else if (unread != it.value().toInteger())
                    wrong.insert(it.key(), unread);
            }
            answer.insert("shown", qint64(ids.size()));
            answer.insert("missing", missing);
            answer.insert("wrong", wrong);
        }
        velune::e2e::answer(r, answer);
        delete started;
    };
    QObject::connect(timer, &QTimer::timeout, check);
    timer->start(5);
});

} // namespace
