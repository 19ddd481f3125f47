#pragma once

#include "msgview/VLChatWKWebView.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

// For tests that load the client's real pages into a web view.
namespace velune::test {

// The engine wants shared GL contexts before the application object exists: call it from a
// namespace-scope initialiser.
inline bool prepareWebEngine()
{
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    VLChatWKWebView::prepareProcess();
    return true;
}

// Copies a folder's files, replacing what is there (a page set into the client's folder, from
// where the pages may load).
inline void copyTree(const QString& from, const QString& to)
{
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString target = to + file.mid(from.size());
        QDir().mkpath(QFileInfo(target).path());
        QFile::remove(target);
        QFile::copy(file, target);
    }
}

} // namespace velune::test
