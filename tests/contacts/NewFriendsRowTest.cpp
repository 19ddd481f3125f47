// The contacts outline's "新的好友" row: opened without any request it says so, instead of
// changing nothing.

#include "contacts/OrganisationTree.h"
#include "contacts/OutLineViewController.h"
#include "contacts/VLDepartmentManager.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QTreeWidget>

namespace velune::test {
namespace {

QTreeWidgetItem* topRow(QTreeWidget* outline, const QString& name)
{
    for (int i = 0; i < outline->topLevelItemCount(); ++i)
        if (outline->topLevelItem(i)->text(0) == name)
            return outline->topLevelItem(i);
    return nullptr;
}

TEST(NewFriendsRow, OpenedWithoutRequestsItSaysThereAreNoneAndTheHintIsNoRow)
{
    VLDepartmentManager departments;
    OrganisationTree tree(OrganisationSources{}, departments);
    OutLineViewController tab(tree);
    tree.refreshData();
    drainMainQueue();
    QTreeWidget* outline = tab.myOutineView();
    QTreeWidgetItem* row = topRow(outline, QStringLiteral("新的好友"));
    ASSERT_TRUE(row);

    tab.clickNode(tab.nodeOf(row));
    drainMainQueue();
    row = topRow(outline, QStringLiteral("新的好友"));
    ASSERT_TRUE(row);
    ASSERT_EQ(row->childCount(), 1);
    EXPECT_TRUE(row->isExpanded());
    QTreeWidgetItem* hint = row->child(0);
    EXPECT_EQ(hint->text(0), QStringLiteral("暂无新的好友"));
    EXPECT_FALSE(hint->flags() & Qt::ItemIsSelectable);
    EXPECT_FALSE(tab.nodeOf(hint));
    // And the hint is drawn: its row holds text, not only the background.
    tab.resize(260, 500);
    tab.show();
    drainMainQueue();
    const QRect rect = outline->visualItemRect(hint);
    ASSERT_FALSE(rect.isEmpty());
    const QImage shot = outline->viewport()->grab().toImage();
    const QRgb background = shot.pixel(rect.right() - 2, rect.center().y());
    int inked = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            if (shot.pixel(x, y) != background)
                ++inked;
    EXPECT_GT(inked, 40) << "the hint's row is blank";

    // Closed again, the row is as before.
    tab.clickNode(tab.nodeOf(row));
    drainMainQueue();
    row = topRow(outline, QStringLiteral("新的好友"));
    EXPECT_FALSE(row->isExpanded());
}

} // namespace
} // namespace velune::test
