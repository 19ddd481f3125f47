/*
 * Puts the sessions hub behind the chat services, installs the panes, emotion catalogue, page
 * resources and image sources, and registers the logout steps that drop per-login emotion state.
 */
#include "chat/ChatInstall.h"

#include "chat/ChatServices.h"
#include "chat/ClientChatResources.h"
#include "chat/SessionsChatHub.h"
#include "chat/emotion/EmotionManager.h"
#include "chat/emotion/EmotionPopoverViewMangager.h"
#include "chat/emotion/GKCustomEmotionsModule.h"
#include "chat/image/ChatImageSources.h"
#include "chat/pane/ChatShellPanes.h"
#include "shell/VLLogoutCleanup.h"

namespace velune {

void installChatServices()
{
    // Static because ChatServices keeps only the pointer, so the hub must outlive this call.
    static SessionsChatHub hub;
    ChatServices::setHub(&hub);
    ChatShellPanes::install();
    installEmotionCatalogue();
    ClientChatResources::install();
    ChatImageSources::install();
    // The picker and the collected set belong to one login.
    auto& logout = VLLogoutCleanup::instance();
    logout.setStep(VLLogoutCleanup::Step::EmotionPicker, [] { EmotionPopoverViewMangager::attempDealloc(); });
    logout.setStep(VLLogoutCleanup::Step::CustomEmotions, [] { GKCustomEmotionsModule::removeEmotions(); });
}

} // namespace velune
