/*
 * Takes the user from the logout button to the login window. question picks one question from what
 * is running, clickLogout shows it and acts on the answer, and logoutNow does the logout without
 * asking anything. Only the first button leads on, and for remote assistance it ends that session
 * instead of logging out.
 */
#include "shell/settings/VLLogoutProcedure.h"

#include "core/Logging.h"
#include "shell/GKAppDelegate.h"
#include "shell/VLLogoutCleanup.h"
#include "shell/VLRunningActivities.h"
#include "shell/settings/SettingsTexts.h"
#include "ui/Alerts.h"
#include "ui/VLWindowControllersManager.h"

namespace velune {

namespace T = SettingsTexts;
using Kind = VLRunningActivities::Kind;

// The order is the priority. With a download and a meeting both running, only the download is
// mentioned, yet logoutNow cancels both.
VLLogoutProcedure::Question VLLogoutProcedure::question()
{
    auto& activities = VLRunningActivities::instance();
    if (activities.isRunning(Kind::Assistance))
        return {T::kAssistanceTitle.arg(activities.peerName(Kind::Assistance)), T::kAssistanceText,
                {T::kClose, T::kCancel}, true};
    const QStringList okCancel{T::kOk, T::kCancel};
    if (activities.isRunning(Kind::FileDownloads))
        return {T::kAlertTitle, T::kLogoutDownloading, okCancel};
    if (activities.isRunning(Kind::FileUploads))
        return {T::kAlertTitle, T::kLogoutUploading, okCancel};
    if (activities.isRunning(Kind::Meeting))
        return {T::kAlertTitle, T::kLogoutMeeting, okCancel};
    if (activities.isRunning(Kind::GroupFiles))
        return {T::kAlertTitle, T::kLogoutGroupFiles, okCancel};
    return {T::kLogoutTitle, T::kLogoutText, okCancel};
}

void VLLogoutProcedure::clickLogout(QWidget* sheetWindow)
{
    const Question asked = question();
    // The question is copied into the callback, so the answer is applied to what the user read,
    // even if the activity has ended meanwhile.
    Alerts::instance().showSheet(asked.title, asked.text, asked.buttons, sheetWindow, [asked](int response) {
        if (response != Alerts::kFirstButton)
            return;
        if (asked.assistance) {
            // The user stays signed in and may choose logout again once the session has ended.
            VLRunningActivities::instance().cancel(Kind::Assistance);
            return;
        }
        logoutNow();
    });
}

void VLLogoutProcedure::logoutNow()
{
    // The order matters: activities stop before their windows close, and the clean-up comes before
    // the login window is shown.
    auto& activities = VLRunningActivities::instance();
    // Nothing of this user may keep running into the next user's session, queued work included.
    // An ask for remote assistance still open ends too, and its peer is told.
    for (Kind kind : {Kind::GroupFiles, Kind::FileDownloads, Kind::FileUploads, Kind::ImageUploads, Kind::Meeting,
                      Kind::Assistance})
        activities.cancel(kind);
    VLWindowControllersManager::instance().removeAllWindows();
    VLLogoutCleanup::instance().logoutCleanAllDataAndRemoveMainView();
    if (GKAppDelegate* delegate = GKAppDelegate::shared()) {
        delegate->showLoginWindowController();
        // The login window must already exist here, as it is the one window spared.
        VLWindowControllersManager::instance().closeEveryWindowBut(delegate->showWindow());
    }
    Log::info(T::kLogLogoutFromSettings);
    activities.cancel(Kind::VideoDownloads);
}

} // namespace velune
