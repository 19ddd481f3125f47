#pragma once

#include <QString>

namespace velune {

// Where the open dialogs start: the folder the user last chose from, else the Pictures folder
// for pictures and the Documents folder for other files, else the home folder; never the
// program's working folder. The last folder is kept in the user defaults.
class FileDialogFolders {
public:
    static QString openFolder(bool pictures);
    // Remembers the folder of the chosen file (or the folder itself).
    static void remember(const QString& chosenPath);
};

} // namespace velune
