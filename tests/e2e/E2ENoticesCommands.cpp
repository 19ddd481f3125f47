// Remote-control commands of the group-notice scenario: the chat's notice button, what the
// notices window and its composer show, writing and publishing a notice with attachments as a
// user would (the open panel answered), downloading an attachment, and grabbing the windows.

#include "E2ERemote.h"

#include "chat/pane/GKChattingViewController.h"
#include "groups/notices/GroupNoticeInstall.h"
#include "groups/notices/VLCreateGroupNoticeVC.h"
#include "groups/notices/VLGroupAttachmentProgressCellView.h"
#include "groups/notices/VLGroupNoticeCellView.h"
#include "groups/notices/VLGroupNoticeVC.h"
#include "ui/Alerts.h"
#include "ui/VLTextPopoverManager.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>

namespace velune::e2e {
namespace {

using namespace velune::notices;

// Drives the group notice window and its composer through their own widgets and reports their
// state as JSON. Handlers look the window up again through currentNoticeWindow() and reach the
// composer from it, so no pointer outlives a command. That sets an order: notices.open comes
// first, notices.compose needs the window's create button, and notices.publish needs a visible
// composer. The row descriptions in notices.state mix the stored record with what the cell's
// widgets show, so that a test can catch the two drifting apart.
QJsonObject describeRow(VLGroupNoticeCellView& cell, double height)
{
    const NoticeRecordPtr& r = cell.contentDic();
    QJsonArray attachments;
    for (const auto& a : r->list)
        attachments.append(a->name);
    // pinned and open come from the record, pinnedMark, foldButton and text from the widgets:
    // pinned true with pinnedMark false means the cell does not show its record.
    // isVisibleTo(&cell) looks no higher than the cell, so a hidden parent does not change these
    // values. An unset open answers false.
    return {{"id", r->idNumber()},
            {"title", cell.titleTF()->text()},
            {"pinned", r->isTop != 0},
            {"pinnedMark", cell.topTF()->isVisibleTo(&cell)},
            {"open", r->open.value_or(false)},
            {"foldButton", cell.openBtn()->isVisibleTo(&cell)},
            {"text", cell.bottomView()->isVisibleTo(&cell)},
            {"manage", cell.editBtn()->isVisibleTo(&cell)},
            {"author", cell.userNameTF()->text()},
            {"height", height},
            {"attachments", attachments}};
}

const bool registered = [] {
    // The head bar's notice button, as the user presses it.
    addCommand(QStringLiteral("notices.open"), [](const QJsonObject& r) {
        auto* p = pane();
        auto* button = p ? p->findChild<QPushButton*>(QStringLiteral("noticeBtn")) : nullptr;
        if (!button || !button->isVisible())
            return fail(r, QStringLiteral("the notice button is hidden"));
        button->click();
        // The window is looked for as soon as click() returns, so it must be created within the
        // click. If it was not, the command still answers, with ok false.
        answer(r, {{"ok", currentNoticeWindow() != nullptr}});
    });
    addCommand(QStringLiteral("notices.state"), [](const QJsonObject& r) {
        VLGroupNoticeVC* vc = currentNoticeWindow();
        if (!vc || !vc->isVisible())
            return answer(r, {{"shown", false}});
        QJsonArray rows;
        // A row without a cell is left out, so positions in rows can differ from row numbers. With
        // three records and no cell for row 1, rows holds rows 0 and 2 at positions 0 and 1, while
        // notices.download expects the row number.
        for (int row = 0; row < vc->list().records().size(); ++row)
            if (auto* cell = vc->cellAt(row))
                rows.append(describeRow(*cell, vc->rowHeightAt(row)));
        VLCreateGroupNoticeVC* composer = vc->createVC();
        answer(r, {{"shown", true},
                   {"title", vc->windowTitle()},
                   {"group", vc->groupId()},
                   {"create", vc->createBtn()->isVisible()},
                   {"empty", vc->noDataLab()->isVisible()},
                   {"rows", rows},
                   {"composer", composer && composer->isVisible()}});
    });
    // The create button, then what the user types and the files the open panel answered with.
    addCommand(QStringLiteral("notices.compose"), [](const QJsonObject& r) {
        VLGroupNoticeVC* vc = currentNoticeWindow();
        if (!vc || !vc->createBtn()->isVisible())
            return fail(r, QStringLiteral("no create button"));
        vc->createBtn()->click();
        // Fetched only after the click, which has to bring the composer up before it returns; one
        // shown later would be reported as missing.
        VLCreateGroupNoticeVC* composer = vc->createVC();
        if (!composer || !composer->isVisible())
            return fail(r, QStringLiteral("no composer"));
        // A field missing from the request reads as empty: with only a title given, the text is
        // cleared and no attachment is added.
        composer->titleTF()->setText(r.value("title").toString());
        composer->contentTV()->setPlainText(r.value("text").toString());
        for (const QJsonValue& path : r.value("paths").toArray())
            composer->addAttachmentPath(path.toString());
        answer(r, {{"ok", true}});
    });
    addCommand(QStringLiteral("notices.composer"), [](const QJsonObject& r) {
        VLGroupNoticeVC* vc = currentNoticeWindow();
        VLCreateGroupNoticeVC* composer = vc ? vc->createVC() : nullptr;
        // Only a composer that does not exist gets this short answer; a hidden one is still
        // described in full, with shown false.
        if (!composer)
            return answer(r, {{"shown", false}});
        QJsonArray attachments;
        for (int row = 0; row < composer->tableView()->count(); ++row)
            if (auto* cell = composer->cellAt(row))
                attachments.append(QJsonObject{{"name", cell->titleTF()->text()},
                                               {"state", cell->contentDic()->state},
                                               {"delete", cell->deleteBtn()->isVisibleTo(cell)},
                                               {"icon", cell->stateImageName()}});
        answer(r, {{"shown", composer->isVisible()},
                   {"attachments", attachments},
                   {"publish", composer->createBtn()->isEnabled()},
                   {"attach", composer->attachmentBtn()->isEnabled()}});
    });
    addCommand(QStringLiteral("notices.publish"), [](const QJsonObject& r) {
        VLGroupNoticeVC* vc = currentNoticeWindow();
        VLCreateGroupNoticeVC* composer = vc ? vc->createVC() : nullptr;
        if (!composer || !composer->isVisible())
            return fail(r, QStringLiteral("no composer"));
        composer->createBtn()->click();
        auto& hud = VLTextPopoverManager::instance();
        // Taken right after the click, so the outcome of work that finishes later is not in it.
        // The popover's text is passed on only while it is visible, which keeps an old message
        // from being taken for a new one.
        answer(r, {{"composer", composer->isVisible()}, {"hud", hud.popView()->isVisible() ? hud.popText()->text() : QString()}});
    });
    // A click on an attachment of a row, the question answered with "下载".
    addCommand(QStringLiteral("notices.download"), [](const QJsonObject& r) {
        VLGroupNoticeVC* vc = currentNoticeWindow();
        VLGroupNoticeCellView* cell = vc ? vc->cellAt(r.value("row").toInt()) : nullptr;
        if (!cell)
            return fail(r, QStringLiteral("no such row"));
        QString question;
        // Set before the attachment is picked, so that a question asked during that call gets its
        // answer at once. If none is asked, question stays empty.
        Alerts::instance().setAnswerer([&question](const AlertRequest& request) {
            question = request.title;
            return Alerts::kFirstButton;
        });
        cell->attachmentPicked(r.value("attachment").toInt());
        // Has to happen before the handler returns: the answerer holds a reference to the local
        // question, and left in place it would also answer later alerts.
        Alerts::instance().setAnswerer(nullptr);
        answer(r, {{"question", question}});
    });
    // The files in the Downloads folder with their hashes.
    addCommand(QStringLiteral("notices.downloads"), [](const QJsonObject& r) {
        const QDir downloads(QDir(QDir::homePath()).filePath(QStringLiteral("Downloads")));
        QJsonObject files;
        // Subfolders and hidden files are not listed, and a missing folder gives an empty object.
        // A file still being written is listed too, so a test should compare the hash and not just
        // the name.
        for (const QString& name : downloads.entryList(QDir::Files))
            files.insert(name, fileSha256(downloads.filePath(name)));
        answer(r, {{"files", files}});
    });
    addCommand(QStringLiteral("notices.grab"), [](const QJsonObject& r) {
        VLGroupNoticeVC* vc = currentNoticeWindow();
        // The cast gives both branches the common type QWidget*, which two unrelated pointer
        // classes lack. Any window value other than composer means the notices window.
        QWidget* window = !vc ? nullptr
                          : r.value("window").toString() == QLatin1String("composer") ? static_cast<QWidget*>(vc->createVC())
                                                                                       : vc;
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!window || !window->isVisible() || !screen)
            return fail(r, QStringLiteral("not shown"));
        const QPixmap shot = screen->grabWindow(window->winId());
        if (shot.isNull() || !shot.save(r.value("path").toString(), "PNG"))
            return fail(r, QStringLiteral("grab failed"));
        answer(r, {{"ok", true}});
    });
    addCommand(QStringLiteral("notices.close"), [](const QJsonObject& r) {
        closeNoticeWindow();
        answer(r, {{"ok", true}});
    });
    return true;
}();

} // namespace
} // namespace velune::e2e
