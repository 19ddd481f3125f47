// The group files window against the development back end: pages of the list follow one another
// while the rows shown leave room, since without a scroll bar no scrolling could ask for them.

#include "core/GKClientState.h"
#include "core/NotificationCenter.h"
#include "core/util/FileCopy.h"
#include "groupfiles/GroupFileTexts.h"
#include "groupfiles/VLGroupFileCellView.h"
#include "groupfiles/VLGroupFileVC.h"
#include "model/MTGroupEntity.h"
#include "support/TestUtil.h"
#include "web/WebFixture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QListWidget>
#include <QProgressBar>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

namespace velune::test {
namespace {

class GroupFileListTest : public WebClientTest {
protected:
    void SetUp() override
    {
        WebClientTest::SetUp();
        if (HasFatalFailure())
            return;
        GKClientState::shareInstance().setUserID(QStringLiteral("1001"));
        record(WebHost::Business, QStringLiteral("velune/allow/group/admin/get.do"), adminCalls, {{"result", "true"}, {"data", ""}});
        record(WebHost::Business, QStringLiteral("velune/allow/group/file/query.do"), queries, {},
               [this](int call) {
                   return call == refusedCall ? QJsonObject{{"result", "false"}}
                                              : page(queries.last().params.value(QStringLiteral("curPage")).toInt());
               });
    }
    // Page n of total files, pageRows to a page.
    // Page n: the files on top first (the newest, the pinned), then the others of 1 to total.
    QJsonObject page(int n) const
    {
        QList<int> ids = onTop;
        for (int id = 1; id <= total; ++id)
            if (!onTop.contains(id))
                ids << id;
        QJsonArray rows;
        for (const int id : ids.mid((n - 1) * VLGroupFileVC::kPageRows, VLGroupFileVC::kPageRows))
            rows.append(QJsonObject{{"id", id}, {"name", names.value(id, QStringLiteral("f%1.txt").arg(id))}, {"folder", id == folderId ? 1 : 0}, {"state", 0},
                                    {"toptime", 0}, {"size", 10}, {"url", QStringLiteral("http://h/%1").arg(id)},
                                    {"creator", "1001"}, {"groupid", "group_9"}, {"parent", 0}, {"level", 1}});
        return {{"result", "true"}, {"data", QJsonObject{{"total", int(ids.size())}, {"rows", rows}}}};
    }
    static MTGroupEntityPtr group()
    {
        return MTGroupEntity::initWithGroupID(QStringLiteral("9"), 2, QStringLiteral("资料群"), QString(), QStringLiteral("1001"),
                                              false, {"1001", "1002"}, 1);
    }
    // The files window shown at a height, opened on the group.
    struct ShownList {
        explicit ShownList(int height) : list(&window)
        {
            window.resize(700, height);
            list.resize(700, height);
            window.show();
            list.setGroupEntity(group());
        }
        QWidget window;
        VLGroupFileVC list;
    };
    static bool showsRows(const VLGroupFileVC& list, int rows)
    {
        return waitUntil([&] {
            drainMainQueue();
            return list.rows().size() == rows;
        });
    }
    // The list's progress bar shows while a page is asked: once hidden, the request is answered.
    static bool noPageAsked(const VLGroupFileVC& list)
    {
        for (const QProgressBar* bar : list.findChildren<QProgressBar*>())
            if (!bar->isHidden())
                return false;
        return true;
    }

    int refusedCall = 0; // answered {"result": "false"}
    int total = 45;
    int folderId = 0;
    QList<int> onTop;
    QHash<int, QString> names;
    QList<SeenCall> adminCalls, queries;
};

TEST_F(GroupFileListTest, PagesFollowWhileTheRowsLeaveRoomAndStopAtTheTotal)
{
    struct Case {
        const char* what;
        int height;
        int files;
        int pages;
    };
    // Rows are 72 px high; a page is 20 rows.
    const QList<Case> cases{
        {"a tall window takes every page", 4000, 45, 3},
        {"a window for 30 rows takes two", 72 * 30 + 100, 45, 2},
        {"a full first page in a short window", 600, 45, 1},
        {"everything on the first page", 4000, 12, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        total = c.files;
        queries.clear();
        ShownList shown(c.height);
        VLGroupFileVC& list = shown.list;
        const int expected = std::min(c.files, c.pages * VLGroupFileVC::kPageRows);
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return int(queries.size()) >= c.pages && list.rows().size() == expected;
        })) << queries.size() << " pages asked, " << list.rows().size() << " rows";
        // A further page would be asked for as the last one is shown.
        ASSERT_TRUE(waitUntil([&] {
            drainMainQueue();
            return noPageAsked(list);
        }));
        EXPECT_EQ(int(queries.size()), c.pages);
        EXPECT_EQ(list.rows().size(), std::min(c.files, c.pages * VLGroupFileVC::kPageRows));
    }
}

// A page that is refused is asked for again at the next scroll, not skipped.
TEST_F(GroupFileListTest, ARefusedPageIsAskedForAgainAtTheNextScroll)
{
    refusedCall = 2;
    ShownList shown(600);
    VLGroupFileVC& list = shown.list;
    ASSERT_TRUE(showsRows(list, VLGroupFileVC::kPageRows));
    auto* table = list.findChild<QListWidget*>();
    ASSERT_TRUE(table);
    QScrollBar* bar = table->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    const auto scrollToTheEnd = [&](int calls) {
        bar->setValue(0);
        bar->setValue(bar->maximum());
        return waitUntil([&] {
            drainMainQueue();
            return noPageAsked(list) && int(queries.size()) == calls;
        });
    };
    ASSERT_TRUE(scrollToTheEnd(2));
    EXPECT_EQ(list.rows().size(), VLGroupFileVC::kPageRows);
    ASSERT_TRUE(scrollToTheEnd(3));
    EXPECT_EQ(queries.at(2).params.value(QStringLiteral("curPage")), QStringLiteral("2"));
    EXPECT_EQ(list.rows().size(), 2 * VLGroupFileVC::kPageRows);
}

// The list read again after an upload, or a further page, makes rows only for the entries it
// did not show: the others keep their rows (a renamed one shows its new name), and the user's
// selection and place in the list stay.
TEST_F(GroupFileListTest, AReloadMakesRowsOnlyForEntriesNotShownAndKeepsTheSelection)
{
    ShownList shown(600);
    VLGroupFileVC& list = shown.list;
    ASSERT_TRUE(showsRows(list, VLGroupFileVC::kPageRows));
    ASSERT_TRUE(waitUntil([&] { return noPageAsked(list); }));
    auto* table = list.findChild<QListWidget*>();
    QScrollBar* bar = table->verticalScrollBar();
    table->setCurrentRow(5);
    bar->setValue(3);
    ASSERT_EQ(bar->value(), 3);
    const QList<VLGroupFileCellView*> before = list.rows();
    const auto idOf = [](const VLGroupFileCellView* cell) { return cell->contentDic().value("id").toInt(); };

    // An upload lands on top; another entry was renamed meanwhile.
    onTop = {1000};
    names.insert(3, QStringLiteral("改名.txt"));
    NotificationCenter::defaultCenter().post(groupfiletexts::kUploadSuccess, nullptr,
                                             {{groupfiletexts::kGroupId, "group_9"}, {groupfiletexts::kSuccess, true}});
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return noPageAsked(list) && !list.rows().isEmpty() && idOf(list.rows().first()) == 1000;
    }));
    QList<VLGroupFileCellView*> after = list.rows();
    ASSERT_EQ(after.size(), VLGroupFileVC::kPageRows);
    EXPECT_EQ(after.mid(1), before.mid(0, VLGroupFileVC::kPageRows - 1)) << "the entries shown keep their rows";
    EXPECT_TRUE(after.at(3)->nameHtml().contains(QStringLiteral("改名.txt")));
    EXPECT_EQ(table->currentRow(), 6);
    EXPECT_EQ(idOf(list.rows().at(table->currentRow())), 6) << "the same entry stays selected";
    EXPECT_EQ(bar->value(), 3);

    // The next page adds its rows below those shown.
    bar->setValue(bar->maximum());
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return noPageAsked(list) && list.rows().size() == 2 * VLGroupFileVC::kPageRows;
    }));
    EXPECT_EQ(list.rows().mid(0, VLGroupFileVC::kPageRows), after);
    EXPECT_EQ(idOf(list.rows().at(table->currentRow())), 6);

    // Pinned to the top, an entry far down moves there alone.
    onTop = {1000, 30};
    after = list.rows();
    list.clickRefresh();
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return noPageAsked(list) && idOf(list.rows().at(1)) == 30;
    }));
    EXPECT_EQ(list.rows().first(), after.first());
    EXPECT_EQ(list.rows().mid(2), after.mid(1, VLGroupFileVC::kPageRows - 2));
}

TEST_F(GroupFileListTest, AClickOnAFolderRowOpensTheFolder)
{
    total = 5;
    folderId = 3;
    ShownList shown(600);
    VLGroupFileVC& list = shown.list;
    ASSERT_TRUE(showsRows(list, 5));
    const int asked = int(queries.size());
    VLGroupFileCellView* folder = list.rows().at(2);
    // Where a user points: at the folder's name.
    QWidget* name = folder->findChild<QWidget*>(QStringLiteral("titleTF"));
    ASSERT_TRUE(name);
    QTest::mouseClick(name, Qt::LeftButton, {}, name->rect().center());
    ASSERT_TRUE(waitUntil([&] {
        drainMainQueue();
        return int(queries.size()) > asked;
    }, 5000)) << "the folder was not opened";
    EXPECT_EQ(queries.last().params.value(QStringLiteral("parent")), QStringLiteral("3"));
}

// The file to upload is looked at off the GUI thread: an empty one is refused with the answer.
TEST_F(GroupFileListTest, AnUploadedFileIsLookedAtOffTheGuiThread)
{
    ShownList shown(400);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString empty = QDir(dir.path()).filePath(QStringLiteral("empty.txt"));
    QFile file(empty);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    struct Release {
        ~Release() { FileCopy::holdForTesting(false); }
    } release;
    FileCopy::holdForTesting(true);
    shown.list.uploadPath(empty);
    drainMainQueue();
    EXPECT_TRUE(shown.list.lastHud().isEmpty()) << "the GUI thread looked at the file";
    FileCopy::holdForTesting(false);
    ASSERT_TRUE(waitUntil([&] { return !shown.list.lastHud().isEmpty(); }));
    EXPECT_EQ(shown.list.lastHud(), groupfiletexts::kEmptyFile);
}

} // namespace
} // namespace velune::test
