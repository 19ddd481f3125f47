#pragma once

#include <QString>

#include <functional>
#include <map>

namespace velune {

// The long-running work of other subsystems that quitting and logging out must ask about and
// end: each subsystem registers what it runs under its kind. Main thread only.
class VLRunningActivities {
public:
    // Asked about on quit in this order.
    enum class Kind {
        FileDownloads,   // chat-file downloads
        FileUploads,     // chat-file uploads
        Meeting,         // a running meeting
        GroupFiles,      // group-file tasks
        VideoDownloads,  // cancelled on every quit and logout, never asked about
        ImageUploads,    // the chat's picture uploads: cancelled on every quit and logout, never asked about
        Assistance,      // a remote-assistance session in progress: logout refuses while it runs;
                         // its cancel ends any session or ask, either side, and tells the peer
    };

    struct Activity {
        std::function<bool()> isRunning;
        std::function<void()> cancel;
        // Who the activity is with, where a question names them (the assistance peer).
        std::function<QString()> peerName = {};
    };

    static VLRunningActivities& instance();

    // Replaces what is registered under the kind; an empty activity removes it.
    void registerActivity(Kind kind, Activity activity);
    void unregisterActivity(Kind kind) { m_activities.erase(kind); }
    bool isRunning(Kind kind) const;
    // Cancels the kind's work when something is registered; harmless otherwise.
    void cancel(Kind kind);
    void clear() { m_activities.clear(); }

    // The kind the quit confirmation names: the first running in the asking order.
    static constexpr Kind kAskedKinds[] = {Kind::FileDownloads, Kind::FileUploads, Kind::Meeting, Kind::GroupFiles};
    bool firstRunning(Kind* kind) const;
    QString peerName(Kind kind) const;

private:
    std::map<Kind, Activity> m_activities;
};

} // namespace velune
