/*
 * Tests the review of stored chats: paging by twenty, row layout, the split of text into pieces,
 * the contact window, and reads from a real store. The paging and layout tests fill counts and
 * pages, call updateSession() on the fixture's pane and then drainMainQueue(), since an answer
 * reaches the pane only through the main queue. What the pane does at once, before its answer, is
 * checked without a drain in between. Two tests share the single window from instance(), so each
 * takes its own contacts source away again when it ends. The last test leaves the fixture's page
 * source aside and holds the store back to look at the loading state.
 */
#include "MsgViewFixture.h"

#include "chat/emotion/EmotionManager.h"
#include "core/cloud/CloudTools.h"
#include "db/MTDatabaseUtil.h"
#include "model/MTGroupEntity.h"
#include "model/ModelTexts.h"
#include "msgview/review/GKMessageReviewWindowController.h"
#include "msgview/review/GKMessagesReviewContentModule.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QTest>
#include <QTextBrowser>

#include "support/CountingAvatars.h"
#include "support/MainThreadWaitGuard.h"
#include "support/StoreHold.h"

using namespace velune;
using namespace velune::test;

namespace {

// The texts of the rows a pane shows, top to bottom.
QStringList shownTexts(const GKMessagesReviewContentViewController& p)
{
    // Rows come in the order of the child lists, which is top to bottom as long as rows are
    // created in that order. isVisibleTo() leaves out hidden rows, yet still counts a row when the
    // pane itself is not on screen.
    QStringList out;
    for (auto* body : p.documentView()->findChildren<QTextBrowser*>("messageText"))
        if (body->isVisibleTo(&p))
            out << body->toPlainText();
    return out;
}

// "第from条" to "第to条", as the fixtures number their messages.
QStringList numbered(int from, int to)
{
    // Both ends are included: numbered(41, 43) gives three texts, and a "to" below "from" gives an
    // empty list.
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QStringLiteral("第%1条").arg(i);
    return out;
}

// Drives one pane from tables in memory. Fill counts and pages before the call that asks for a
// page: an answer is put together when it is asked for, so later changes show only after another
// request.
class MessageReviewTest : public MsgViewTest {
protected:
    void SetUp() override
    {
        MsgViewTest::SetUp();
        // Answers later on the main queue, as the store does.
        pane.pageSource = [this](const QString& id, qint64 page, auto done) {
            // Noted when the pane asks, not when the answer is delivered, so a test can check
            // requests without draining the queue.
            asked << std::make_pair(id, page);
            const quint64 count = counts.value(id);
            // Page 0 asks for the newest page, whose number follows from the count: 41 messages
            // give page 3. A session without messages gives page 0, for which the table holds
            // nothing.
            const qint64 shown = page >= 1 ? page : GKMessagesReviewContentViewController::pageCountFor(count);
            // The answer is captured by value here. Several requests made before a drain therefore
            // each get their own page, in the order they were asked.
            MainQueue::async([done, answer = MTMessagePage{count, shown, pages.value(shown)}] { done(answer); });
        };
        pane.resize(560, 480);
        pane.show();
    }
    // Asks whether the button would show inside the pane, so the result depends on the pane's own
    // hiding of buttons and not on the state of the window.
    bool shown(QPushButton* b) const { return b->isVisibleTo(&pane); }

    GKMessagesReviewContentViewController pane;
    // Message count by session id; an id that was not entered counts as 0.
    QHash<QString, quint64> counts;
    // Messages by page number alone, whatever the session. A page without an entry is answered
    // with an empty list.
    QHash<qint64, QList<MTMessageEntityPtr>> pages;
    // Each request as session id and page number, oldest first.
    QList<std::pair<QString, qint64>> asked;
};

TEST_F(MessageReviewTest, PagesOfTwentyOpenOnTheNewestAndTheButtonsFollowThePage)
{
    struct Case {
        quint64 messages;
        qint64 pages;
    };
    // The count is divided by twenty and rounded up: 20 messages still fit one page, the 21st
    // opens a second, and 41 need three. No messages means no page, not one empty page.
    for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{20, 1}, Case{21, 2}, Case{41, 3}})
        EXPECT_EQ(GKMessagesReviewContentViewController::pageCountFor(c.messages), c.pages) << c.messages;

    // Only the count matters here. No messages are entered, so the answers carry empty lists while
    // the page numbers still run from 1 to 3.
    counts.insert("2001", 41);
    pane.updateSession("2001");
    drainMainQueue();
    EXPECT_EQ(pane.pageCount(), 3);
    EXPECT_EQ(pane.currentPage(), 3);
    EXPECT_EQ(pane.pageCountTextField()->text(), QStringLiteral("页/ 3页"));
    EXPECT_EQ(pane.currentPageTextField()->text(), "3");
    EXPECT_TRUE(shown(pane.lastPageButton()) && shown(pane.moreLastPageButton()));
    EXPECT_FALSE(shown(pane.nextPageButton()) || shown(pane.moreNextPageButton()));
    EXPECT_EQ(asked.last(), std::make_pair(QString("2001"), qint64(0))) << "the newest, with the count";

    // Already on page 3 of 3, so the request to go on must leave the page as it is. The turns that
    // follow are checked without a drain, because the page number moves when a page is asked for.
    pane.nextPage();
    EXPECT_EQ(pane.currentPage(), 3);
    pane.lastPage();
    EXPECT_EQ(pane.currentPage(), 2);
    EXPECT_TRUE(shown(pane.nextPageButton()) && shown(pane.lastPageButton()));
    pane.firstPage();
    EXPECT_EQ(pane.currentPage(), 1);
    EXPECT_FALSE(shown(pane.lastPageButton()) || shown(pane.moreLastPageButton()));
    pane.lastPage();
    EXPECT_EQ(pane.currentPage(), 1);
    pane.lastestPage();
    EXPECT_EQ(pane.currentPage(), 3);
    // Delivers the answers still waiting from the earlier turns. They must not pull the pane back
    // from page 3 to a page it has already left.
    drainMainQueue();
    EXPECT_EQ(pane.currentPage(), 3);
    EXPECT_FALSE(pane.isLoading());

    // The page field keeps to the pages there are; what is not a number changes nothing.
    for (const auto& [typed, page] : {std::pair{"7", 3}, std::pair{"2", 2}, std::pair{"0", 1}, std::pair{"-4", 1},
                                      std::pair{"abc", 1}}) {
        // The entries run in order on one pane, so each starts from the page the one before left:
        // "abc" expects 1 because "-4" ended there. The field is rewritten too, so "7" turns into
        // "3".
        pane.pageFieldEntered(QString::fromLatin1(typed));
        EXPECT_EQ(pane.currentPage(), page) << typed;
        EXPECT_EQ(pane.currentPageTextField()->text(), QString::number(page)) << typed;
    }

    // A session without messages: no pages, no buttons, nothing asked for after its count, an
    // empty pane.
    pane.updateSession("2002");
    drainMainQueue();
    // Drops the request that brought the count. What is in the list after this was asked for by
    // firstPage() or by the page field.
    asked.clear();
    EXPECT_EQ(pane.pageCount(), 0);
    EXPECT_FALSE(shown(pane.nextPageButton()) || shown(pane.lastPageButton()));
    pane.firstPage();
    pane.pageFieldEntered("1");
    EXPECT_EQ(pane.currentPage(), 0);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_TRUE(pane.documentView()->findChildren<QWidget*>().isEmpty());
}

TEST_F(MessageReviewTest, EachMessageIsANameLineItsTextAndOneSeparatorBelowTheLast)
{
    addUser("2001", "张三");
    auto first = text(1, "第一条");
    auto second = text(2, "第二条\n两行");
    pages.insert(1, {first, second});
    counts.insert("2001", 2);
    pane.updateSession("2001");
    drainMainQueue();

    const auto names = pane.documentView()->findChildren<QLabel*>("nameLine");
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(names[0]->geometry(), QRect(17, 10, 300, 20));
    EXPECT_TRUE(names[0]->text().startsWith(QStringLiteral("张三 ")));
    // The expected time is formatted here in local time rather than written out, so the check does
    // not depend on the time zone of the machine.
    EXPECT_TRUE(names[0]->text().endsWith(QDateTime::fromSecsSinceEpoch(1700000001).toString("yyyy-MM-dd HH:mm:ss")));
    const auto bodies = pane.documentView()->findChildren<QWidget*>("messageText");
    ASSERT_EQ(bodies.size(), 2);
    EXPECT_EQ(bodies[0]->geometry().topLeft(), QPoint(15, 40));
    const auto lines = pane.documentView()->findChildren<QWidget*>("separator");
    ASSERT_EQ(lines.size(), 2);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1 before the gap of 10. A
    // body 30 high at y 40 has its bottom at 69, which puts the separator at 80.
    EXPECT_EQ(lines[0]->geometry(), QRect(16, bodies[0]->geometry().bottom() + 1 + 10, 501, 2));
    // The second message starts 10 below the first one's separator block.
    EXPECT_EQ(names[1]->y(), int(40 + bodies[0]->height() + 12 + 10));
    EXPECT_GE(pane.documentView()->height(), int(pane.bottom()) + 20 - 1);
    EXPECT_EQ(pane.dateTextField()->text(), QDateTime::fromSecsSinceEpoch(1700000001).toString("yyyy-MM-dd"));

    // Another page replaces what was drawn.
    pages.insert(2, {text(3, "第三条")});
    // With 21 messages the newest page is 2, the one just entered. Asking for the same session
    // again reads it, and findChildren() would also count hidden leftovers of the two earlier
    // rows.
    counts.insert("2001", 21);
    pane.updateSession("2001");
    drainMainQueue();
    EXPECT_EQ(pane.documentView()->findChildren<QLabel*>("nameLine").size(), 1);
}

// Paging through a long chat: the rows drawn for one page take the next page's messages, so a
// page turn makes no widgets, and a shorter page keeps only the rows it needs.
TEST_F(MessageReviewTest, TurningPagesFillsThePagesRowsAgain)
{
    addUser("2001", "张三");
    const auto page = [](int first, int n) {
        QList<MTMessageEntityPtr> messages;
        for (int i = first; i < first + n; ++i)
            messages << text(quint64(i), QStringLiteral("第%1条").arg(i));
        return messages;
    };
    // The chat opens on its short last page of three rows. Going back to page 2 then makes the
    // pane grow to twenty rows before anything is measured.
    pages.insert(1, page(1, 20));
    pages.insert(2, page(21, 20));
    pages.insert(3, page(41, 3));
    counts.insert("2001", 43);
    pane.updateSession("2001");
    drainMainQueue();
    ASSERT_EQ(shownTexts(pane), numbered(41, 43));
    pane.lastPage();
    drainMainQueue();
    ASSERT_EQ(shownTexts(pane), numbered(21, 40));
    // The frames of the full page 2 are the yardstick. Page 1 also holds twenty short texts, so
    // its rows must land on exactly the same places.
    const QList<QRect> rows = [&] {
        QList<QRect> frames;
        for (auto* w : pane.documentView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            frames << w->geometry();
        return frames;
    }();
    const int height = pane.documentView()->height();

    // Set up only now, when twenty rows exist, so the count covers the page turns below and not
    // the first drawing.
    CountingAvatars made;
    pane.lastPage();
    drainMainQueue();
    EXPECT_EQ(made.widgetsMade, 0) << "the rows of the page before take these messages";
    EXPECT_EQ(shownTexts(pane), numbered(1, 20));
    QList<QRect> frames;
    for (auto* w : pane.documentView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        frames << w->geometry();
    EXPECT_EQ(frames, rows) << "laid out as a page drawn afresh";
    EXPECT_EQ(pane.documentView()->height(), height);

    pane.lastestPage();
    drainMainQueue();
    EXPECT_EQ(made.widgetsMade, 0);
    EXPECT_EQ(shownTexts(pane), numbered(41, 43));
    // findChildren() finds hidden widgets as well, so three name lines mean that the other
    // seventeen rows are gone from the document and not merely out of sight.
    EXPECT_EQ(pane.documentView()->findChildren<QLabel*>("nameLine").size(), 3);
}

TEST_F(MessageReviewTest, TextBecomesRunsPicturesAndEmotions)
{
    using P = ReviewPiece;
    const QString smile = EmotionManager::imageResource(EmotionManager::instance().getFileFrom("[微笑]"));
    // The expected pieces below are built from this emotion's file. Without the file they would
    // prove nothing, so the test stops here.
    ASSERT_FALSE(EmotionManager::instance().getFileFrom("[微笑]").isEmpty());
    const QString missing = GKMessagesReviewContentModule::missingImagePath();
    // An image in a message is its address between two marker texts. The cases below expect the
    // placeholder picture for this address.
    const QString marker = texts::kImageOpen + "http://img.test/none.png" + texts::kImageClose;
    struct Case {
        QString text;
        QList<ReviewPiece> pieces;
    };
    // Text that holds no emotion or image stays in one piece: "早[不存在]好" gives one text piece and
    // not three, and a "[" without its "]" is plain text too. "早[微笑]好" is cut into text, emotion
    // and text, and an empty message gives no pieces at all.
    const Case cases[] = {
        {"", {}},
        {"早[微笑]好", {P{P::Text, "早", {}}, P{P::Emotion, "[微笑]", smile}, P{P::Text, "好", {}}}},
        {"早[不存在]好", {P{P::Text, "早[不存在]好", {}}}},
        {"只有[半个", {P{P::Text, "只有[半个", {}}}},
        {marker, {P{P::Image, {}, missing}}},
        {"看" + marker + "[微笑]", {P{P::Text, "看", {}}, P{P::Image, {}, missing}, P{P::Emotion, "[微笑]", smile}}},
        // A start marker without its end: the rest, marker included, is text with its emotions.
        // (the marker's own "[" opens a token that is no emotion).
        {"a" + texts::kImageOpen + "x[微笑]", {P{P::Text, "a" + texts::kImageOpen + "x[微笑]", {}}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GKMessagesReviewContentModule::getAttributedStringFromShowMessage(c.text), c.pieces) << c.text.toStdString();
    // Markup in a message is shown as text.
    EXPECT_EQ(GKMessagesReviewContentModule::html({P{P::Text, "<b>x</b>", {}}}), "&lt;b&gt;x&lt;/b&gt;");
}

TEST_F(MessageReviewTest, TheWindowFindsAContactByItsExactNameAndOpensItsMessages)
{
    auto zhang = addUser("2001", "张三");
    auto li = addUser("2003", "李四");
    auto group = MTGroupEntity::initWithGroupID("30002", 0, "产品组", "", "", false, {}, 0);
    // The source refers to variables of this test, so it has to be taken away before the test
    // returns; the window outlives them.
    GKMessageReviewWindowController::setContactsSource([&] {
        return QList<ReviewContact>{{zhang, nullptr}, {li, nullptr}, {nullptr, group}};
    });
    auto& window = GKMessageReviewWindowController::instance();
    window.showWindow();
    auto* list = window.contactsViewController();
    ASSERT_EQ(list->contacts().size(), 3);
    EXPECT_EQ(window.splitView()->sizes().first(), GKMessageReviewWindowController::kDividerPosition);
    EXPECT_EQ(list->tableView()->sizeHintForRow(0), GKMessageReviewContactsViewController::kRowHeight);
    // Each row ends on its 1-point line.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Reads the drawn pixels, since the line is part of the row's painting and not a widget. The
    // pixel above must differ in colour, which shows that the line is just one pixel high.
    const QImage rows = list->tableView()->viewport()->grab().toImage();
    const int line = GKMessageReviewContactsViewController::kRowHeight - 1;
    EXPECT_EQ(rows.pixelColor(100, line), QColor(232, 233, 232));
    EXPECT_NE(rows.pixelColor(100, line - 1), QColor(232, 233, 232));

    // Only an exact name finds; an empty field brings everyone back.
    window.p_searchContent("张");
    // "张" is only the start of a contact's name. A search without a match leaves all three
    // contacts in place and does not empty the list.
    EXPECT_EQ(list->contacts().size(), 3);
    window.searchTextField()->setText("产品组");
    QTest::keyClick(window.searchTextField(), Qt::Key_Return);
    ASSERT_EQ(list->contacts().size(), 1);
    EXPECT_TRUE(window.showSearchContent());
    // Clearing the field is enough to end the search; no Return key follows here.
    window.searchTextField()->clear();
    EXPECT_FALSE(window.showSearchContent());
    EXPECT_EQ(list->contacts().size(), 3);

    // A click on the empty area changes nothing; on a group it opens the group's stored messages.
    window.contentVC()->pageSource = [](const QString& id, qint64, auto done) {
        MainQueue::async([done, count = id == "group_30002" ? 25u : 0u] { done(MTMessagePage{count, 2, {}}); });
    };
    // Row -1 stands for a click that hits no row, so no session may be opened by it.
    list->p_clickTableView(-1);
    EXPECT_TRUE(window.contentVC()->sessionID().isEmpty());
    // Row 2 is the group, third in the source. Its 25 messages make two pages, while any other id
    // would be answered with none, so the page count confirms which session was asked for.
    list->p_clickTableView(2);
    drainMainQueue();
    EXPECT_EQ(window.contentVC()->sessionID(), "group_30002");
    EXPECT_EQ(window.contentVC()->pageCount(), 2);

    // The window moves with a drag on its background.
    const QPoint before = window.pos();
    // The window follows the global positions: from (100, 100) to (130, 120) is a move by (30,
    // 20). The move event names no button of its own but reports the left one as held, as Qt does
    // during a drag.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(100, 100), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &press);
    QMouseEvent move(QEvent::MouseMove, QPointF(35, 25), QPointF(130, 120), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &move);
    EXPECT_EQ(window.pos(), before + QPoint(30, 20));
    window.hide();
    GKMessageReviewWindowController::setContactsSource(nullptr);
}

// A long list of recent chats: no widget per row, avatars read only for the rows on show, and
// reading the contacts again (each time the window comes up) keeps the selected contact and
// the place in the list.
TEST_F(MessageReviewTest, ALongContactListDrawsItsRowsAndKeepsTheSelectionWhenReadAgain)
{
    constexpr int n = 2000;
    auto& window = GKMessageReviewWindowController::instance();
    CountingAvatars avatars;
    QList<ReviewContact> contacts;
    for (int i = 0; i < n; ++i) {
        auto u = addUser(QString::number(20000 + i), QStringLiteral("同事%1").arg(i));
        u->setAvatar(QStringLiteral("http://media/%1.png").arg(20000 + i));
        contacts.append({u, nullptr});
    }
    contacts.prepend({nullptr, MTGroupEntity::initWithGroupID("30002", 0, "产品组", "", "", false, {}, 0)});
    // The list is captured by reference, so a contact added to it later reaches the window the
    // next time the contacts are read.
    GKMessageReviewWindowController::setContactsSource([&] { return contacts; });
    // Clears the source on every way out, including an ASSERT that returns early. It is declared
    // after contacts and therefore destroyed first, while the list the source refers to still
    // exists.
    struct Reset {
        ~Reset() { GKMessageReviewWindowController::setContactsSource(nullptr); }
    } reset;
    window.showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* list = window.contactsViewController();
    QListView* view = list->tableView();
    QCoreApplication::processEvents(); // the rows' layout, as before a paint
    view->viewport()->repaint();
    drainMainQueue(); // the cache's answers
    ASSERT_EQ(list->contacts().size(), n + 1);
    // The whole rows that fit, plus two for rows cut off at the top and bottom edge. A viewport
    // ten and a half rows high gives 12.
    const int onShow = view->viewport()->height() / GKMessageReviewContactsViewController::kRowHeight + 2;
    EXPECT_LE(avatars.widgetsMade, 10) << "no widget per contact";
    EXPECT_LE(avatars.cacheReads, onShow) << "avatars of the rows on show only";
    // The next part delivers the first avatar asked for, so there must be at least one.
    ASSERT_GT(avatars.asked.size(), 0);
    EXPECT_LE(avatars.asked.size(), onShow);

    // An avatar that arrives paints its row alone (the list lays nothing out again); nothing is
    // made or read for the others.
    avatars.widgetsMade = 0;
    const int reads = avatars.cacheReads;
    int arrivedRow = -1;
    // Finds the row whose thumbnail address equals the first one asked for. The group in row 0 has
    // no user and is passed over.
    for (int row = 0; row < list->contacts().size() && arrivedRow < 0; ++row)
        if (const auto& u = list->contacts().at(row).user;
            u && UtilTools::imageUrlStrForThumb(u->avatar(), QString(), RemoteImageView::kAvatarThumb,
                                                RemoteImageView::kAvatarThumb) == avatars.asked.at(0).first)
            arrivedRow = row;
    ASSERT_GE(arrivedRow, 0);
    // Starts recording after the earlier repaints and before the avatar arrives, so the region
    // holds only what the arrival paints.
    PaintedRegion paints(view->viewport());
    avatars.arrive(0, QImage(50, 50, QImage::Format_RGB32));
    drainMainQueue();
    // The row's rectangle is cut to the viewport because the row may be partly out of sight. A
    // larger region would mean that other rows were painted again too.
    EXPECT_EQ(paints.region, QRegion(view->visualRect(view->model()->index(arrivedRow, 0))) & view->viewport()->rect());
    view->viewport()->repaint();
    EXPECT_EQ(avatars.widgetsMade, 0);
    EXPECT_LE(avatars.cacheReads, reads + onShow);

    // The user scrolls far down and picks a contact.
    const QModelIndex picked = view->model()->index(1500, 0);
    view->scrollTo(picked, QAbstractItemView::PositionAtCenter);
    view->selectionModel()->setCurrentIndex(picked, QItemSelectionModel::ClearAndSelect);
    const int place = view->verticalScrollBar()->value();
    // A list still at the top could not show that the place is kept.
    ASSERT_GT(place, 0);
    // The session id identifies the contact when the list is read again; its row number may
    // change.
    const QString session = list->selectedContact()->sessionId();

    const auto expectKept = [&](const char* when, int row) {
        SCOPED_TRACE(when);
        const auto selected = list->selectedContact();
        ASSERT_TRUE(selected);
        EXPECT_EQ(selected->sessionId(), session);
        EXPECT_EQ(view->selectionModel()->selectedRows().value(0).row(), row);
        // The scroll position is the same in both calls. When a contact is added on top, the
        // selected row thus sits one row lower on screen, still in sight because it was centred
        // before.
        EXPECT_EQ(view->verticalScrollBar()->value(), place);
    };
    avatars.widgetsMade = 0;
    // Hiding and showing the window is what makes it read the contacts again.
    window.hide();
    window.showWindow();
    drainMainQueue();
    expectKept("the same contacts read again", 1500);
    // A new chat on top: the selected contact moves down a row and stays selected, in sight.
    contacts.prepend({addUser("19999", QStringLiteral("新同事")), nullptr});
    window.hide();
    window.showWindow();
    drainMainQueue();
    expectKept("a contact added on top", 1501);
    EXPECT_LE(avatars.widgetsMade, 10);

    window.hide();
}

// A long chat's pages are read on the store's queue: the pane says it is loading meanwhile, and
// pages asked for in a row end on the last one asked, in time order.
TEST_F(MessageReviewTest, PagesOfALongChatAreReadWithoutWaitingAndTheLastAskedIsShown)
{
    OwnStore own(QStringLiteral("100077"), QStringLiteral("20077"));
    MTDatabaseUtil& store = MTDatabaseUtil::instance();
    ASSERT_TRUE(store.deleteMessagesForSession("2001")) << "a store of its own, empty";
    QList<MTMessageEntityPtr> stored;
    for (quint64 i = 1; i <= 45; ++i)
        stored << text(100 + i, QStringLiteral("第%1条").arg(i));
    // By time this message comes first of the 46, although its id is the highest. Page 1 is then
    // this one with 1 to 19, page 2 holds 20 to 39 and page 3 holds 40 to 45.
    auto earliest = text(900, QStringLiteral("最早")); // the highest id, the earliest time
    earliest->setMessageTime(1600000000);
    stored << earliest;
    ASSERT_TRUE(store.insertMessages(stored));

    // Keeps the page source it was built with, unlike the fixture's pane, so its pages come from
    // the store.
    GKMessagesReviewContentViewController live;
    live.resize(560, 480);
    live.show();
    MainThreadWaitFails guard;
    // No page is answered until release(), so the checks in between meet the loading state however
    // fast the store is.
    auto hold = holdStore();
    live.updateSession("2001");
    EXPECT_TRUE(live.isLoading());
    EXPECT_TRUE(live.loadingTextField()->isVisible());
    EXPECT_EQ(live.pageCount(), 0) << "no pages before the count";
    // Saves a picture of the loading state only when the variable names a folder; an ordinary run
    // skips the wait for the window.
    if (const QString out = qEnvironmentVariable("VELUNE_SCREENSHOT_DIR"); !out.isEmpty()) {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&live));
        live.grab().save(out + QStringLiteral("/message-manager-loading.png"));
    }
    // Without a count there are no pages to turn, so neither call may change where the session
    // opens: on the newest page, 3.
    live.nextPage();
    live.firstPage();
    hold->release();
    ASSERT_TRUE(waitUntil([&] { return !live.isLoading(); }));
    EXPECT_FALSE(hold->outwaited->load());
    EXPECT_FALSE(live.loadingTextField()->isVisible());
    EXPECT_EQ(live.pageCount(), 3);
    EXPECT_EQ(live.currentPage(), 3);
    EXPECT_EQ(shownTexts(live), numbered(40, 45));

    hold = holdStore();
    // Two turns from page 3 while nothing is answered: the second counts from page 2, already
    // asked for, and so ends on 1.
    live.lastPage();
    live.lastPage();
    EXPECT_EQ(live.currentPage(), 1) << "paging goes on from the page asked for";
    EXPECT_TRUE(shownTexts(live).isEmpty());
    hold->release();
    ASSERT_TRUE(waitUntil([&] { return !live.isLoading(); }));
    EXPECT_EQ(live.currentPage(), 1);
    EXPECT_EQ(shownTexts(live), QStringList{QStringLiteral("最早")} + numbered(1, 19));
    // Runs whatever is still queued, so that a late answer for page 2 has had its turn before the
    // rows are counted.
    drainMainQueue();
    EXPECT_EQ(shownTexts(live).size(), 20) << "the earlier answer is not drawn over it";
}

} // namespace
