#pragma once

#include "model/ModelServices.h"
#include "model/SmallRecords.h"

#include <functional>

namespace velune {

// What the chat-file queues use of the modules around them, so tests can stand in for the
// store, the send manager, the chat panes and the desktop. Defaults are the running client's.
struct FileServicesSeams {
    // Reads, changes and writes a record without waiting for the store, as
    // MTDatabaseUtil::changeFileInfoInBackground: change may run on another thread, done runs
    // on the main queue; changes reach the record in the order they were asked.
    std::function<void(const QString& fileId, std::function<VLFileEntityPtr(VLFileEntityPtr)> change,
                       std::function<void(VLFileEntityPtr)> done)>
        changeRecord;
    std::function<MTSessionEntityPtr(const QString& sessionId)> session;
    // Sends a prepared message entity; exactly one of the two follows.
    std::function<void(const MTMessageEntityPtr& message, const MTSessionEntityPtr& session,
                       std::function<void(const MTMessageEntityPtr&)> success,
                       std::function<void(const MTMessageEntityPtr&)> failure)>
        sendMessage;
    // After an acknowledged send: last message, stored row, session summary.
    std::function<void(const MTMessageEntityPtr& message)> recordSent;
    // The in-flight list of the message's chat pane.
    std::function<void(const MTMessageEntityPtr& message)> addTaskingMsg;
    std::function<void(const MTMessageEntityPtr& message)> removeTaskingMsg;
    // Tells the message's chat that its file could not be prepared (text for the user).
    std::function<void(const MTMessageEntityPtr& message, const QString& text)> copyFailed;
    // Selects a file in the file manager.
    std::function<void(const QString& path)> revealFile;

    static FileServicesSeams& instance();
    // Back to the running client's defaults.
    static void reset();
};

} // namespace velune
