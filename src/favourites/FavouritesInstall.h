#pragma once

namespace velune {

class GKAppDelegate;
class VLCollectionViewController;

// The favourites: the left bar's item and its page in the main window, saving and deleting
// favourites from the message pages, their paging, and chat records opened in their window.
void installFavourites(GKAppDelegate& delegate);
// The page shown in the main window, once the favourites pane was opened.
VLCollectionViewController* currentFavouritesPage();

} // namespace velune
