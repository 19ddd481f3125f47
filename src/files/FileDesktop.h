#pragma once

#include <QString>
#include <QUrl>

#include <functional>

namespace velune {

// Showing files on the desktop: selecting one in the file manager (its FileManager1 D-Bus
// call, else the folder through the default handler), opening one with the default handler,
// and the in-application previews of pictures, PDF and text files.
class FileDesktop {
public:
    static void revealFile(const QString& path);
    // The default handler for documents and media; any other file is revealed instead, so that
    // nothing received is ever handed to a handler that would run it.
    static void openFile(const QString& path);
    static bool opensWithDefaultHandler(const QString& path);
    // A local path or an http(s) address: in-application for pictures, PDF and text, else as
    // openFile does.
    static void previewFile(const QString& pathOrUrl);

    enum class PreviewKind { Image, Pdf, Text, None };
    static PreviewKind previewKindOf(const QString& path);

    // Where addresses for the default handler go (tests record them); empty restores the desktop.
    static void setUrlOpener(std::function<void(const QUrl&)> opener);
    // Whether the file manager's D-Bus call is tried (off in tests without a session bus).
    static void setUseFileManagerBus(bool use);
};

} // namespace velune
