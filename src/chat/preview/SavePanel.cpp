/*
 * Asks where to save a file and copies it there. run hands the request to a replaceable runner or,
 * if none is set, opens a file dialog; the chosen path comes back through done. Copying is a
 * separate step, direct with copyReplacing or on a queue with copyReplacingAsync.
 */
#include "chat/preview/SavePanel.h"
#include "core/util/FileCopy.h"
#include "ui/FileDialogLook.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <memory>

namespace velune::SavePanel {

namespace {

// Empty until setRunner fills it, which makes run fall back to the dialog.
Runner& runner()
{
    static Runner current;
    return current;
}

// open returns at once, so done lives on in the connection, and the dialog deletes itself when
// closed.
void runDialog(QWidget* window, const QString& suggestedName, Done done)
{
    auto* dialog = new QFileDialog(window);
    localiseFileDialog(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setDirectory(QStandardPaths::writableLocation(QStandardPaths::DownloadLocation));
    dialog->selectFile(suggestedName);
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [done = std::move(done)](const QString& path) {
        if (!path.isEmpty() && done)
            done(path);
    });
    dialog->open();
}

} // namespace

void run(QWidget* window, const QString& suggestedName, Done done)
{
    if (runner())
        runner()(window, suggestedName, std::move(done));
    else
        runDialog(window, suggestedName, std::move(done));
}

void setRunner(Runner r) { runner() = std::move(r); }

bool copyReplacing(const QString& source, const QString& target, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    if (source.isEmpty() || target.isEmpty())
        return fail(QStringLiteral("no file"));
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        return true;
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return fail(in.errorString());
    // The bytes go to a temporary file beside the target, renamed over it once complete.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return fail(out.errorString());
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        // An empty chunk alone may just be the end of the file; only with an error set is it a
        // failure.
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return fail(in.errorString());
        }
        // A short write counts as a failure too, and cancelWriting gives up the temporary file.
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return fail(out.errorString());
        }
    }
    if (!out.commit())
        return fail(out.errorString());
    return true;
}

void copyReplacingAsync(const QString& source, const QString& target, std::function<void(const QString&)> done)
{
    // Shared by both lambdas: the copying step fills it and the last step reads it.
    auto error = std::make_shared<QString>();
    FileCopy::runAsync(
        FileCopy::Queue::Copies,
        [source, target, error] {
            // An empty text means success to the caller, so a failure without a reason gets one
            // here.
            if (!copyReplacing(source, target, error.get()) && error->isEmpty())
                *error = QStringLiteral("not copied");
        },
        [error, done = std::move(done)] {
            if (done)
                done(*error);
        });
}

} // namespace velune::SavePanel
