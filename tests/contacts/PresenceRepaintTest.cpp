// A presence push redraws the marks of the rows on show; it rebuilds nothing, so the tree's
// rows, their widgets and the user's place in it stay.

#include "contacts/ContactsTexts.h"
#include "contacts/OrganisationTree.h"
#include "contacts/OutLineViewController.h"
#include "contacts/VLDepartmentManager.h"
#include "model/MTUserEntity.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QTreeWidget>

namespace velune::test {
namespace {

TEST(PresenceRepaint, APushRedrawsTheMarksWithoutRebuildingTheTree)
{
    VLDepartmentManager departments;
    OrganisationTree tree(OrganisationSources{}, departments);
    OutLineViewController tab(tree);
    tree.refreshData();
    drainMainQueue();
    QTreeWidget* outline = tab.myOutineView();
    ASSERT_GT(outline->topLevelItemCount(), 0);
    QTreeWidgetItem* first = outline->topLevelItem(0);
    const auto node = tab.nodeOf(first);

    for (int push = 0; push < 5; ++push)
        tab.presenceChanged();
    drainMainQueue();
    EXPECT_EQ(outline->topLevelItem(0), first) << "the rows were made anew";
    EXPECT_EQ(tab.nodeOf(first), node);
}

// Opening or closing a section shows or hides the rows it already holds: a click rebuilds
// nothing, so the other rows and their widgets stay (with a large company, every click used
// to make all of its rows again).
TEST(PresenceRepaint, OpeningAndClosingASectionRebuildsNoRow)
{
    VLDepartmentManager departments;
    OrganisationSources sources;
    sources.friends = [] {
        QList<MTUserEntityPtr> friends;
        for (int i = 0; i < 3; ++i) {
            auto u = MTUserEntity::create();
            u->setID(QString::number(300 + i));
            u->setRealName(QStringLiteral("朋友%1").arg(i));
            friends << u;
        }
        return friends;
    };
    OrganisationTree tree(sources, departments);
    OutLineViewController tab(tree);
    tree.refreshData();
    drainMainQueue();
    QTreeWidget* outline = tab.myOutineView();
    QTreeWidgetItem* section = nullptr;
    for (int i = 0; i < outline->topLevelItemCount(); ++i)
        if (outline->topLevelItem(i)->text(0) == contactstexts::kMyFriends)
            section = outline->topLevelItem(i);
    ASSERT_TRUE(section);
    ASSERT_EQ(section->childCount(), 3);
    QTreeWidgetItem* first = outline->topLevelItem(0);
    QTreeWidgetItem* friendRow = section->child(0);

    tab.clickNode(tab.nodeOf(section));
    drainMainQueue();
    ASSERT_EQ(outline->topLevelItem(0), first) << "the rows were made anew";
    EXPECT_EQ(section->child(0), friendRow);
    EXPECT_TRUE(section->isExpanded());
    EXPECT_TRUE(tab.isExpanded(tab.nodeOf(section)));

    tab.clickNode(tab.nodeOf(section));
    drainMainQueue();
    ASSERT_EQ(outline->topLevelItem(0), first) << "the rows were made anew";
    EXPECT_FALSE(section->isExpanded());
    EXPECT_FALSE(tab.isExpanded(tab.nodeOf(section)));
}

} // namespace
} // namespace velune::test
