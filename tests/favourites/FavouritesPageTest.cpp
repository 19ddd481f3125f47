#include "core/AppFolder.h"
#include "favourites/FavouritesTexts.h"
#include "favourites/VLCollectionViewController.h"
#include "model/ModelFakes.h"
#include "msgview/VLChatWKWebView.h"
#include "support/TestUtil.h"
#include "support/WebPages.h"

#include <QDir>
#include <QLabel>
#include <QProgressBar>

namespace velune::test {
namespace {

const bool kPrepared = prepareWebEngine();

class FavouritesPageTest : public ModelTest {};

// A page set that cannot be loaded ends the loading with a message that says how to go on,
// and the refresh button then loads the page again.
TEST_F(FavouritesPageTest, APageThatFailsToLoadSaysSoAndTheRefreshLoadsItAgain)
{
    // Pages load only from the client's own folder.
    const QString pages = applicationSupportDirectory() + "/favourites-pages";
    QDir(pages).removeRecursively();
    chat.pagePath = pages; // no page there yet
    VLCollectionViewController page;
    page.resize(600, 500);
    page.show();
    page.beginRefresh();

    auto* message = page.findChild<QLabel*>("noDataImg");
    auto* loading = page.findChild<QProgressBar*>("progressIndicator");
    auto* web = page.findChild<VLChatWKWebView*>("collectWebView");
    ASSERT_TRUE(message && loading && web);
    ASSERT_TRUE(waitUntil([&] { return message->isVisible(); }, 60000));
    EXPECT_EQ(message->text(), favouritestexts::kPageFailed);
    EXPECT_FALSE(loading->isVisible());

    copyTree(QStringLiteral(FAVOURITES_PAGE_SET_DIR), pages);
    bool loaded = false;
    QObject::connect(web, &VLChatWKWebView::pageReady, &page, [&](bool ok) { loaded = ok; });
    page.clickToRefresh();
    EXPECT_FALSE(message->isVisible());
    EXPECT_TRUE(loading->isVisible());
    ASSERT_TRUE(waitUntil([&] { return loaded; }, 60000));
    EXPECT_NE(message->text(), favouritestexts::kPageFailed);
}

} // namespace
} // namespace velune::test
