// Shared by the end-to-end families: a virtual display per client, the client process with its
// remote control, and the fixture that points clients at the development back end. Each family
// of scenarios lives in its own *Test.cpp beside this header.
#pragma once

#include "E2EPageScripts.h"
#include "E2ERemote.h"
#include "devserver/DevServerFixture.h"
#include "devserver/ImTestClient.h"

#include "core/DeploymentSettings.h"
#include "support/PrivateBus.h"
#include "support/TestUtil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>

#include <QTemporaryDir>

#include <cmath>
#include <cxxabi.h>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>

namespace velune::e2e {

using namespace velune;
using namespace velune::devserver;
using namespace velune::devserver::test;
using velune::test::PrivateBus;
using velune::test::waitUntil;


inline constexpr int kStepMs = 60000;

// An X server of its own for one client.
class VirtualDisplay {
public:
    ~VirtualDisplay()
    {
        if (m_xvfb.state() != QProcess::NotRunning) {
            m_xvfb.terminate();
            m_xvfb.waitForFinished(5000);
        }
    }
    bool start(const QString& screen = QStringLiteral("1280x860x24"))
    {
        const QString binary = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (binary.isEmpty())
            return false;
        // -displayfd picks a free display and writes its number to standard output.
        m_xvfb.start(binary, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                              QStringLiteral("0"), screen, QStringLiteral("-nolisten"),
                              QStringLiteral("tcp")});
        if (!m_xvfb.waitForStarted(5000))
            return false;
        if (!waitUntil([this] { return m_xvfb.canReadLine() || m_xvfb.state() == QProcess::NotRunning; }, 10000))
            return false;
        const QByteArray line = m_xvfb.readLine().trimmed();
        if (line.isEmpty())
            return false;
        m_name = QStringLiteral(":") + QString::fromLatin1(line);
        return true;
    }
    QString name() const { return m_name; }

private:
    QProcess m_xvfb;
    QString m_name;
};

// Runs xdotool on a client's display, as the user's mouse and keyboard would act there.
inline bool runXdotool(const VirtualDisplay& display, const QStringList& arguments)
{
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xdotool.isEmpty())
        return false;
    QProcess run;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), display.name());
    run.setProcessEnvironment(env);
    run.start(xdotool, arguments);
    return run.waitForFinished(10000) && run.exitCode() == 0;
}

// The first AddressSanitizer, LeakSanitizer or UndefinedBehaviorSanitizer report in a
// process's standard error, empty when there is none.
inline QByteArray sanitizerReport(const QByteArray& err)
{
    static const QRegularExpression start(QStringLiteral(
        R"((==\d+==ERROR: (Address|Leak)Sanitizer|^\S+:\d+:\d+: runtime error: ))"),
                                          QRegularExpression::MultilineOption);
    const QString text = QString::fromUtf8(err);
    const QRegularExpressionMatch match = start.match(text);
    return match.hasMatch() ? text.mid(match.capturedStart(), 12000).toUtf8() : QByteArray();
}

// One client process and its remote control.
class Client {
public:
    explicit Client(QString label) : m_label(std::move(label)) {}
    ~Client()
    {
        if (m_process.state() != QProcess::NotRunning) {
            call({{"cmd", "quit"}}, 5000);
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(5000);
            }
        }
        // A sanitizer build reports a fault of the client on its standard error, at quit too
        // (leaks), where no answer of the test would show it; so does a crash at quit.
        m_stderr += m_process.readAllStandardError();
        if (const QByteArray report = sanitizerReport(m_stderr); !report.isEmpty())
            ADD_FAILURE() << m_label.toStdString() << ": sanitizer report\n" << report.toStdString();
        if (const QString stack = crashStack(); !stack.isEmpty())
            ADD_FAILURE() << m_label.toStdString() << ": crashed\n" << stack.toStdString();
    }

    bool start(const QProcessEnvironment& env)
    {
        m_log = env.value(QStringLiteral("VELUNE_APP_DIR")) + QStringLiteral("/velune_log.txt");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, [this] { readAnswers(); });
        // The client's own messages go to its log; Qt's and the engine's warnings are kept for failures.
        QObject::connect(&m_process, &QProcess::readyReadStandardError,
                         [this] { m_stderr += m_process.readAllStandardError(); });
        if (const QString wrapper = qEnvironmentVariable("VELUNE_E2E_WRAPPER"); !wrapper.isEmpty())
            m_process.start(wrapper, {QString::fromUtf8(VELUNE_E2E_CLIENT)});
        else
            m_process.start(QString::fromUtf8(VELUNE_E2E_CLIENT), {});
        // A client that ends before it is ready has failed; its diagnostics say how.
        return m_process.waitForStarted(10000) &&
               waitUntil([this] { return m_ready || m_process.state() == QProcess::NotRunning; }, kStepMs) && m_ready;
    }

    // Sends one request and waits for its answer; an empty object when none came.
    QJsonObject call(QJsonObject request, int timeoutMs = kStepMs)
    {
        const int id = ++m_nextId;
        request.insert("id", id);
        m_process.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
        QJsonObject answer;
        waitUntil([&] {
            if (!m_answers.contains(id))
                return m_process.state() == QProcess::NotRunning;
            answer = m_answers.take(id);
            return true;
        }, timeoutMs);
        if (answer.isEmpty())
            qWarning("%s: no answer to %d (%s); %d bytes unread, %d answers kept", qPrintable(m_label), id,
                     qPrintable(request.value("cmd").toString()), int(m_stdout.size()), int(m_answers.size()));
        return answer;
    }
    // Returns once the client's shown windows and pages have painted what they hold.
    void painted() { call({{"cmd", "painted"}}); }
    QJsonValue js(const QString& script)
    {
        return call({{"cmd", "js"}, {"script", script}}).value("result");
    }
    // Polls a condition over the client's answers.
    bool until(const std::function<bool()>& condition, int timeoutMs = kStepMs)
    {
        // Each check is a round trip to the client; a pause between them keeps it from being flooded.
        QDeadlineTimer deadline(timeoutMs);
        while (!condition()) {
            if (deadline.hasExpired())
                return condition();
            waitUntil([] { return false; }, 100);
        }
        return true;
    }

    // Ends the process at once with SIGKILL, as a crash does; the lines it wrote before stay readable.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(10000);
        readAnswers();
    }
    qint64 pid() const { return m_process.processId(); }
    // Waits for the process to end by itself; true when it did, with its exit code in *code.
    bool waitForExit(int timeoutMs, int* code)
    {
        const bool ended = waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, timeoutMs);
        if (ended && code)
            *code = m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
        return ended;
    }
    // Lines the client wrote of its own accord ("event"), in order.
    const QList<QJsonObject>& events() const { return m_events; }

    QJsonObject recent() { return call({{"cmd", "recent"}}); }
    qint64 unreadOf(const QString& session)
    {
        for (const QJsonValue& row : recent().value("rows").toArray())
            if (row.toObject().value("id").toString() == session)
                return row.toObject().value("unread").toInteger();
        return -1;
    }
    // The unread count once the recent list has the chat: right after the sign-in the list may
    // not be there yet, and a missing row reads -1. Returns -1 if the row never comes.
    qint64 unreadOnceListed(const QString& session)
    {
        until([&] { return hasRow(session); });
        return unreadOf(session);
    }
    bool hasRow(const QString& session)
    {
        for (const QJsonValue& row : recent().value("rows").toArray())
            if (row.toObject().value("id").toString() == session)
                return true;
        return false;
    }

    std::string diagnostics() const
    {
        QFile log(m_log);
        const QByteArray logText = log.open(QIODevice::ReadOnly) ? log.readAll().right(6000) : QByteArray();
        QString state = QStringLiteral("running");
        if (m_process.state() == QProcess::NotRunning)
            state = m_process.exitStatus() == QProcess::CrashExit
                        ? QStringLiteral("killed by signal %1").arg(m_process.exitCode())
                        : QStringLiteral("ended with %1").arg(m_process.exitCode());
        const QString stack = crashStack();
        return (m_label + QStringLiteral(" (") + state + QStringLiteral(") stderr (last lines):\n") + QString::fromUtf8(m_stderr.right(3000)) +
                QStringLiteral("\n") + m_label + QStringLiteral(" log (last lines):\n") + QString::fromUtf8(logText) +
                (stack.isEmpty() ? QString() : QStringLiteral("\n") + m_label + QStringLiteral(" crash stack:\n") + stack))
            .toStdString();
    }

    // What the process wrote to its standard error so far.
    QByteArray standardError()
    {
        m_stderr += m_process.readAllStandardError();
        return m_stderr;
    }

    // For a test that crashes the client on purpose: what it printed is not a fault to report.
    void forgetStandardError() { m_stderr.clear(); }

    // Everything the client wrote of its own: its log files (the current one and the rolled
    // one), its standard error and what it printed on standard output besides its answers.
    QByteArray ownWriting()
    {
        if (m_process.state() != QProcess::NotRunning)
            m_stderr += m_process.readAllStandardError();
        QByteArray all = m_stderr + m_otherOutput;
        for (const QString& path : {m_log, QString(m_log).replace(QStringLiteral("velune_log.txt"), QStringLiteral("velune_log.1.txt"))}) {
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                all += file.readAll();
        }
        return all;
    }
    // Asks the client to quit and waits until it has (its log is then complete).
    bool quitAndWait()
    {
        call({{"cmd", "quit"}}, 5000);
        const bool ended = waitUntil([this] { return m_process.state() == QProcess::NotRunning; }, 30000);
        m_stderr += m_process.readAllStandardError();
        readAnswers();
        return ended;
    }

    // The stack a crashed client printed, with its C++ names readable; empty when it did not crash.
    QString crashStack() const
    {
        const qsizetype at = m_stderr.indexOf(e2e::kCrashMarker);
        if (at < 0)
            return {};
        const QStringList lines = QString::fromUtf8(m_stderr.mid(at, 16000)).split(QLatin1Char('\n'));
        // binary(symbol+0xoffset)[0xaddress], the symbol empty for a function that is not exported
        static const QRegularExpression frame(
            QStringLiteral(R"(^(.+)\(([^+)]*)\+(0x[0-9a-f]+)\)\[(0x[0-9a-f]+)\]$)"));
        const auto isClient = [](const QString& binary) { return binary.endsWith(QStringLiteral("/velune_e2e_client")); };
        // The client's own frames get their function and line from its debug information; its load
        // address comes from a frame given as an offset into it.
        quint64 base = 0;
        for (const QString& line : lines)
            if (const auto m = frame.match(line); m.hasMatch() && isClient(m.captured(1)) && m.captured(2).isEmpty()) {
                base = m.captured(4).toULongLong(nullptr, 16) - m.captured(3).toULongLong(nullptr, 16);
                break;
            }
        QStringList offsets;
        QString binary;
        for (const QString& line : lines)
            if (const auto m = frame.match(line); base && m.hasMatch() && isClient(m.captured(1))) {
                binary = m.captured(1);
                offsets << QStringLiteral("0x%1").arg(m.captured(4).toULongLong(nullptr, 16) - base, 0, 16);
            }
        QStringList places;
        if (!offsets.isEmpty()) {
            QProcess addr2line;
            addr2line.start(QStringLiteral("addr2line"), QStringList{QStringLiteral("-C"), QStringLiteral("-f"), QStringLiteral("-e"), binary} + offsets);
            // addr2line reads all the line tables of the client: seconds for a sanitizer build,
            // more on a loaded machine.
            if (addr2line.waitForFinished(120000))
                places = QString::fromUtf8(addr2line.readAllStandardOutput()).split(QLatin1Char('\n'));
        }
        QString out;
        qsizetype next = 0; // the client's frames in order, two lines of addr2line each
        for (const QString& line : lines) {
            const auto m = frame.match(line);
            QString shown = line;
            if (m.hasMatch() && m.captured(2).startsWith(QStringLiteral("_Z"))) {
                int status = 0;
                char* name = abi::__cxa_demangle(m.captured(2).toLatin1().constData(), nullptr, nullptr, &status);
                if (status == 0 && name)
                    shown = m.captured(1) + QStringLiteral("(") + QString::fromLatin1(name) + QStringLiteral("+") + m.captured(3) + QStringLiteral(")");
                std::free(name);
            }
            out += shown + QStringLiteral("\n");
            if (base && m.hasMatch() && isClient(m.captured(1))) {
                if (2 * next + 1 < places.size())
                    out += QStringLiteral("        %1 at %2\n").arg(places[2 * next], places[2 * next + 1]);
                ++next;
            }
        }
        return out;
    }

private:
    void readAnswers()
    {
        m_stdout += m_process.readAllStandardOutput();
        for (int at = m_stdout.indexOf('\n'); at >= 0; at = m_stdout.indexOf('\n')) {
            const QByteArray line = m_stdout.left(at);
            m_stdout.remove(0, at + 1);
            if (!line.startsWith("E2E ")) {
                m_otherOutput += line + '\n';
                continue;
            }
            const QJsonObject answer = QJsonDocument::fromJson(line.mid(4)).object();
            if (answer.value("ready").toBool())
                m_ready = true;
            else if (answer.contains("event"))
                m_events.append(answer);
            else
                m_answers.insert(answer.value("id").toInt(), answer);
        }
    }

    QString m_label;
    QString m_log;
    QProcess m_process;
    QByteArray m_stdout;
    QByteArray m_otherOutput;
    QByteArray m_stderr;
    QHash<int, QJsonObject> m_answers;
    QList<QJsonObject> m_events;
    int m_nextId = 0;
    bool m_ready = false;
};

// What the chat page shows: one entry per row, with its type, server id, own or other, text and pictures.
inline const QString kRowsProbe = QStringLiteral(R"JS(
(function () {
  return Array.prototype.map.call(document.querySelectorAll('#messages > .msg'), function (n) {
    var r = n.__record || {};
    return {
      type: Number(r.MsgContentType), server: Number(r.ServerID) || 0, own: n.classList.contains('own'),
      text: n.textContent, body: (n.querySelector('.bubble') || n).textContent, content: String(r.MessageContent || ''),
      images: Array.prototype.map.call(n.querySelectorAll('.bubble img'), function (i) {
        return { src: i.getAttribute('src') || '', loaded: i.complete && i.naturalWidth > 0 };
      })
    };
  });
})()
)JS");

// Right-clicks the message with the server id on the page and picks the menu item.
inline QString pickMenuItem(Client& client, qint64 serverId, const QString& item)
{
    return client.js(menuPickScript(QStringLiteral("Number(r.ServerID) === %1").arg(serverId), item)).toString();
}

// The share of pixels of the viewer's picture that differ from the server's, through the
// viewer's gamma 1.1, by more than the tolerance in some channel.
inline double mismatchShare(const QImage& viewer, const QImage& server, int tolerance)
{
    if (viewer.isNull() || viewer.size() != server.size())
        return 1.0;
    int table[256];
    for (int i = 0; i < 256; ++i)
        table[i] = int(255 * std::pow(i / 255.0, 1.0 / double(1.1f)) + 0.5);
    qint64 bad = 0;
    for (int y = 0; y < server.height(); ++y)
        for (int x = 0; x < server.width(); ++x) {
            const QRgb s = server.pixel(x, y), v = viewer.pixel(x, y);
            if (std::abs(table[qRed(s)] - qRed(v)) > tolerance || std::abs(table[qGreen(s)] - qGreen(v)) > tolerance ||
                std::abs(table[qBlue(s)] - qBlue(v)) > tolerance)
                ++bad;
        }
    return double(bad) / double(qint64(server.width()) * server.height());
}

// Two clients on displays of their own; the clients go before their displays.
struct ClientPair {
    ClientPair(const QString& accountA, const QString& accountB)
        : accountA(accountA), accountB(accountB), a(QStringLiteral("A (%1)").arg(accountA)),
          b(QStringLiteral("B (%1)").arg(accountB))
    {
    }
    QString accountA, accountB;
    VirtualDisplay displayA, displayB;
    Client a, b;
};

// One client on a display of its own, its home under the work folder's "home"; the client goes
// before its display.
struct SingleClient {
    explicit SingleClient(const QString& account, const QString& home = QStringLiteral("a"))
        : account(account), home(home), a(QStringLiteral("%1 (%2)").arg(home.toUpper(), account))
    {
    }
    QString account;
    QString home;
    VirtualDisplay display;
    Client a;
};

class TwoClientsFixture : public DevServerTest {
protected:
    // The session bus of one client, started on first use and ended after the test's clients. A
    // client whose bus cannot start gets an address that fails at once, never an autolaunched one.
    QString sessionBusFor(const QString& name)
    {
        auto& bus = sessionBuses[name];
        if (!bus) {
            bus = std::make_unique<PrivateBus>(QStringLiteral("session-") + name);
            bus->start();
        }
        return bus->running() ? bus->address() : QStringLiteral("disabled:");
    }
    std::map<QString, std::unique_ptr<PrivateBus>> sessionBuses;

    void SetUp() override
    {
        DevServerTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(work.isValid());
        writeDeployment();
    }

    // The client's own deployment values, pointed at this back end, with its test secrets.
    void writeDeployment()
    {
        QFile file(QStringLiteral(":/velune/deployment.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonObject all = QJsonDocument::fromJson(file.readAll()).object();
        setJsonPath(all, "crypto.requestSalt", kSalt);
        setJsonPath(all, "web.customerServiceSalt", kCsSalt);
        setJsonPath(all, "web.envelopeKey", kEnvelopeKey);
        // The buckets of the back end under test.
        setJsonPath(all, "cloud.general.bucket", "app-space");
        setJsonPath(all, "cloud.general.accessKey", "ak-general");
        setJsonPath(all, "cloud.general.secretKey", "sk-general");
        setJsonPath(all, "cloud.encrypted.bucket", "secure-files");
        setJsonPath(all, "cloud.encrypted.accessKey", "ak-secure");
        setJsonPath(all, "cloud.encrypted.secretKey", "sk-secure");
        setJsonPath(all, "cloud.customerService.bucket", "kf-space");
        setJsonPath(all, "cloud.customerService.accessKey", "ak-kf");
        setJsonPath(all, "cloud.customerService.secretKey", "sk-kf");
        setJsonPath(all, "cloud.customerService.urlSignKey", kUrlSignKey);
        const QList<std::pair<const char*, const char*>> pointed{
            {"im.primaryHost", "im.host"}, {"im.primaryPort", "im.port"},
            {"im.fallbackHost", "im.host"}, {"im.fallbackPort", "im.port"},
            {"web.userCenter.url", "web.userCenter.url"}, {"web.business.url", "web.business.url"},
            {"web.customerService.url", "web.customerService.url"}, {"web.versionCheck.url", "web.versionCheck.url"},
            {"web.oa.url", "web.oa.url"}, {"web.keyStore.url", "web.keyStore.url"},
            {"cloud.general.mediaHost", "cloud.general.mediaHost"},
            {"cloud.encrypted.mediaHost", "cloud.encrypted.mediaHost"},
            {"cloud.customerService.mediaHost", "cloud.customerService.mediaHost"}, {"upload.cloudUrl", "cloud.upload.url"},
            {"remote.primaryRelayHost", "relay.primary.host"}, {"remote.primaryRelayPort", "relay.primary.port"},
            {"remote.backupRelayHost", "relay.backup.host"}, {"remote.backupRelayPort", "relay.backup.port"}};
        for (const auto& [path, placeholder] : pointed) {
            const QJsonValue value = server.placeholder(QString::fromLatin1(placeholder));
            ASSERT_FALSE(value.isUndefined() || value.isNull()) << placeholder;
            setJsonPath(all, QString::fromLatin1(path), value);
        }
        // The back end's media host speaks plain http; the picker's collected emoticons load from it.
        setJsonPath(all, "emotions.mediaBaseUrl",
                    QStringLiteral("http://") + server.placeholder(QStringLiteral("cloud.general.mediaHost")).toString());
        deploymentPath = work.filePath(QStringLiteral("client-deployment.json"));
        QSaveFile out(deploymentPath);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QJsonDocument(all).toJson());
        ASSERT_TRUE(out.commit());
    }

    QProcessEnvironment environmentFor(const QString& name, const VirtualDisplay& display)
    {
        const QString home = work.filePath(name);
        QDir().mkpath(home + QStringLiteral("/runtime"));
        QFile::setPermissions(home + QStringLiteral("/runtime"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        auto env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // Each client gets a session bus of its own, as a desktop user would: without one, the
        // client's D-Bus calls would autolaunch a bus that outlives the test.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBusFor(name));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), display.name());
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        env.insert(QStringLiteral("VELUNE_APP_DIR"), home + QStringLiteral("/Velune"));
        env.insert(QStringLiteral("VELUNE_DEPLOYMENT_FILE"), deploymentPath);
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        return env;
    }

    // Signs a client in through its login window and waits for the main window and the sessions.
    void signIn(Client& client, const QString& account)
    {
        auto answer = client.call({{"cmd", "login"}, {"account", account}, {"password", "velune123"}});
        ASSERT_TRUE(answer.value("ok").toBool()) << client.diagnostics();
        ASSERT_TRUE(client.until([&] { return client.call({{"cmd", "status"}}).value("main").toBool(); }))
            << client.diagnostics();
    }

    // Starts both clients and signs each in with its account (check HasFatalFailure after).
    void startAndSignIn(ClientPair& pair)
    {
        ASSERT_TRUE(pair.displayA.start() && pair.displayB.start()) << "Xvfb is needed for this test";
        ASSERT_TRUE(pair.a.start(environmentFor(QStringLiteral("a"), pair.displayA))) << pair.a.diagnostics();
        ASSERT_TRUE(pair.b.start(environmentFor(QStringLiteral("b"), pair.displayB))) << pair.b.diagnostics();
        signIn(pair.a, pair.accountA);
        signIn(pair.b, pair.accountB);
    }

    // What each side's pane shows before a test goes on: a loaded page, or the chat's session id.
    enum class ChatReady { Page, Session };

    // Starts and signs in both clients, then opens on A the chat sessionA and on B sessionB (none
    // when empty) and waits until those panes are ready (check HasFatalFailure after).
    void startAndOpenChats(ClientPair& pair, const QString& sessionA, const QString& sessionB,
                           ChatReady ready = ChatReady::Page)
    {
        startAndSignIn(pair);
        if (HasFatalFailure())
            return;
        const auto isReady = [ready](Client& client, const QString& session) {
            const QJsonObject pane = client.call({{"cmd", "pane"}});
            return ready == ChatReady::Page ? pane.value("page").toBool() : pane.value("session").toString() == session;
        };
        pair.a.call({{"cmd", "open"}, {"session", sessionA}});
        if (!sessionB.isEmpty())
            pair.b.call({{"cmd", "open"}, {"session", sessionB}});
        ASSERT_TRUE(pair.a.until([&] { return isReady(pair.a, sessionA); })) << pair.a.diagnostics();
        if (!sessionB.isEmpty()) {
            ASSERT_TRUE(pair.b.until([&] { return isReady(pair.b, sessionB); })) << pair.b.diagnostics();
        }
    }

    // Starts the client, with extra variables over its environment, and signs it in (check
    // HasFatalFailure after).
    void startAndSignIn(SingleClient& one, const QProcessEnvironment& extra = {})
    {
        ASSERT_TRUE(one.display.start()) << "Xvfb is needed for this test";
        auto env = environmentFor(one.home, one.display);
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        ASSERT_TRUE(one.a.start(env)) << one.a.diagnostics();
        signIn(one.a, one.account);
    }

    // Old messages of 李静 to 王晓明, written from her phone before either desktop is up.
    void seedHistory(int count)
    {
        auto phone = imClientOf(QStringLiteral("lijing"), pb::ClientType1);
        for (int i = 1; i <= count; ++i) {
            const QString json = QString::fromUtf8(QJsonDocument(QJsonObject{{"content", QStringLiteral("旧消息 %1").arg(i)}})
                                                       .toJson(QJsonDocument::Compact));
            phone->send(3, 769, textMessage(20002, 20001, json));
            ASSERT_TRUE(phone->next<pb::IMMsgDataAck>(3, 770, 5000)) << "message " << i;
        }
        phone->close();
    }

    QString writePicture()
    {
        QImage image(240, 160, QImage::Format_RGB32);
        image.fill(QColor(0x3a, 0x7b, 0xd5));
        QPainter painter(&image);
        painter.fillRect(QRect(30, 30, 180, 100), QColor(0xf5, 0xa6, 0x23));
        painter.end();
        const QString path = work.filePath(QStringLiteral("whiteboard.png"));
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }

    static QJsonArray rows(Client& client) { return client.js(kRowsProbe).toArray(); }

    void screenshot(Client& client, const QString& name)
    {
        const QString dir = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        client.painted();
        EXPECT_TRUE(client.call({{"cmd", "grab"}, {"path", dir + QLatin1Char('/') + name}}).value("ok").toBool());
    }

    QTemporaryDir work;
    QString deploymentPath;
};

} // namespace velune::e2e
