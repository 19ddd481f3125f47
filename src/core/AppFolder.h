#pragma once

#include <QString>

namespace velune {

// The application folder: VELUNE_APP_DIR when set (tests, several clients side by side), else
// the bundle's "Preference Folder Location" (a leading tilde is the home folder), else
// $XDG_DATA_HOME/Velune. Computed once; created by the caller that needs it.
QString applicationSupportDirectory();
// Tests point the process at a folder of their own.
void setApplicationSupportDirectory(const QString& path);
// Forgets the computed folder so the next call applies the rule again (tests).
void resetApplicationSupportDirectory();

// "~" and "~/x" become the home folder and a path below it; other paths stay as they are.
QString expandTildeInPath(const QString& path);

} // namespace velune
