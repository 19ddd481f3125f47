// A presence push redraws the marks of the rows on show; it rebuilds nothing, so the tree's
// rows, their widgets and the user's place in it stay.

#include "contacts/OrganisationTree.h"
#include "contacts/OutLineViewController.h"
#include "contacts/VLDepartmentManager.h"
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

} // namespace
} // namespace velune::test
