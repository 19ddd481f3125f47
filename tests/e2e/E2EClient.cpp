// The whole client, started like the application, with a line-based remote control on its
// standard input for the end-to-end tests. Each request is one JSON object with "id" and
// "cmd"; each answer is one line "E2E <json>" on standard output with the same "id".
// Banners are recorded instead of going to the desktop (VELUNE_E2E_DESKTOP_BANNERS=1 sends them there).

#include "E2ERemote.h"

#include "ClientSetup.h"
#include "chat/input/GKChattingInputView.h"
#include "chat/pane/GKChattingViewController.h"
#include "core/GKClientState.h"
#include "core/CrashLog.h"
#include "core/Logging.h"
#include "core/ProcessMemory.h"
#include "model/MTSessionEntity.h"
#include "sessions/MTMessageModule.h"
#include "sessions/MTSessionModule.h"
#include "shell/GKAppDelegate.h"
#include "shell/GKApplication.h"
#include "shell/TerminationSignals.h"
#include "shell/UtilToolsSession.h"
#include "shell/VLLoginWindowC.h"
#include "shell/main/GKLeftBarViewController.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/ShellDesktop.h"
#include "shell/main/VLRecentContactsViewController.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineView>
#include <QWindow>

#include <QHash>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <execinfo.h>
#include <unistd.h>

using namespace velune;

namespace velune::e2e {
namespace {
// Set once in main before Remote is built and points at main's local delegate, so delegate() may
// only be called between that assignment and the end of main.
GKAppDelegate* s_delegate = nullptr;
QHash<QString, Command>& commands()
{
    // Built on first use, so a command can be registered from a static initialiser in another
    // source file, whatever order those files are initialised in.
    static QHash<QString, Command> table;
    return table;
}
} // namespace

bool addCommand(const QString& name, Command command)
{
    // Inserting a name twice keeps the later handler. The constant true gives the call a value, so
    // it can initialise a variable before main runs.
    commands().insert(name, std::move(command));
    return true;
}

// Success is the default: "ok" becomes true unless the reply already carries it. A request
// {"id":7,"cmd":"open"} answered with an empty reply prints E2E {"id":7,"ok":true}. A request
// without an id gets an answer without one, because inserting an undefined value leaves the key
// out.
void answer(const QJsonObject& request, QJsonObject reply)
{
    reply.insert(QStringLiteral("id"), request.value(QStringLiteral("id")));
    if (!reply.contains(QStringLiteral("ok")))
        reply.insert(QStringLiteral("ok"), true);
    // Compact JSON escapes line breaks inside strings, so an answer stays on one line whatever
    // text it carries.
    const QByteArray line = "E2E " + QJsonDocument(reply).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    // Standard output to a pipe is buffered in blocks; without the flush the test would wait for
    // an answer still sitting in this process.
    std::fflush(stdout);
}

void fail(const QJsonObject& request, const QString& error)
{
    answer(request, {{"ok", false}, {"error", error}});
}

GKAppDelegate& delegate() { return *s_delegate; }

// Hashes through the open device instead of loading the whole file at once, and returns 64
// lower-case hex digits. A file that can't be opened gives an empty string.
QString fileSha256(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// Null until the main window controller exists, so callers must check; a query sent during login
// is normal.
GKMainWindowController* mainWindow()
{
    return GKMainWindowController::hasInstance() ? &GKMainWindowController::instance() : nullptr;
}

// Null without a main window, with no current pane, or when the current controller is of another
// type: the cast covers the last two.
GKChattingViewController* pane()
{
    auto* window = mainWindow();
    return window ? qobject_cast<GKChattingViewController*>(window->currentChattingViewController()) : nullptr;
}

QWebEngineView* page()
{
    auto* p = pane();
    return p ? p->findChild<QWebEngineView*>() : nullptr;
}

} // namespace velune::e2e

using namespace velune::e2e;

namespace {

// Every shown window paints now and the display has it; the shown pages are returned.
QList<QPointer<QWebEngineView>> paintShownWindows()
{
    // Guarded pointers, because PaintWait keeps the list across turns of the event loop and a page
    // may be closed meanwhile.
    QList<QPointer<QWebEngineView>> views;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        // repaint() draws before it returns, whereas update() would only queue a paint for later.
        w->repaint();
        for (QWebEngineView* v : w->findChildren<QWebEngineView*>())
            if (v->isVisible())
                views << v;
    }
    QGuiApplication::sync();
    return views;
}

// Answers once every shown page has drawn two more frames (or five seconds went by) and the
// windows have painted again: a grab after the answer sees what the windows hold.
class PaintWait : public QObject {
public:
    // Takes the page list by painting once, then starts a frame count in each page and polls for
    // it. The object has no parent and deletes itself after answering, so it must be created with
    // new.
    explicit PaintWait(const QJsonObject& request) : m_request(request), m_views(paintShownWindows())
    {
        // The flag is set in the second of two nested frame callbacks, so a whole frame has passed
        // since the first. It lives in the application world, out of sight of the page's own
        // script; the look in check() must name the same world to find it.
        for (const auto& v : m_views)
            v->page()->runJavaScript(QStringLiteral("window.__e2eFramed = 0; requestAnimationFrame(function () {"
                                                    " requestAnimationFrame(function () { window.__e2eFramed = 1; }); }); 0"),
                                     QWebEngineScript::ApplicationWorld);
        connect(&m_poll, &QTimer::timeout, this, &PaintWait::check);
        m_poll.start(20); // each look is a round trip to the page
    }

private:
    void check()
    {
        // One round of questions at a time: while replies are outstanding the tick does nothing,
        // unless the deadline has passed, since a page that never replies would otherwise hold the
        // answer back for good.
        if (m_asked > 0 && !m_deadline.hasExpired())
            return;
        // A page closed while waiting no longer counts; left in, it would be dereferenced below
        // and the total could never be reached.
        m_views.removeAll(nullptr);
        // Judges the previous round. With two pages and one framed, 1 >= 2 fails and both are
        // asked again; once both say yes, 2 >= 2 ends the wait. After a timeout the same
        // comparison makes "framed" false if pages are missing.
        if (m_framed >= int(m_views.size()) || m_deadline.hasExpired()) {
            m_poll.stop();
            paintShownWindows();
            answer(m_request, {{"framed", m_framed >= int(m_views.size())}});
            // Deferred because this runs inside a signal from m_poll, which is a member of the
            // object being deleted.
            deleteLater();
            return;
        }
        m_framed = 0;
        m_asked = int(m_views.size());
        // Replies can arrive after a timeout has already answered and deleted this object; the
        // guarded pointer lets them fall through.
        const QPointer<PaintWait> self(this);
        for (const auto& v : m_views)
            v->page()->runJavaScript(QStringLiteral("window.__e2eFramed === 1"), QWebEngineScript::ApplicationWorld,
                                     [self](const QVariant& framed) {
                                         if (!self)
                                             return;
                                         self->m_framed += framed.toBool() ? 1 : 0;
                                         --self->m_asked;
                                     });
    }

    QJsonObject m_request;
    QList<QPointer<QWebEngineView>> m_views;
    QDeadlineTimer m_deadline{5000};
    QTimer m_poll;
    // Starts below any possible page count, so the first tick always asks before it judges. With
    // no pages at all, the first tick sets this to 0 and the second answers with "framed" true.
    int m_framed = -1;
    int m_asked = 0;
};

// Keeps banners in order of delivery and never clears them, so the "banners" command returns
// everything since the start and a test must compare against an earlier count.
class RecordingBanners : public BannerSink {
public:
    QJsonArray delivered;
    void deliver(const Banner& banner) override
    {
        delivered.append(QJsonObject{{"title", banner.title},
                                     {"text", banner.informativeText},
                                     {"sessionId", banner.userInfo.value(QStringLiteral("sessionId")).toString()}});
    }
};

class Remote : public QObject {
public:
    explicit Remote(GKAppDelegate& delegate) : m_delegate(delegate)
    {
        // A test that runs a notification service on the client's bus gets the desktop's banners.
        if (qEnvironmentVariableIsEmpty("VELUNE_E2E_DESKTOP_BANNERS"))
            BannerSink::setInstance(&m_banners);
        // The notifier fires from the event loop of the GUI thread, which is why the commands can
        // touch widgets directly.
        auto* notifier = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &Remote::readInput);
    }
    // m_banners is destroyed right after this body, so the sink must stop pointing at it first.
    ~Remote() override { BannerSink::setInstance(nullptr); }

private:
    // Reads once per activation, so it doesn't block waiting for more. A chunk may hold several
    // requests or end in the middle of one; the unfinished tail stays in m_pending until its
    // newline arrives.
    void readInput()
    {
        char chunk[4096];
        const auto n = ::read(STDIN_FILENO, chunk, sizeof chunk);
        // Zero is the end of input and a negative value a read error; both end the client through
        // main's normal shutdown.
        if (n <= 0) {
            // The test went away: end like on a signal.
            QCoreApplication::quit();
            return;
        }
        m_pending.append(chunk, n);
        for (int at = m_pending.indexOf('\n'); at >= 0; at = m_pending.indexOf('\n')) {
            const QByteArray line = m_pending.left(at);
            // The line and its newline leave the buffer before the request is handled, so a
            // handler that lets events run again can't meet the same request twice.
            m_pending.remove(0, at + 1);
            // A line that isn't a JSON object becomes an empty request and is answered as an
            // unknown command, without an id.
            const QJsonObject request = QJsonDocument::fromJson(line).object();
            handle(request);
        }
    }

    // Runs one request. Most commands answer before returning, but "js" and "painted" answer
    // later, possibly after requests that came in behind them, so the test must match answers by
    // id.
    void handle(const QJsonObject& r)
    {
        const QString cmd = r.value(QStringLiteral("cmd")).toString();
        if (cmd == QLatin1String("login")) {
            auto* w = m_delegate.loginWC();
            if (!w)
                return fail(r, QStringLiteral("no login window"));
            w->nameTF->setText(r.value(QStringLiteral("account")).toString());
            w->passwordTF->setText(r.value(QStringLiteral("password")).toString());
            // Clicks only when the option is still off. A false or absent "remember" leaves an
            // option that is already on as it is.
            if (r.value(QStringLiteral("remember")).toBool() && !w->isRememberPassword)
                w->clickRemberPassword();
            w->clickLogin();
            // Says only that the button was clicked; the outcome of the login has to be followed
            // through "status".
            return answer(r, {});
        }
        if (cmd == QLatin1String("status")) {
            auto* window = mainWindow();
            auto& state = GKClientState::shareInstance();
            return answer(r, {{"main", window && window->isVisible() && m_delegate.showWindow() == window->window()},
                              {"userId", state.userID()},
                              {"userState", qint64(state.userState())},
                              {"dataState", qint64(state.dataState())}});
        }
        if (cmd == QLatin1String("recent")) {
            auto* window = mainWindow();
            if (!window)
                return fail(r, QStringLiteral("no main window"));
            QJsonArray rows;
            for (const QString& id : window->recentContacts()->model()->ids()) {
                const auto session = MTSessionModule::shareInstance().getSessionBySessionID(id);
                rows.append(QJsonObject{{"id", id},
                                        {"unread", qint64(MTMessageModule::shareInstance().getUnreadMessageCountForSessionID(id))},
                                        {"avatar", session ? session->avatar() : QString()}});
            }
            // isHidden() looks at the badge's own state, so its text is reported even while the
            // window around it isn't on screen.
            QLabel* badge = window->leftBarViewController()->items().at(0)->badge();
            return answer(r, {{"rows", rows},
                              {"leftBadge", badge->isHidden() ? QString() : badge->text()},
                              {"trayBadge", StatusItem::instance().badge()}});
        }
        if (cmd == QLatin1String("elsewhere")) {
            // The user turns to another window: the main window stops being the key window.
            if (!m_elsewhere) {
                // Without a parent it is a top-level window of its own, and it is kept so that
                // later calls reuse it.
                m_elsewhere = std::make_unique<QWidget>();
                m_elsewhere->setWindowTitle(QStringLiteral("elsewhere"));
                m_elsewhere->resize(320, 200);
            }
            m_elsewhere->show();
            m_elsewhere->raise();
            m_elsewhere->activateWindow();
            return answer(r, {});
        }
        if (cmd == QLatin1String("active"))
            return answer(r, {{"mainIsActive", mainWindow() && QApplication::activeWindow() == mainWindow()->window()},
                              {"activeTitle", QApplication::activeWindow() ? QApplication::activeWindow()->windowTitle() : QString()},
                              {"appActive", QGuiApplication::applicationState() == Qt::ApplicationActive}});
        if (cmd == QLatin1String("banners"))
            return answer(r, {{"banners", m_banners.delivered}});
        if (cmd == QLatin1String("open")) {
            auto* window = mainWindow();
            if (!window)
                return fail(r, QStringLiteral("no main window"));
            window->window()->raise();
            window->window()->activateWindow();
            window->openSessionChatWithSessionID(r.value(QStringLiteral("session")).toString());
            return answer(r, {});
        }
        if (cmd == QLatin1String("pane")) {
            auto* p = pane();
            // A missing pane isn't an error here: the fields come back empty and "page" false, so
            // a test can poll until the pane appears.
            return answer(r, {{"session", p && p->session() ? p->session()->sessionID() : QString()},
                              {"input", p ? p->inputView()->toPlainText() : QString()},
                              {"page", page() != nullptr}});
        }
        // Text, emotion and image are each optional and go in in that order. The answer holds the
        // whole content of the input view, including what was there before. An unknown emotion
        // fails the request, but text from the same request is already inserted by then.
        if (cmd == QLatin1String("input")) {
            auto* p = pane();
            if (!p)
                return fail(r, QStringLiteral("no chat pane"));
            GKChattingInputView* input = p->inputView();
            input->setFocus();
            // Typed text arrives through the text system's insertion (key events carry no Chinese).
            if (r.contains(QStringLiteral("text")))
                input->insertText(r.value(QStringLiteral("text")).toString());
            if (r.contains(QStringLiteral("emotion"))) {
                const auto emotion = GKChattingInputView::getEmotionAttriWithUrl(r.value(QStringLiteral("emotion")).toString());
                if (!emotion)
                    return fail(r, QStringLiteral("no such emotion"));
                input->insertAttachment(emotion);
            }
            if (r.contains(QStringLiteral("image")))
                input->setImageWithPath(r.value(QStringLiteral("image")).toString());
            return answer(r, {{"input", input->toPlainText()}});
        }
        if (cmd == QLatin1String("send")) {
            auto* p = pane();
            if (!p)
                return fail(r, QStringLiteral("no chat pane"));
            // The key press and release go straight to the input view and are handled before this
            // returns, so sending takes the same path as a user's Return key.
            QTest::keyClick(p->inputView(), Qt::Key_Return);
            return answer(r, {});
        }
        if (cmd == QLatin1String("js")) {
            QWebEngineView* view = page();
            if (!view)
                return fail(r, QStringLiteral("no chat page"));
            // The test's own probes run in the main world beside the page's script.
            view->page()->runJavaScript(r.value(QStringLiteral("script")).toString(),
                                        [r](const QVariant& result) {
                                            // The request is captured by value because the result
                                            // arrives after handle() has returned. A script
                                            // without a result gives null.
                                            answer(r, {{"result", QJsonValue::fromVariant(result)}});
                                        });
            return;
        }
        if (cmd == QLatin1String("painted")) {
            new PaintWait(r);
            return;
        }
        if (cmd == QLatin1String("grab")) {
            auto* window = mainWindow();
            QScreen* screen = QGuiApplication::primaryScreen();
            if (!window || !screen)
                return fail(r, QStringLiteral("nothing to grab"));
            // The pixels come from the screen, so they show what was last drawn there, and windows
            // lying on top as well. Asking for "painted" first makes the picture current.
            const QPixmap shot = screen->grabWindow(window->window()->winId());
            if (shot.isNull() || !shot.save(r.value(QStringLiteral("path")).toString(), "PNG"))
                return fail(r, QStringLiteral("grab failed"));
            return answer(r, {});
        }
        if (cmd == QLatin1String("quit")) {
            // Answered before terminating, since nothing guarantees another chance to write
            // afterwards.
            answer(r, {});
            UtilTools::terminateWithoutAsking();
            return;
        }
        // Registered commands are looked up last, so one that reuses a built-in name is never
        // reached. The handler must call answer() or fail() itself; nothing here does it for it.
        if (const auto found = commands().constFind(cmd); found != commands().constEnd())
            return found.value()(r);
        fail(r, QStringLiteral("unknown command ") + cmd);
    }

    GKAppDelegate& m_delegate;
    RecordingBanners m_banners;
    // Remote is destroyed before the application object in main, as a widget must be.
    std::unique_ptr<QWidget> m_elsewhere;
    QByteArray m_pending;
};

} // namespace

namespace {
// A fault of the client prints its stack on standard error, where the test's diagnostics show it:
// a crash that happens once in a hundred runs must say where it was.
void printStackAndDie(int signal)
{
    // Formats into a stack buffer and writes with write(), because the heap and the stdio buffers
    // may be in a broken state when a fault arrives.
    char head[64];
    const int length = std::snprintf(head, sizeof head, "%s %d\n", velune::e2e::kCrashMarker, signal);
    const ssize_t written = length > 0 ? ::write(STDERR_FILENO, head, size_t(length)) : 0;
    (void)written; // nothing can be done about a failed write here
    void* frames[64];
    // Writes straight to the descriptor; backtrace_symbols() would allocate its result on the
    // heap.
    backtrace_symbols_fd(frames, backtrace(frames, 64), STDERR_FILENO);
    // With the default action back in place, the raised signal ends the process as the original
    // fault would have, so the parent sees the true signal. It is blocked while this handler runs
    // and takes effect on return.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

void installCrashStack()
{
    // The first backtrace loads the unwinder, which must not happen inside the handler.
    void* frame[1];
    backtrace(frame, 1);
    for (const int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = printStackAndDie;
        sigemptyset(&action.sa_mask);
        // The handler is removed as it is entered, so a second fault while printing doesn't start
        // it again.
        action.sa_flags = SA_RESETHAND;
        sigaction(signal, &action, nullptr);
    }
}
} // namespace

int main(int argc, char** argv)
{
    // Comes first so that a fault during the rest of the start-up prints its stack too.
    installCrashStack();
    velune::processmemory::limitArenas();
    prepareClientProcess();
    GKApplication app(argc, argv);
    GKApplication::setApplicationName(QStringLiteral("Velune"));
    // The login window may close while no other window is open; that must not end the client.
    GKApplication::setQuitOnLastWindowClosed(false);
    // If the test closes its end of a pipe, a write returns an error instead of killing the
    // process, and the end of input then leads to a normal quit.
    std::signal(SIGPIPE, SIG_IGN);

    GKAppDelegate delegate;
    velune::CrashLog::install(); // as the client does; then the stack goes to standard error
    // Must be set before commands can run, since their handlers reach the client through
    // delegate().
    velune::e2e::s_delegate = &delegate;
    installTerminationSignals();
    installClient(delegate);
    Remote remote(delegate);

    delegate.applicationDidFinishLaunching();
    // Has no id because it answers no request; it tells the test that launching has returned and
    // commands will be read.
    std::printf("E2E {\"ready\":true}\n");
    std::fflush(stdout);
    const int rc = app.exec();
    // Runs after the event loop has ended, whichever way it was ended, and before logging shuts
    // down, so the delegate can still log while it finishes.
    delegate.applicationWillTerminate();
    Log::shutdown();
    return rc;
}
