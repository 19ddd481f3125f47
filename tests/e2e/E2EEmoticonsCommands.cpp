// Remote-control commands of the custom-emoticon family: the collected emoticons the client
// keeps, and the emotion picker of the open chat with its collected page.

#include "E2ERemote.h"

#include "chat/emotion/EmotionPopoverViewMangager.h"
#include "chat/emotion/GKCustomEmotionsModule.h"
#include "chat/pane/GKChattingViewController.h"

#include <QFrame>
#include <QJsonArray>
#include <QListWidget>
#include <QPixmap>
#include <QPushButton>

using namespace velune;
using namespace velune::e2e;

namespace {

const bool registered = [] {
    // The collected emoticons in memory, newest first.
    addCommand(QStringLiteral("emoticons"), [](const QJsonObject& r) {
        QJsonArray paths;
        for (const auto& e : GKCustomEmotionsModule::shareInstance().getAllEmotions())
            paths.append(e.url);
        answer(r, {{"paths", paths}});
    });
    // Opens the picker from the chat's emotion button as the user does and shows its collected page.
    addCommand(QStringLiteral("emoticons.picker"), [](const QJsonObject& r) {
        GKChattingViewController* p = pane();
        QPushButton* button = p ? p->toolbarButton(QStringLiteral("emotionButton")) : nullptr;
        if (!button)
            return fail(r, QStringLiteral("no emotion button"));
        auto& manager = EmotionPopoverViewMangager::instance();
        if (!manager.isShown())
            button->click();
        EmotionViewController* picker = manager.emotionViewController();
        if (!picker || !manager.isShown())
            return fail(r, QStringLiteral("no picker"));
        picker->collectionClick();
        EmotionCollectionController* page = picker->collectedPage();
        QJsonArray keys;
        if (page)
            for (const QVariantMap& item : page->datas())
                keys.append(item.value(QStringLiteral("urlKey")).toString());
        answer(r, {{"selected", picker->selectedIndex()},
                   {"urlKeys", keys},
                   {"cells", page ? page->emotionCollection()->count() : 0}});
    });
    addCommand(QStringLiteral("emoticons.grab"), [](const QJsonObject& r) {
        QFrame* popover = EmotionPopoverViewMangager::exists() ? EmotionPopoverViewMangager::instance().popover() : nullptr;
        if (!popover || !popover->isVisible())
            return fail(r, QStringLiteral("no picker shown"));
        if (!popover->grab().save(r.value(QStringLiteral("path")).toString(), "PNG"))
            return fail(r, QStringLiteral("grab failed"));
        answer(r, {});
    });
    return true;
}();

} // namespace
