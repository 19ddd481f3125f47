#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace velune::SavePanel {

// The chosen target; never called when the user cancels.
using Done = std::function<void(const QString& path)>;
// Shows a save panel for the window with the suggested file name.
using Runner = std::function<void(QWidget* window, const QString& suggestedName, Done done)>;

// A window-modal file dialog by default: any file type, folders may be made, and an existing
// target is replaced only after the user confirmed it.
void run(QWidget* window, const QString& suggestedName, Done done);
// Tests answer the panel themselves; nullptr restores the file dialog.
void setRunner(Runner runner);

// Copies the file's bytes to target, replacing a file already there in one step; the target
// is left as it was on any failure. The error text says why when it fails.
bool copyReplacing(const QString& source, const QString& target, QString* error = nullptr);
// The same on the file-copy queue, for the GUI thread: done(error) follows on it, the error
// empty when the copy is in place.
void copyReplacingAsync(const QString& source, const QString& target, std::function<void(const QString& error)> done);

} // namespace velune::SavePanel
