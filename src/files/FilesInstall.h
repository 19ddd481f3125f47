#pragma once

#include <QString>

namespace velune::files {

// Chooses the media back end. Before any thread starts: a variable added to the environment
// moves it under another thread's getenv.
void prepareProcess();

// Puts the chat-file services into the running client: the chat pane's file road and file
// button, the message views' file and video actions, and the transfers that quitting and
// logging out ask about.
void installFiles();

// Cancels every chat-file upload, file download and video download (logout, forced logout,
// cache cleaning). Cancelled downloads leave no file behind; their completions follow.
void cancelAllTransfers();
bool hasRunningTransfers();
// Cancels the uploads and downloads of one session (it was closed or its group left).
void cancelTransfersOfSession(const QString& sessionId);

// The chat pane's road for one file: a copy in the chat's upload folder, a file message
// drawn in the pane and queued for upload. False when the file could not be taken.
// sourceDone, when given, runs on the main thread once the copy from path has ended.
bool sendFileIntoSession(const QString& path, const QString& sessionId,
                         std::function<void(bool copied)> sourceDone = {});

} // namespace velune::files
