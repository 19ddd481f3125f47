/*
 * Connects the favourites page to the main window and to the actions sent by message pages.
 * installFavourites runs its wiring once; from then on each main window built through the
 * delegate's factory gets the showFavourites hook, which creates or reuses the page and refreshes
 * it. The page pointer is shared between that hook and currentFavouritesPage.
 */
#include "favourites/FavouritesInstall.h"

#include "favourites/VLCollectionViewController.h"
#include "msgview/ChatWebHost.h"
#include "msgview/PageArgs.h"
#include "msgview/VLChatWebController.h"
#include "shell/GKAppDelegate.h"
#include "shell/main/GKLeftBarViewController.h"
#include "shell/main/GKMainWindowController.h"
#include "web/UserData.h"

#include <QPointer>
#include <QVBoxLayout>

namespace velune {

namespace {

// Returned by reference so that showFavourites can put a new page in. The pane owns the page, and
// QPointer turns null when the pane deletes it.
QPointer<VLCollectionViewController>& favouritesPage()
{
    // Deleting the page clears the QPointer, which leads straight into the creation branch below.
    static QPointer<VLCollectionViewController> page;
    return page;
}

// The page belongs to one signed-in user and one main window.
void showFavourites(QWidget* pane)
{
    static QString owner;
    QPointer<VLCollectionViewController>& page = favouritesPage();
    const QString user = UserData::instance().cUserId;
    if (page && (page->parentWidget() != pane || owner != user))
        delete page.data();
    if (!page) {
        page = new VLCollectionViewController(pane);
        owner = user;
        auto* layout = qobject_cast<QVBoxLayout*>(pane->layout());
        if (!layout) {
            layout = new QVBoxLayout(pane);
            layout->setContentsMargins(0, 0, 0, 0);
        }
        layout->addWidget(page);
    }
    // A layout places its widgets only when it is activated, so the page gets its full size here
    // before it is shown.
    page->setGeometry(pane->rect());
    page->show();
    page->beginRefresh();
}

} // namespace

// Null before the pane is first opened, and again after the page has been destroyed with its pane.
VLCollectionViewController* currentFavouritesPage() { return favouritesPage().data(); }

void installFavourites(GKAppDelegate& delegate)
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    GKLeftBarViewController::setCollectItemShown(true);
    // The earlier factory is copied before it is replaced. Asking the delegate for it inside the
    // lambda would return the lambda itself and recurse without end.
    auto makeWindow = delegate.mainWindowFactory();
    delegate.setMainWindowFactory([makeWindow] {
        auto host = makeWindow();
        GKMainWindowController::instance().hooks().showFavourites = showFavourites;
        return host;
    });
    MsgViewServices::setPageActionHandler(QStringLiteral("clickToCollectMsg"), [](VLChatWebController& view, const QVariant& data) {
        view.x_clickToCollectMsg(msgview::pageText(data));
    });
    MsgViewServices::setPageActionHandler(QStringLiteral("clickToDeleteCollectMsg"),
                                          [](VLChatWebController& view, const QVariant& data) {
                                              view.x_clickToDeleteCollectMsg(msgview::pageText(data));
                                          });
    // No completion is passed here, unlike the first-page load in VLCollectionViewController,
    // which needs the messages back.
    MsgViewServices::setPageActionHandler(QStringLiteral("loadMoreCollectMessagePullUp"),
                                          [](VLChatWebController& view, const QVariant&) {
                                              view.x_loadMoreCollectMessagePullUpCompletion();
                                          });
    MsgViewServices::setPageActionHandler(QStringLiteral("clickLookMsgRecord"), [](VLChatWebController& view, const QVariant& data) {
        view.x_clickLookMsgRecord(data);
    });
}

} // namespace velune
