// Remote-control commands of the group-files scenarios: the head bar's button, the group
// files window with its rows, menu and name dialog, and the transfer list.

#include "E2ERemote.h"

#include "chat/head/GKChattingHeadViewController.h"
#include "chat/pane/GKChattingViewController.h"
#include "groupfiles/GroupFilesInstall.h"
#include "groupfiles/GroupFileTexts.h"
#include "groupfiles/VLDownGroupFileVC.h"
#include "groupfiles/VLFileResumeManager.h"
#include "groupfiles/VLGroupFileCellView.h"
#include "groupfiles/VLGroupFileVC.h"

#include <QApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

using namespace velune;
using namespace velune::e2e;

namespace {

namespace gf = groupfiletexts;

// Looks the window up afresh on each call and keeps no pointer, so a command sent after the window
// was closed gets null here instead of the old controller.
VLGroupFileVC* view()
{
    auto* w = groupfiles::openWindow();
    return w ? w->contentViewController() : nullptr;
}

// Compares whole names, case-sensitively, and the first match wins: for rows a, b, b the name "b"
// gives 1. The index into dataArray is handed to openRow, downloadRow and operateRow as a row
// number, so the two orders must agree. No match gives -1.
int rowNamed(VLGroupFileVC* vc, const QString& name)
{
    const QVariantList& data = vc->dataArray();
    for (int i = 0; i < data.size(); ++i)
        if (data.at(i).toMap().value(gf::kName).toString() == name)
            return i;
    return -1;
}

// Runs a command on the open window, failing when there is none.
void withView(const QJsonObject& r, const std::function<void(VLGroupFileVC*)>& run)
{
    // The request gets its reply inside run, so every path of a callback has to call answer or
    // fail itself. Returning here keeps the failure below for the case of no window.
    if (VLGroupFileVC* vc = view())
        return run(vc);
    fail(r, QStringLiteral("no group files window"));
}

QJsonObject stateOf(VLGroupFileVC* vc)
{
    QJsonArray rows;
    const QList<VLGroupFileCellView*> cells = vc->rows();
    for (int i = 0; i < cells.size(); ++i) {
        // Values come from the record the cell itself holds, not from dataArray, so the reply
        // reflects what the drawn rows were given.
        const QVariantMap record = cells.at(i)->contentDic();
        // An absent field converts to 0, so a record without a state or pin time reads as not
        // deleted and not pinned. The "more" flag uses isHidden, which looks at the button's own
        // hidden flag, so it stays true while the whole window is hidden.
        rows.append(QJsonObject{{"name", record.value(gf::kName).toString()},
                                {"folder", record.value(gf::kFolder).toInt() != 0},
                                {"deleted", record.value(gf::kState).toInt() != 0},
                                {"pinned", record.value(gf::kTopTime).toLongLong() != 0},
                                {"down", cells.at(i)->downState()},
                                {"more", !cells.at(i)->moreBtn()->isHidden()},
                                {"highlighted", cells.at(i)->nameHtml().contains(QLatin1String("<span"))},
                                {"author", cells.at(i)->authorText()},
                                {"url", record.value(gf::kUrl).toString()}});
    }
    // "open" is fixed to true because the caller already has a controller. "visible" is separate,
    // since a window can exist while hidden. The window is looked up again and may be null, hence
    // the guards below.
    auto* w = groupfiles::openWindow();
    return {{"open", true},
            {"visible", w && w->isVisible()},
            {"title", w ? w->windowTitle() : QString()},
            {"group", vc->groupId()},
            {"level", vc->levelName()},
            {"badge", vc->badgeCount()},
            {"manager", vc->canManage()},
            {"folderEnabled", vc->folderButtonEnabled()},
            {"back", vc->backEnabled()},
            {"noData", vc->noDataShown()},
            {"hud", vc->lastHud()},
            {"rows", rows}};
}

// The lambda is called on the spot while the program's static objects are initialised, and the
// bool exists just to trigger that. The body may therefore only register handlers; anything
// needing the running application belongs inside a handler, which runs when its command arrives.
const bool registered = [] {
    // The head bar's group-files button of the open chat, clicked as the user does.
    addCommand(QStringLiteral("groupFilesButton"), [](const QJsonObject& r) {
        auto* p = pane();
        auto* button = p ? p->findChild<QPushButton*>(QStringLiteral("groupFileBtn")) : nullptr;
        if (!button)
            return fail(r, QStringLiteral("no group files button"));
        // isVisibleTo asks whether the button would show if the pane did, so a pane in a hidden
        // window still counts. It is read before the click, which could change it. A hidden button
        // is answered with "shown" false, while a missing one is a failure.
        const bool shown = button->isVisibleTo(p);
        if (shown)
            button->click();
        answer(r, {{"shown", shown}});
    });
    // Closes the window as its title bar's close box does.
    addCommand(QStringLiteral("groupFilesClose"), [](const QJsonObject& r) {
        auto* w = groupfiles::openWindow();
        if (!w)
            return fail(r, QStringLiteral("no group files window"));
        // close() sends a close event, so the window's own close handling runs. The empty answer
        // does not tell whether the window accepted it; groupFiles does.
        w->close();
        answer(r, {});
    });
    addCommand(QStringLiteral("groupFiles"), [](const QJsonObject& r) {
        VLGroupFileVC* vc = view();
        // Having no window is an ordinary answer here, so a scenario can poll this command while
        // it waits for the window to open or close.
        answer(r, vc ? stateOf(vc) : QJsonObject{{"open", false}});
    });
    addCommand(QStringLiteral("groupFilesUpload"), [](const QJsonObject& r) {
        withView(r, [&](VLGroupFileVC* vc) {
            // "ok" means the upload was asked for, not that it finished. The outcome has to be
            // read afterwards, from the rows or "hud" of groupFiles.
            vc->uploadPath(r.value("path").toString());
            answer(r, {{"ok", true}});
        });
    });
    addCommand(QStringLiteral("groupFilesNewFolder"), [](const QJsonObject& r) {
        withView(r, [&](VLGroupFileVC* vc) {
            // The dialog has to be visible as soon as this call returns, because the next lines
            // fill it in. A dialog run with its own blocking loop would hold this handler until
            // someone closed it.
            vc->clickCreateFolder();
            VLCreateFolderVC* dialog = vc->nameDialog();
            if (!dialog || !dialog->isVisible())
                return fail(r, QStringLiteral("no name dialog"));
            // Read before setText overwrites the name the dialog proposed.
            const QString proposed = dialog->inputTF()->text();
            dialog->inputTF()->setText(r.value("name").toString());
            dialog->clickSure();
            // The dialog is still queried after clickSure, so it must not be destroyed at once on
            // closing. "closed" false together with "hud" shows a name that was turned down.
            answer(r, {{"proposed", proposed}, {"closed", !dialog->isVisible()}, {"hud", vc->lastHud()}});
        });
    });
    addCommand(QStringLiteral("groupFilesOpenRow"), [](const QJsonObject& r) {
        withView(r, [&](VLGroupFileVC* vc) {
            const int row = rowNamed(vc, r.value("name").toString());
            // An unknown name is passed on as -1 and answered with "ok" false, not as a failure,
            // unlike in groupFilesOperate.
            vc->openRow(row);
            answer(r, {{"ok", row >= 0}});
        });
    });
    addCommand(QStringLiteral("groupFilesSearch"), [](const QJsonObject& r) {
        withView(r, [&](VLGroupFileVC* vc) {
            vc->search(r.value("text").toString());
            answer(r, {{"ok", true}});
        });
    });
    addCommand(QStringLiteral("groupFilesBack"), [](const QJsonObject& r) {
        withView(r, [&](VLGroupFileVC* vc) {
            vc->clickBackward();
            answer(r, {{"ok", true}});
        });
    });
    addCommand(QStringLiteral("groupFilesDownload"), [](const QJsonObject& r) {
        withView(r, [&](VLGroupFileVC* vc) {
            const int row = rowNamed(vc, r.value("name").toString());
            vc->downloadRow(row);
            answer(r, {{"ok", row >= 0}});
        });
    });
    // "pin", "delete" or "rename" (with "to") from a row's more menu.
    addCommand(QStringLiteral("groupFilesOperate"), [](const QJsonObject& r) {
        withView(r, [&](VLGroupFileVC* vc) {
            const int row = rowNamed(vc, r.value("name").toString());
            // Checked before operateRow so that no action is started without a row.
            if (row < 0)
                return fail(r, QStringLiteral("no such row"));
            const QString action = r.value("action").toString();
            vc->operateRow(row, action);
            // Pin and delete need no further input and are answered at once. A rename goes on to
            // the name dialog, which must already be open here, as for a new folder.
            if (action != QLatin1String("rename"))
                return answer(r, {{"ok", true}});
            VLCreateFolderVC* dialog = vc->nameDialog();
            if (!dialog || !dialog->isVisible())
                return fail(r, QStringLiteral("no name dialog"));
            // Taken before setText, which clears the selection. It tells which part of the old
            // name the dialog had preselected.
            const QString selected = dialog->inputTF()->selectedText();
            dialog->inputTF()->setText(r.value("to").toString());
            dialog->clickSure();
            answer(r, {{"ok", true}, {"selected", selected}, {"closed", !dialog->isVisible()}});
        });
    });
    // Opens the transfer list and tells what its rows show.
    addCommand(QStringLiteral("groupFilesTransfers"), [](const QJsonObject& r) {
        withView(r, [&](VLGroupFileVC* vc) {
            // Clicks when the list was not made yet, is hidden, or "reopen" is set. Otherwise the
            // list is read as it stands. After the click transferList() must not be null, since
            // the loop uses it directly.
            if (!vc->transferList() || !vc->transferList()->isVisible() || r.value("reopen").toBool())
                vc->clickDownManager();
            QJsonArray rows;
            for (VLDownGroupFileCellView* cell : vc->transferList()->rows()) {
                // The bar may be missing or hidden, which gives a progress of -1, distinct from a
                // bar standing at 0. The two labels are required in every row.
                const auto* bar = cell->findChild<QProgressBar*>(QStringLiteral("progressIndicator"));
                rows.append(QJsonObject{{"name", cell->contentDic()->value(gf::kName).toString()},
                                        {"state", cell->findChild<QLabel*>(QStringLiteral("stateTF"))->text()},
                                        {"size", cell->findChild<QLabel*>(QStringLiteral("sizeTF"))->text()},
                                        {"progress", bar && !bar->isHidden() ? bar->value() : -1}});
            }
            answer(r, {{"rows", rows}});
        });
    });
    addCommand(QStringLiteral("groupFilesDownloaded"), [](const QJsonObject& r) {
        // Needs no open window. The key is the url that groupFiles reports for each row.
        answer(r, {{"path", VLFileResumeManager::sharedManager().history().downloadedPath(r.value("url").toString())}});
    });
    // Saves the window, or the transfer list when asked, as drawn.
    addCommand(QStringLiteral("groupFilesGrab"), [](const QJsonObject& r) {
        withView(r, [&](VLGroupFileVC* vc) {
            // The casts give both branches one type. A transfer list that was never opened is null
            // and ends in the failure below. grab() renders the widget itself, so other windows
            // lying over it do not appear in the picture.
            QWidget* target = r.value("transfers").toBool() ? static_cast<QWidget*>(vc->transferList())
                                                             : static_cast<QWidget*>(groupfiles::openWindow());
            if (!target || !target->grab().save(r.value("path").toString(), "PNG"))
                return fail(r, QStringLiteral("grab failed"));
            answer(r, {{"ok", true}});
        });
    });
    return true;
}();

} // namespace
