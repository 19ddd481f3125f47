// The search fields in the main window.
#include "search/SearchInstall.h"
#include "search/SearchPopover.h"
#include "shell/GKAppDelegate.h"
#include "shell/main/GKMainWindowController.h"
#include "support/TestUtil.h"
#include "ui/GKSearchBaseView.h"

#include <gtest/gtest.h>

#include <QVBoxLayout>

using namespace velune;

TEST(SearchInstallTest, TheTurnThatMakesTheMainWindowBuildsNoSearchFieldTheyFollowInLaterTurns)
{
    GKAppDelegate delegate;
    installSearch(delegate);
    ASSERT_TRUE(delegate.mainWindow());
    GKMainWindowController& main = GKMainWindowController::instance();
    // The contacts tab's column, as the contacts install lays it out.
    if (!main.contactSplitLeft()->layout())
        new QVBoxLayout(main.contactSplitLeft());
    EXPECT_TRUE(main.findChildren<GKSearchBaseView*>().isEmpty());
    EXPECT_FALSE(recentSearch());
    EXPECT_FALSE(contactsSearch());

    test::drainMainQueue();
    ASSERT_TRUE(recentSearch());
    ASSERT_TRUE(contactsSearch());
    EXPECT_TRUE(main.isAncestorOf(recentSearch()));
    EXPECT_TRUE(main.isAncestorOf(contactsSearch()));
    EXPECT_EQ(main.findChildren<GKSearchBaseView*>().size(), 2);
    delete &main;
    test::runDeferredDeletes();
}
