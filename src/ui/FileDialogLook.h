#pragma once

class QFileDialog;

namespace velune {

// The client speaks Chinese whatever the machine's locale; the file dialog's list does too:
// its dates read "2026/12/28 06:08" instead of the locale's month names, and the size column is
// headed "大小". For the dialogs the client draws itself (not a desktop's native one).
void localiseFileDialog(QFileDialog* dialog);

} // namespace velune
