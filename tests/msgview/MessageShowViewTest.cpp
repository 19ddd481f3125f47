/*
 * Checks a scrolling list of message bubbles: where bubbles are placed, how older batches go on
 * top, when the list scrolls, the menu on sender names, and how a grown message moves the rest.
 * The tests call the view directly and read the results from the geometry of its widgets, while
 * Owner records what the view passes on. Most expected numbers follow from one rule: a bubble is
 * its message plus 8 on each side, with 20 left free below it.
 */
#include "msgview/nativelist/MessageShowView.h"

#include <QApplication>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace velune;

namespace {

// Records the calls in order and does not answer them. A refresh stays open until the test itself
// calls loadMessageFinishForCount().
struct Owner : MessageShowViewLoadDelegate {
    int refreshes = 0;
    QList<std::pair<QString, int>> picks;
    void touchToRefresh() override { ++refreshes; }
    void messageShowViewSelectTheUserID(MessageShowView*, const QString& id, int operation) override
    {
        picks.append({id, operation});
    }
};

class MessageShowViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        view.avatarOf = [](const QString&) { return QString(); };
        view.loadDelegate = &owner;
        // A fixed size matters because right-hand bubbles are placed from the viewport's width and
        // the scroll test relies on the list overflowing.
        view.resize(400, 300);
        view.show();
        QApplication::processEvents();
    }
    // Stands in for a rendered message, of which only the size counts here. It is made without a
    // parent and then handed to the view.
    static QWidget* message(int w, int h)
    {
        auto* m = new QWidget;
        m->resize(w, h);
        return m;
    }

    MessageShowView view;
    Owner owner;
};

TEST_F(MessageShowViewTest, TheFirstBubbleOfAFreshListStartsAtFiftyAndOlderBatchesAtThirty)
{
    QWidget* first = message(100, 40);
    view.addMessageViewOnTail(first, true, QString(), QString(), false, "2001");
    QWidget* bubble = MessageShowView::bubbleOf(first);
    ASSERT_TRUE(bubble);
    // 100 x 40 with 8 on each side becomes 116 x 56. Starting at 50, with 20 below, it brings the
    // end of the content to 126.
    EXPECT_EQ(bubble->geometry(), QRect(35, 50, 116, 56));
    EXPECT_EQ(first->geometry(), QRect(8, 8, 100, 40));
    EXPECT_DOUBLE_EQ(view.bottom(), 50 + 56 + 20);

    // Own messages sit at the right edge; a time line comes first.
    QWidget* own = message(60, 20);
    view.addMessageViewOnTail(own, false, QString(), "10:02", false, "7");
    // The 76 x 36 bubble keeps 15 from the right edge, and its time line takes 15 above it: y is
    // 126 + 15 = 141.
    EXPECT_EQ(MessageShowView::bubbleOf(own)->geometry(), QRect(view.viewport()->width() - 76 - 15, 126 + 15, 76, 36));

    // An older batch goes on top from 30 and pushes the rest down by its height.
    QWidget* older = message(80, 20);
    view.addMessageViewOnHead({older}, {true}, {QString()}, {QString()}, {"2001"});
    EXPECT_FALSE(view.documentBeginAddGap());
    EXPECT_EQ(MessageShowView::bubbleOf(older)->y(), 30);
    // The older bubble's height, 20 + 16, plus the gap below it. Everything already in the list
    // moves down by these 56, so the first bubble goes from 50 to 106.
    const int block = 36 + 20;
    EXPECT_EQ(bubble->y(), 50 + block);
    EXPECT_EQ(view.loadHistoryButton()->y(), 0);
    EXPECT_DOUBLE_EQ(view.bottom(), 50 + 56 + 20 + 15 + 36 + 20 + block);

    // A later message of an emptied list would start at 30 now.
    MessageShowView fresh;
    fresh.avatarOf = view.avatarOf;
    QWidget* m = message(10, 10);
    // Even an empty batch on top ends the fresh state, so the next message starts at 30 and not at
    // 50.
    fresh.addMessageViewOnHead({}, {}, {}, {}, {});
    fresh.addMessageViewOnTail(m, true, QString(), QString(), false, "1");
    EXPECT_EQ(MessageShowView::bubbleOf(m)->y(), 30);
}

TEST_F(MessageShowViewTest, OlderMessagesAreAskedForOnceAndAnEmptyAnswerEndsTheButton)
{
    view.clickTheLoadHistoryButton();
    EXPECT_EQ(owner.refreshes, 1);
    // The button stays off while a request is open, so a second click cannot ask again. An answer
    // with messages turns it on; an answer of 0 leaves it off with the closing text.
    EXPECT_FALSE(view.loadHistoryButton()->isEnabled());
    view.loadMessageFinishForCount(5);
    EXPECT_TRUE(view.loadHistoryButton()->isEnabled());
    view.clickTheLoadHistoryButton();
    view.loadMessageFinishForCount(0);
    EXPECT_FALSE(view.loadHistoryButton()->isEnabled());
    EXPECT_EQ(view.loadHistoryButton()->text(), MessageShowView::kNoMore);
    EXPECT_EQ(owner.refreshes, 2);
}

TEST_F(MessageShowViewTest, AMessageScrollsTheListOnlyNearItsEndUnlessForced)
{
    for (int i = 0; i < 10; ++i)
        view.addMessageViewOnTail(message(100, 60), true, QString(), QString(), false, "2001");
    // Ten bubbles of 76 plus 20 each, below a start of 50, come to 1010, far more than the view's
    // height of 300.
    const int end = view.verticalScrollBar()->value();
    EXPECT_GT(end, 0);
    EXPECT_TRUE(view.isScrollBottom());

    // 100 above the end no longer counts as near it, so the next message leaves the position
    // alone. Only the one after it, with the force flag set, scrolls down.
    view.verticalScrollBar()->setValue(end - 100);
    view.addMessageViewOnTail(message(100, 60), true, QString(), QString(), false, "2001");
    EXPECT_EQ(view.verticalScrollBar()->value(), end - 100);
    view.addMessageViewOnTail(message(100, 60), false, QString(), QString(), true, "7");
    EXPECT_TRUE(view.isScrollBottom());
}

TEST_F(MessageShowViewTest, NameButtonsTitleUnknownSendersByIdAndTheirMenuGoesToTheOwner)
{
    view.addMessageViewOnTail(message(50, 20), true, MessageShowView::kUnknownName + "x", QString(), false, "2005");
    view.addMessageViewOnTail(message(50, 20), true, QStringLiteral("张三"), QString(), false, "2001");
    const auto buttons = view.documentView()->findChildren<QPushButton*>("nameButton");
    ASSERT_EQ(buttons.size(), 2);
    // A name that begins with the unknown-name text is replaced by the sender's id, even when more
    // text follows it.
    EXPECT_EQ(buttons[0]->text(), "2005");
    EXPECT_EQ(buttons[1]->text(), QStringLiteral("张三"));
    EXPECT_EQ(buttons[1]->x(), 35);

    view.clickTheNameButton(buttons[1]);
    EXPECT_EQ(view.operationUserID(), "2001");
    QMenu* menu = view.userOperationMenu();
    ASSERT_EQ(menu->actions().size(), 2);
    EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("查看资料"));
    // The second entry reports operation 1, its index in the menu, together with the user whose
    // name was clicked.
    menu->actions()[1]->trigger();
    menu->close();
    EXPECT_EQ(owner.picks, (QList<std::pair<QString, int>>{{"2001", 1}}));

    view.setType(1);
    EXPECT_DOUBLE_EQ(view.bubbleLeftGap(), 15);
    view.setType(2);
    EXPECT_DOUBLE_EQ(view.bubbleLeftGap(), 15);
}

TEST_F(MessageShowViewTest, AGrownMessageMovesEverythingBelowIt)
{
    QWidget* first = message(100, 40);
    QWidget* second = message(100, 40);
    view.addMessageViewOnTail(first, true, QString(), QString(), false, "2001");
    view.addMessageViewOnTail(second, false, QString(), QString(), false, "7");
    const int secondY = MessageShowView::bubbleOf(second)->y();
    const double bottom = view.bottom();
    // The bubble grows from 56 to 116 in height, so the message below and the end of the content
    // both move by 60.
    view.messageViewDidResize(first, QSize(140, 100));
    EXPECT_EQ(MessageShowView::bubbleOf(first)->geometry(), QRect(35, 50, 156, 116));
    EXPECT_EQ(MessageShowView::bubbleOf(second)->y(), secondY + 60);
    EXPECT_DOUBLE_EQ(view.bottom(), bottom + 60);
    // A right bubble keeps to the right edge as it grows.
    view.messageViewDidResize(second, QSize(120, 40));
    EXPECT_EQ(MessageShowView::bubbleOf(second)->x(), view.viewport()->width() - 15 - 136);
}

} // namespace
