// The test client's remote control, shared by the command files of each scenario family. A
// family adds its commands in its own E2E*Commands.cpp with a static registration:
//     const bool registered = velune::e2e::addCommand("contacts", [](const QJsonObject& r) { ... });
// Every command answers its request exactly once, through answer() or fail().
#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>

class QWebEngineView;

namespace velune {
class GKAppDelegate;
class GKChattingViewController;
class GKMainWindowController;
} // namespace velune

namespace velune::e2e {

using Command = std::function<void(const QJsonObject& request)>;

// Starts the stack the client prints on its standard error when it crashes.
inline constexpr char kCrashMarker[] = "E2E-CRASH signal";

// Registers a command under its "cmd" name; returns true so it can initialise a static.
bool addCommand(const QString& name, Command command);

void answer(const QJsonObject& request, QJsonObject reply);
void fail(const QJsonObject& request, const QString& error);

GKAppDelegate& delegate();
GKMainWindowController* mainWindow();
GKChattingViewController* pane();
QWebEngineView* page();

// The file's SHA-256 in hex; empty when it cannot be read.
QString fileSha256(const QString& path);

} // namespace velune::e2e
