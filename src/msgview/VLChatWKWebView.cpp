/*
 * Runs the web view that shows a chat's messages, from the engine's start-up flags to the drops
 * that land on the page. prepareProcess settles the environment first, then a view is built or a
 * spare one adopted, and loadPage opens a page in it. Scripts go out through evaluateScript, and
 * messages come back through the web channel's bridge to the controller. All views share one
 * profile, whose interceptor limits what a page may request. A page can't navigate away from the
 * address set by loadPage.
 */
#include "msgview/VLChatWKWebView.h"

#include "core/AppFolder.h"
#include "core/Logging.h"
#include "msgview/ChatPageCommon.h"
#include "msgview/ChatWebHost.h"
#include "msgview/MsgViewTexts.h"

#include <QChildEvent>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMimeData>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <unistd.h>

namespace velune {

namespace {

// Local files the pages may read: the client's own folder (page set, caches, downloads of
// the user). A page that names any other file gets nothing.
class LocalFileInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override
    {
        const QUrl url = info.requestUrl();
        const QString scheme = url.scheme();
        if (scheme == QLatin1String("file")) {
            // Canonical paths have links and ".." resolved, so a path can't step out of the folder
            // by way of either. They are empty for a file that doesn't exist, and such a request
            // is blocked as well.
            const QString root = QFileInfo(applicationSupportDirectory()).canonicalFilePath();
            const QString path = QFileInfo(url.toLocalFile()).canonicalFilePath();
            // The added slash makes the match end at a folder boundary: with the root
            // /home/a/velune, the path /home/a/velune-old/x is blocked.
            if (root.isEmpty() || path.isEmpty() || !path.startsWith(root + QLatin1Char('/')))
                info.block(true);
            return;
        }
        // Any scheme outside this list is blocked.
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("qrc") &&
            scheme != QLatin1String("data") && scheme != QLatin1String("blob"))
            info.block(true);
    }
};

QWebEngineProfile* chatProfile()
{
    // Made on the first call and then shared by every page. The application object is its parent,
    // so that object must exist before the first call.
    static QWebEngineProfile* profile = [] {
        auto* p = new QWebEngineProfile(QCoreApplication::instance()); // off the record: nothing on disk
        p->setUrlRequestInterceptor(new LocalFileInterceptor(p));
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        return p;
    }();
    return profile;
}

QString webChannelScript()
{
    // The file is a resource of the Qt WebChannel module. If it can't be opened the script is
    // empty, and the page then has no QWebChannel class from here.
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Turns a script into an expression whose value tells how it ended: "OK", or "ERR:" and the
// message of what it threw. The script runs inside a function, so its var declarations stay out of
// the page's globals. evaluateScript reads this format back.
QString wrapped(const QString& script)
{
    return QStringLiteral("(function(){try{") + script +
           QStringLiteral(";return 'OK';}catch(e){return 'ERR:'+((e&&e.message)?e.message:String(e));}})()");
}

} // namespace

// ---------------------------------------------------------------- page

VLChatWebPage::VLChatWebPage(QWebEngineProfile* profile, VLChatWebController* controller, QObject* parent)
    : QWebEnginePage(profile, parent), m_controller(controller)
{
}

void VLChatWebPage::javaScriptAlert(const QUrl&, const QString& msg)
{
    MsgViewServices::host().showPageAlert(qobject_cast<QWidget*>(parent()), msg);
}

bool VLChatWebPage::javaScriptConfirm(const QUrl&, const QString& msg)
{
    return MsgViewServices::host().confirmPage(qobject_cast<QWidget*>(parent()), msg);
}

bool VLChatWebPage::javaScriptPrompt(const QUrl&, const QString& msg, const QString&, QString* result)
{
    // The prompt serves the page as a call that answers at once: its text is the question and the
    // controller's reply is the return value. Without a controller the question itself comes back.
    if (result)
        *result = m_controller ? m_controller->promptAnswer(msg) : msg;
    return true;
}

// Returning false cancels the navigation. Query and fragment are removed from the requested
// address only, so page.html?a=1#end is let through when m_pageUrl is page.html; the address given
// to setPageUrl must therefore carry neither.
bool VLChatWebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame)
{
    if (type == NavigationTypeLinkClicked) {
        // Links open outside, and only the safe schemes.
        if (m_controller)
            m_controller->x_openURL(url.toString());
        return false;
    }
    // The page itself and nothing else: a dropped file or a script must not replace it.
    return isMainFrame && url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) == m_pageUrl;
}

void VLChatWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                             int lineNumber, const QString& sourceID)
{
    // Only errors are logged, and with the script's file name in place of its full address.
    if (level == ErrorMessageLevel)
        Log::info(QStringLiteral("page error %1:%2 %3").arg(QFileInfo(sourceID).fileName()).arg(lineNumber).arg(message));
}

// ---------------------------------------------------------------- view

QWebEngineProfile* VLChatWKWebView::pageProfile() { return chatProfile(); }

namespace {

QPointer<VLChatWKWebView>& spareView()
{
    // A guarded pointer, so a spare that gets deleted reads as none and makeSpare can make
    // another.
    static QPointer<VLChatWKWebView> view;
    return view;
}

int& madeViews()
{
    static int count = 0;
    return count;
}

} // namespace

// The profile's making starts the engine's context.
void VLChatWKWebView::startEngine() { chatProfile(); }

void VLChatWKWebView::makeSpare()
{
    if (spareView())
        return;
    // The spare has no parent to delete it, hence the tie to aboutToQuit below.
    auto* view = new VLChatWKWebView;
    spareView() = view;
    // An unadopted view goes before the profile does.
    QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, view, &QObject::deleteLater);
}

VLChatWKWebView* VLChatWKWebView::adoptSpare(QWidget* parent)
{
    VLChatWKWebView* view = spareView();
    // The slot is emptied before the view is handed on, so no second caller can get the same one.
    spareView() = nullptr;
    if (!view)
        return new VLChatWKWebView(parent);
    // From here the new parent owns the view, so the deletion at quit that makeSpare arranged is
    // taken back. Changing a widget's parent also hides it, so the caller has to show it.
    QObject::disconnect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, view, nullptr);
    view->setParent(parent);
    return view;
}

int VLChatWKWebView::made() { return madeViews(); }

void VLChatWKWebView::prepareProcess()
{
    // The variables below are written only where they are empty, so a value set outside wins.
    const bool software = softwareRendering(qgetenv("VELUNE_RENDERING"), gpuPresent());
    if (software) {
        // No GL context anywhere in the process, so Mesa is never loaded.
        if (qEnvironmentVariableIsEmpty("QT_XCB_GL_INTEGRATION"))
            qputenv("QT_XCB_GL_INTEGRATION", "none");
        if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
            qputenv("QT_QUICK_BACKEND", "software");
    } else {
        // Qt reads this attribute when the application object is made, so setting it later has no
        // effect.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    }
    if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const QByteArray given = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // Read after the root check above, which may have just turned the sandbox off. The value "0"
    // counts as sandbox on.
    const bool sandboxOff = !qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")
                            && qgetenv("QTWEBENGINE_DISABLE_SANDBOX") != "0";
    QByteArray flags = engineFlags(given, sandboxOff);
    // Whole words are compared, so a longer flag such as --disable-gpu-compositing isn't taken for
    // --disable-gpu.
    if (software && !flags.simplified().split(' ').contains("--disable-gpu"))
        flags = flags.trimmed().isEmpty() ? QByteArray("--disable-gpu") : flags.trimmed() + " --disable-gpu";
    if (flags != given)
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

bool VLChatWKWebView::softwareRendering(const QByteArray& choice, bool gpuPresent)
{
    // Case and outer spaces don't matter: " GPU " is read as "gpu". Any other word, and an empty
    // one, falls through to what was detected.
    const QByteArray word = choice.trimmed().toLower();
    if (word == "software")
        return true;
    if (word == "gpu")
        return false;
    return !gpuPresent;
}

bool VLChatWKWebView::gpuPresent()
{
    // Mesa told to draw on the CPU counts as no GPU.
    const QByteArray mesa = qgetenv("LIBGL_ALWAYS_SOFTWARE");
    if (!mesa.isEmpty() && mesa != "0" && mesa.toLower() != "false")
        return false;
    const QDir dri(QStringLiteral("/dev/dri"));
    // Device nodes are listed only under QDir::System, since they are not regular files. One node
    // that can be both read and written is enough.
    for (const QString& node : dri.entryList({QStringLiteral("renderD*")}, QDir::System))
        if (::access(QFile::encodeName(dri.filePath(node)).constData(), R_OK | W_OK) == 0)
            return true;
    return false;
}

QByteArray VLChatWKWebView::engineFlags(const QByteArray& given, bool sandboxOff)
{
    // With the sandbox off, empty flags become "--no-zygote" and "--no-sandbox" becomes
    // "--no-sandbox --no-zygote". Where nothing needs adding, the input is returned byte for byte,
    // so the caller's comparison finds no change to write.
    const QList<QByteArray> words = given.simplified().split(' ');
    if (!sandboxOff && !words.contains("--no-sandbox"))
        return given;
    if (words.contains("--no-zygote"))
        return given;
    return given.trimmed().isEmpty() ? QByteArray("--no-zygote") : given.trimmed() + " --no-zygote";
}

// The controller is declared before the page in the class, so it exists when the page's
// constructor takes it. The page's parent is this view, which its panels use as their widget.
VLChatWKWebView::VLChatWKWebView(QWidget* parent)
    : QWebEngineView(parent),
      m_controller(new VLChatWebController(this, this)),
      m_page(new VLChatWebPage(chatProfile(), m_controller, this)),
      m_channel(new QWebChannel(this)),
      m_bridge(new ChatPageBridge(this))
{
    ++madeViews();
    QWebEngineSettings* settings = m_page->settings();
    // A page loaded from disk may read other local files, within what the interceptor lets
    // through, but may not reach remote addresses.
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, true);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);

    QWebEngineScript channel;
    channel.setName(QStringLiteral("qwebchannel"));
    channel.setSourceCode(webChannelScript());
    // Injected before the page's own scripts run, and into their world, so that they find
    // QWebChannel already defined.
    channel.setInjectionPoint(QWebEngineScript::DocumentCreation);
    channel.setWorldId(QWebEngineScript::MainWorld);
    channel.setRunsOnSubFrames(false);
    m_page->scripts().insert(channel);

    m_page->scripts().insert(msgview::pageActionsScript());

    // This first registration matches m_bridgeAttached, which starts out true; loadPage registers
    // again only after detachBridge.
    m_channel->registerObject(msgview::texts::kHandlerName, m_bridge);
    m_page->setWebChannel(m_channel, QWebEngineScript::MainWorld);
    setPage(m_page);

    connect(m_bridge, &ChatPageBridge::received, m_controller, [this](const QVariant& body) {
        m_controller->userContentControllerDidReceiveScriptMessage(msgview::texts::kHandlerName, body);
    });
    // The controller hears of the load before pageReady goes out, so a slot of that signal finds
    // the controller already told. The second argument is the failed address, or empty on success.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_controller->pageLoadFinished(ok, ok ? QString() : url().toString());
        emit pageReady(ok);
    });
    setAcceptDrops(true);
}

VLChatWKWebView::~VLChatWKWebView()
{
    // The page goes first so that no callback reaches the controller while it ends.
    delete m_page;
}

void VLChatWKWebView::evaluateScript(const QString& script, std::function<void(bool, const QString&)> done)
{
    // The engine answers later, when the view may be gone; done is then not called.
    QPointer<VLChatWKWebView> self(this);
    m_page->runJavaScript(wrapped(script), QWebEngineScript::MainWorld,
                          [self, done = std::move(done)](const QVariant& result) {
                              if (!done || !self)
                                  return;
                              const QString text = result.toString();
                              // "ERR:x is not defined" becomes "x is not defined" once its
                              // four-letter mark is cut. A script with a syntax error never
                              // reaches its own catch and gives no text, which is reported as "no
                              // result".
                              if (text == QLatin1String("OK"))
                                  done(true, QString());
                              else
                                  done(false, text.isEmpty() ? QStringLiteral("no result") : text.mid(4));
                          });
}

void VLChatWKWebView::detachBridge()
{
    if (!m_bridgeAttached)
        return;
    m_channel->deregisterObject(m_bridge);
    m_bridgeAttached = false;
}

void VLChatWKWebView::loadPage(const QUrl& url)
{
    if (!m_bridgeAttached) {
        m_channel->registerObject(msgview::texts::kHandlerName, m_bridge);
        m_bridgeAttached = true;
    }
    // The address must be set before load(), because acceptNavigationRequest compares the request
    // with it and would refuse the page.
    m_page->setPageUrl(url);
    m_page->load(url);
}

QWidget* VLChatWKWebView::tipView()
{
    QWidget* view = this;
    // Climbs four parents up. With fewer ancestors the result is null.
    for (int i = 0; i < 4 && view; ++i)
        view = view->parentWidget();
    return view;
}

void VLChatWKWebView::resizeEvent(QResizeEvent* event)
{
    QWebEngineView::resizeEvent(event);
    // Before the page is ready there is nothing to tell. Afterwards a height of 600 goes out as
    // webViewBoundChange('600').
    if (m_controller->webIsFinish())
        m_controller->evaluate(QStringLiteral("webViewBoundChange('%1')").arg(height()));
}

void VLChatWKWebView::childEvent(QChildEvent* event)
{
    QWebEngineView::childEvent(event);
    // The engine draws into a child widget that takes the drops; watch it.
    if (event->type() == QEvent::ChildAdded && event->child()->isWidgetType())
        event->child()->installEventFilter(this);
}

bool VLChatWKWebView::eventFilter(QObject* watched, QEvent* event)
{
    // Returning true for the drag events keeps them from the engine's child widget, which would
    // otherwise handle the drop itself.
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* drag = static_cast<QDragEnterEvent*>(event);
        // Only a drag that carries addresses, over a page that shows a chat, is taken and brings
        // up the drop background.
        if (drag->mimeData()->hasUrls() && m_controller->isChattingWeb()) {
            MsgViewServices::host().showDragBgView();
            drag->setDropAction(Qt::CopyAction);
            drag->accept();
        } else {
            drag->ignore();
        }
        return true;
    }
    case QEvent::DragMove:
        static_cast<QDragMoveEvent*>(event)->acceptProposedAction();
        return true;
    case QEvent::DragLeave:
        MsgViewServices::host().hiddenDragBgView();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // A drop ends the drag without a DragLeave, so the background is hidden here too.
        MsgViewServices::host().hiddenDragBgView();
        QStringList paths;
        // Addresses that aren't local files are left out, and of the rest only the paths that
        // existingDroppedPaths returns reach the host, one call for each.
        for (const QUrl& url : drop->mimeData()->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
        for (const QString& path : VLChatWebController::existingDroppedPaths(paths))
            MsgViewServices::host().dragFileWithfilePath(path);
        drop->acceptProposedAction();
        return true;
    }
    default:
        break;
    }
    return QWebEngineView::eventFilter(watched, event);
}

} // namespace velune
