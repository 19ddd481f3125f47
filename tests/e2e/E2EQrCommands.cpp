// Remote-control commands of the QR family: the login window's QR side, what it shows and
// the code as drawn, for reading it back like a phone does; the web applications pane and
// the mail pane with their pages.

#include "E2ERemote.h"

#include "login/QrCodeLogin.h"
#include "shell/GKAppDelegate.h"
#include "shell/VLLoginWindowC.h"
#include "shell/main/GKMainWindowController.h"
#include "webapps/GKIntranetContentViewController.h"
#include "webapps/GKMailContentViewController.h"

#include <QApplication>
#include <QComboBox>
#include <QJsonArray>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>

using namespace velune;
using namespace velune::e2e;

namespace {

// Lets a test operate the login window's QR side, the web applications pane and the mail pane.
// Each command is registered by initializing its own constant with addCommand, and small lookup
// helpers find the current window for every request, so nothing is cached between commands. Most
// replies are sent before the handler returns; scripts and the fills query reply later, from a
// callback. The qr.open and apps.mail commands bring up what the commands after them inspect.
shell::VLLoginWindowC* loginWindow()
{
    return delegate().loginWC();
}

const bool opened = addCommand(QStringLiteral("qr.open"), [](const QJsonObject& r) {
    auto* w = loginWindow();
    if (!w || !w->littleQRCodeBtn->isVisible())
        return fail(r, QStringLiteral("no QR button on the login window"));
    w->littleQRCodeBtn->click();
    answer(r, {});
});

const bool state = addCommand(QStringLiteral("qr.state"), [](const QJsonObject& r) {
    auto* w = loginWindow();
    if (!w)
        return fail(r, QStringLiteral("no login window"));
    const QrCodeLogin& qr = w->qrLogin();
    // scanned and panel use isVisible(), which is false whenever the login window itself is
    // hidden. drawn only says that an image exists, not that it can be read.
    answer(r, {{"qrId", qr.qrId()},
               {"text", qr.qrText()},
               {"status", w->qrCodeStatusTF->text()},
               {"scanned", w->qrSuccessImgV->isVisible()},
               {"polling", qr.isPolling()},
               {"panel", w->QRCodeLoginBgView->isVisible()},
               {"drawn", !w->qrCodeImage().isNull()}});
});

// The login window as the screen shows it (the QR side when open).
const bool grabbed = addCommand(QStringLiteral("qr.grab"), [](const QJsonObject& r) {
    auto* w = loginWindow();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!w || !screen || !w->window()->isVisible())
        return fail(r, QStringLiteral("nothing to grab"));
    // The id is taken from the top-level window, so the picture covers the whole window even if w
    // is a widget inside it.
    const QPixmap shot = screen->grabWindow(w->window()->winId());
    if (shot.isNull() || !shot.save(r.value(QStringLiteral("path")).toString(), "PNG"))
        return fail(r, QStringLiteral("grab failed"));
    answer(r, {});
});

} // namespace

namespace {

GKIntranetContentViewController* webPane()
{
    auto* window = mainWindow();
    return window ? qobject_cast<GKIntranetContentViewController*>(window->webPane()) : nullptr;
}

// Searches the application's top-level widgets by object name and takes the first visible match,
// so a mail window that exists but is hidden counts as no pane.
QWidget* mailPane()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("GKMailContentViewController") && w->isVisible())
            return w;
    return nullptr;
}

// Runs a script in a web view and answers with its result.
void evaluate(const QJsonObject& r, QWebEngineView* view)
{
    if (!view)
        return fail(r, QStringLiteral("no web view"));
    // Read before the script runs, so a script that navigates away is still answered with the
    // address it started on.
    const QString url = view->url().toString();
    // runJavaScript returns at once and the reply is sent from its callback, which is why r and
    // url are captured by copy. Without a script string in the request, the page's body text is
    // the result.
    view->page()->runJavaScript(r.value(QStringLiteral("script")).toString(QStringLiteral("document.body ? document.body.innerText : ''")),
                                [r, url](const QVariant& result) {
                                    answer(r, {{"url", url}, {"result", QJsonValue::fromVariant(result)}});
                                });
}

const bool paneState = addCommand(QStringLiteral("apps.pane"), [](const QJsonObject& r) {
    auto* pane = webPane();
    if (!pane)
        return fail(r, QStringLiteral("no web applications pane"));
    QJsonArray companies;
    for (int i = 0; i < pane->companyButton()->count(); ++i)
        companies.append(pane->companyButton()->itemText(i));
    // title and pageTitle come from two different labels whose accessors differ only in spelling,
    // titleLable() and titleLabel(); swapping them would still compile.
    answer(r, {{"session", pane->sessionID()},
               {"title", pane->titleLable()->text()},
               {"pageTitle", pane->titleLabel()->text()},
               {"companies", companies},
               {"companyShown", pane->companyButton()->isVisible()},
               {"selected", pane->selectIndex()},
               {"busy", pane->isBusy()},
               {"visible", pane->isVisible()}});
});

const bool paneJs = addCommand(QStringLiteral("apps.js"), [](const QJsonObject& r) {
    auto* pane = webPane();
    evaluate(r, pane ? pane->webView() : nullptr);
});

const bool company = addCommand(QStringLiteral("apps.company"), [](const QJsonObject& r) {
    auto* pane = webPane();
    const int index = r.value(QStringLiteral("index")).toInt();
    // With three companies, 0 to 2 pass and 3 fails. A missing index reads as 0, the first
    // company.
    if (!pane || index < 0 || index >= pane->companyButton()->count())
        return fail(r, QStringLiteral("no such company"));
    pane->companyButton()->setCurrentIndex(index);
    // setCurrentIndex() does not emit activated, which Qt keeps for a choice made by the user, so
    // it is emitted by hand. It comes second so that its slots find the new index already set.
    emit pane->companyButton()->activated(index);
    answer(r, {});
});

const bool mailOpen = addCommand(QStringLiteral("apps.mail"), [](const QJsonObject& r) {
    auto* window = mainWindow();
    QAction* item = window ? window->findChild<QAction*>(QStringLiteral("mailPane")) : nullptr;
    if (!item)
        return fail(r, QStringLiteral("no mail item in the window menu"));
    item->trigger();
    answer(r, {});
});

const bool mailJs = addCommand(QStringLiteral("apps.mailJs"), [](const QJsonObject& r) {
    auto* pane = qobject_cast<GKMailContentViewController*>(mailPane());
    if (!pane)
        return fail(r, QStringLiteral("no mail pane"));
    if (r.value(QStringLiteral("fills")).toBool()) {
        // Answered a turn later: a load seen finished here has had its finish handled by then.
        const bool loading = pane->mailWebView()->page()->isLoading();
        // The pane may be destroyed before the timer fires, so it is held by a QPointer that then
        // turns null. loading keeps the value sampled now, while the fill count and login state
        // are read in the later turn.
        QTimer::singleShot(0, qApp, [r, loading, guard = QPointer<GKMailContentViewController>(pane)] {
            if (!guard)
                return fail(r, QStringLiteral("no mail pane"));
            answer(r, {{"fills", guard->fillCount()}, {"loginMail", guard->isLoginMail()}, {"loading", loading}});
        });
        // Without this return evaluate would run as well and send a second reply to the same
        // request.
        return;
    }
    evaluate(r, pane->mailWebView());
});

// Where the mail window is, and the free area of its screen.
const bool mailFrame = addCommand(QStringLiteral("apps.mailFrame"), [](const QJsonObject& r) {
    QWidget* pane = mailPane();
    QScreen* screen = pane ? pane->screen() : nullptr;
    if (!pane || !screen)
        return fail(r, QStringLiteral("no mail pane"));
    // Both rectangles are in global coordinates: frameGeometry() includes the title bar and
    // borders, availableGeometry() leaves out areas the system reserves. They are sent as x, y,
    // width, height, so a frame of 100, 50, 800, 600 reaches to 900 across and 650 down.
    const QRect frame = pane->frameGeometry(), free = screen->availableGeometry();
    answer(r, {{"frame", QJsonArray{frame.x(), frame.y(), frame.width(), frame.height()}},
               {"free", QJsonArray{free.x(), free.y(), free.width(), free.height()}}});
});

const bool mailGrab = addCommand(QStringLiteral("apps.mailGrab"), [](const QJsonObject& r) {
    QWidget* pane = mailPane();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!pane || !screen)
        return fail(r, QStringLiteral("nothing to grab"));
    const QPixmap shot = screen->grabWindow(pane->winId());
    if (shot.isNull() || !shot.save(r.value(QStringLiteral("path")).toString(), "PNG"))
        return fail(r, QStringLiteral("grab failed"));
    answer(r, {});
});

} // namespace
