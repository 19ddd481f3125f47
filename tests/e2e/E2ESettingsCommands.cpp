// Remote-control commands of the settings family: the preferences window and its panes, the
// clean-cache window, logout questions answered through their real dialogs, the chat input's
// keys and the state a new user must find clean.

#include "E2ERemote.h"

#include "chat/input/GKChattingInputView.h"
#include "chat/pane/GKChattingViewController.h"
#include "core/GKClientState.h"
#include "core/LogoutSteps.h"
#include "model/MTSessionEntity.h"
#include "sessions/GKMessageSendManager.h"
#include "shell/GKAppDelegate.h"
#include "shell/VLLoginWindowC.h"
#include "shell/main/GKLeftBarViewController.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/VLRecentContactsViewController.h"
#include "shell/settings/AppVCsWindowController.h"
#include "shell/settings/ShortcutRecorder.h"
#include "shell/VLRunningActivities.h"
#include "shell/settings/VLCleanCacheWindowC.h"
#include "shell/settings/VLSettingWindowC.h"
#include "upload/GKImageUploader.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>

using namespace velune;
using namespace velune::e2e;

namespace {

// Gives null while hasShared() is false, so a mere question about the window never reaches the
// accessor. Callers must test the result.
AppVCsWindowController* preferences()
{
    return AppVCsWindowController::hasShared() ? AppVCsWindowController::sharedPrefsWindowController() : nullptr;
}

// Follows the chain from preferences to settings pane to clean-cache window, and gives null as
// soon as the preferences or the pane is absent.
VLCleanCacheWindowC* cleanCache()
{
    auto* p = preferences();
    return p && p->settingWC() ? p->settingWC()->cleanCacheWindow() : nullptr;
}

// Hidden windows are passed over, and the first visible match wins, so an object name should
// belong to one window at a time. Null when nothing matches.
QWidget* topLevelNamed(const QString& name)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == name && w->isVisible())
            return w;
    return nullptr;
}

// Dereferences w unchecked; callers pass a live window.
QJsonObject cacheState(VLCleanCacheWindowC* w)
{
    // QJsonValue has constructors for int, qint64 and double, so the cast settles which one takes
    // the byte count.
    return {{"image", w->imageCacheBtn()->text()}, {"file", w->fileCacheBtn()->text()},
            {"total", w->totalCacheTF()->text()}, {"imageBytes", qint64(w->imageCacheSize())},
            {"cleanEnabled", w->cleanBtn()->isEnabled()}, {"result", w->lastResultText()}};
}

// The constant exists to make this lambda run during static initialisation. It only registers: the
// handlers capture nothing and look up their windows anew for each request, since those come and
// go.
const bool registered = [] {
    // Opens the preferences window as the left bar's settings button does; "pane" switches to it.
    addCommand("settings.open", [](const QJsonObject& r) {
        auto* window = mainWindow();
        if (!window)
            return fail(r, "no main window");
        window->leftBarViewController()->settionButton()->click();
        // Asked for only after the click, because the click is what brings the window up; it has
        // to exist by the time click() returns.
        auto* p = preferences();
        if (!p)
            return fail(r, "no preferences window");
        // A null toolbar item is no failure: the pane stays as it was and the reply's "pane" names
        // the one really shown.
        if (r.contains("pane"))
            if (QAction* item = p->toolbarItem(r.value("pane").toString()))
                item->trigger();
        answer(r, {{"pane", p->shownIdentifier()},
                   {"user", p->settingWC() ? p->settingWC()->userNameTF()->text() : QString()},
                   {"visible", p->isVisible()}});
    });
    addCommand("settings.sendKey", [](const QJsonObject& r) {
        auto* p = preferences();
        if (!p)
            return fail(r, "no preferences window");
        const int index = r.value("index").toInt();
        p->msgSendKey()->setCurrentIndex(index);
        // setCurrentIndex() does not emit activated(), which Qt keeps for a choice made by the
        // user, so the signal is sent by hand for the slots that listen to it.
        emit p->msgSendKey()->activated(index);
        answer(r, {});
    });
    // Records the show-window hot key by typing it into its recorder.
    addCommand("settings.recordShowWindow", [](const QJsonObject& r) {
        auto* p = preferences();
        if (!p)
            return fail(r, "no preferences window");
        ShortcutRecorder* recorder = p->showMainWindowShortcutRecorder();
        const QKeySequence keys = QKeySequence::fromString(r.value("keys").toString(), QKeySequence::PortableText);
        if (keys.isEmpty())
            return fail(r, "no keys");
        // The click comes before the key so that the recorder sees the same order of events as
        // from a user.
        recorder->field()->click();
        // Only the first combination of the sequence is typed: "Ctrl+K, Ctrl+S" would press just
        // Ctrl+K.
        QTest::keyClick(recorder->field(), keys[0].key(), keys[0].keyboardModifiers());
        answer(r, {{"shown", recorder->field()->text()}, {"recording", recorder->isRecording()}});
    });
    addCommand("settings.logout", [](const QJsonObject& r) {
        auto* p = preferences();
        if (!p || !p->settingWC())
            return fail(r, "no settings pane");
        p->settingWC()->logoutBtn()->click();
        // Sent once click() has returned. A question that the logout raises is answered by a
        // separate alert.click request.
        answer(r, {});
    });
    // Answers the visible question (a window-modal message box) with one of its buttons.
    addCommand("alert.click", [](const QJsonObject& r) {
        for (QWidget* w : QApplication::allWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible())
                continue;
            // The label must match exactly, including an ampersand that marks a mnemonic. A
            // visible box without such a button is skipped and the search goes on.
            for (QAbstractButton* button : box->buttons())
                if (button->text() == r.value("button").toString()) {
                    // Read before the click, since the click closes the box and may lead to its
                    // deletion. For the same reason the handler returns right after it instead of
                    // walking on through the widget list.
                    const QString text = box->text() + QLatin1Char('\n') + box->informativeText();
                    button->click();
                    return answer(r, {{"text", text}});
                }
        }
        fail(r, "no such question");
    });
    addCommand("cache.open", [](const QJsonObject& r) {
        auto* p = preferences();
        if (!p || !p->settingWC())
            return fail(r, "no settings pane");
        p->settingWC()->clearCacheBtn()->click();
        auto* w = cleanCache();
        if (!w)
            return fail(r, "no clean-cache window");
        // The sizes are measured off the GUI thread.
        w->whenSettled([r, w = QPointer<VLCleanCacheWindowC>(w)] {
            // The callback may run after the handler has returned, so it holds its own copy of the
            // request. The QPointer turns null if the window is destroyed meanwhile, which keeps a
            // deleted widget from being read.
            if (w)
                answer(r, cacheState(w));
        });
    });
    addCommand("cache.clean", [](const QJsonObject& r) {
        auto* w = cleanCache();
        if (!w)
            return fail(r, "no clean-cache window");
        // All three boxes are set on each run, so no choice carries over from the last one. A key
        // left out counts as false: {"images": true} also unchecks files and address book.
        w->imageCacheBtn()->setChecked(r.value("images").toBool());
        w->fileCacheBtn()->setChecked(r.value("files").toBool());
        w->addressBookBtn()->setChecked(r.value("addressBook").toBool());
        w->cleanBtn()->click();
        // The run goes on off the GUI thread; its question (if any) waits for its answer.
        w->whenSettled([r, w = QPointer<VLCleanCacheWindowC>(w)] {
            if (w)
                answer(r, cacheState(w));
        });
    });
    // A chat-input key with modifiers ("Return", ctrl).
    addCommand("settings.key", [](const QJsonObject& r) {
        auto* p = pane();
        if (!p)
            return fail(r, "no chat pane");
        Qt::KeyboardModifiers modifiers;
        if (r.value("ctrl").toBool())
            modifiers |= Qt::ControlModifier;
        p->inputView()->setFocus();
        // keyClick() returns after press and release have been delivered, so the text read next
        // already shows what the key did.
        QTest::keyClick(p->inputView(), Qt::Key_Return, modifiers);
        answer(r, {{"input", p->inputView()->toPlainText()}});
    });
    // The logout steps the client's wiring registered.
    addCommand("settings.logoutSteps", [](const QJsonObject& r) {
        QJsonArray names;
        // Walks the step numbers from 0 up, so the names come in enum order with unregistered
        // steps left out: with only steps 0 and 2 present, the reply holds those two names.
        for (int s = 0; s < kLogoutStepCount; ++s)
            if (LogoutSteps::shared().hasStep(LogoutStep(s)))
                names.append(LogoutSteps::name(LogoutStep(s)));
        answer(r, {{"steps", names}});
    });
    addCommand("uploads", [](const QJsonObject& r) {
        // Two separate sources: pictures are reported by the message manager's uploader, files by
        // the running activities.
        answer(r, {{"uploading", GKMessageSendManager::instance().imageUpload().isUploading()},
                   {"files", VLRunningActivities::instance().isRunning(VLRunningActivities::Kind::FileUploads)}});
    });
    // What a new user must find clean: the list, the open pane, the badges, the shown window.
    addCommand("settings.windowState", [](const QJsonObject& r) {
        // The window object must exist, but it may be hidden; "mainVisible" tells which.
        auto* window = mainWindow();
        if (!window)
            return fail(r, "no main window");
        QJsonArray rows;
        for (const QString& id : window->recentContacts()->model()->ids())
            rows.append(id);
        QJsonArray badges;
        // A hidden badge gives an empty string rather than no entry, so positions match the bar's
        // items: three items with "5" on the second give "", "5", "". isHidden() asks about the
        // badge itself, so its text is still reported while the whole window is hidden.
        for (GKLeftBarItem* item : window->leftBarViewController()->items())
            badges.append(item->badge()->isHidden() ? QString() : item->badge()->text());
        auto* p = pane();
        GKAppDelegate& d = delegate();
        // "pane" stays empty unless the pane is both visible and has a session, so a hidden pane
        // that still holds one does not count. "loginShown" needs the login window to be the
        // delegate's current window and also on screen.
        answer(r, {{"rows", rows},
                   {"badges", badges},
                   {"pane", p && p->isVisible() && p->session() ? p->session()->sessionID() : QString()},
                   {"mainVisible", window->isVisible()},
                   {"mainActive", window->isVisible() && window->isActiveWindow()},
                   {"loginShown", d.loginWC() && d.showWindow() == d.loginWC()->window() && d.showWindow()->isVisible()},
                   {"userId", GKClientState::shareInstance().userID()}});
    });
    // Saves one of the client's windows, by object name.
    addCommand("settings.grab", [](const QJsonObject& r) {
        QWidget* window = topLevelNamed(r.value("window").toString());
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!window || !screen)
            return fail(r, "no such window");
        window->raise();
        // grab() renders the widget itself instead of copying the screen, so windows lying over it
        // do not get into the picture.
        const QPixmap shot = window->grab();
        if (shot.isNull() || !shot.save(r.value("path").toString(), "PNG"))
            return fail(r, "grab failed");
        answer(r, {});
    });
    return true;
}();

} // namespace
