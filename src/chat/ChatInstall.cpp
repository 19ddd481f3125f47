#include "chat/ChatInstall.h"

#include "chat/ChatServices.h"
#include "chat/ClientChatResources.h"
#include "chat/SessionsChatHub.h"
#include "chat/emotion/EmotionManager.h"
#include "chat/pane/ChatShellPanes.h"

namespace velune {

void installChatServices()
{
    static SessionsChatHub hub;
    ChatServices::setHub(&hub);
    ChatShellPanes::install();
    installEmotionCatalogue();
    ClientChatResources::install();
}

} // namespace velune
