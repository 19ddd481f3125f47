#pragma once

#include <QString>

namespace velune {

// The application folder: $XDG_DATA_HOME/Velune, or VELUNE_APP_DIR when set (tests, several
// clients side by side). Computed once; created by the caller that needs it.
QString applicationSupportDirectory();
// Tests point the process at a folder of their own.
void setApplicationSupportDirectory(const QString& path);

} // namespace velune
