// The file dialog's list speaks the client's language whatever the machine's locale.

#include "ui/FileDialogLook.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTreeView>

namespace velune {
namespace {

// Whatever the machine's locale (the tests run under C): no month names, and 大小 over the sizes.
TEST(FileDialogLook, DatesAreWrittenInDigitsAndTheSizeColumnIsNamed)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QFile file(folder.filePath(QStringLiteral("a.png")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("x");
    file.close();
    const QDateTime when(QDate(2026, 12, 28), QTime(6, 8));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    ASSERT_TRUE(file.setFileTime(when, QFileDevice::FileModificationTime));
    file.close();

    QFileDialog dialog;
    localiseFileDialog(&dialog);
    dialog.setDirectory(folder.path());
    auto* list = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_TRUE(list);
    QAbstractItemModel* model = list->model();
    const auto row = [&]() -> QModelIndex {
        const QModelIndex root = list->rootIndex();
        for (int r = 0; r < model->rowCount(root); ++r)
            if (model->index(r, 0, root).data().toString() == QStringLiteral("a.png"))
                return model->index(r, 0, root);
        return {};
    };
    ASSERT_TRUE(test::waitUntil([&] { return row().isValid(); }, 10000));
    const QModelIndex name = row();
    EXPECT_EQ(name.siblingAtColumn(3).data().toString(), QStringLiteral("2026/12/28 06:08"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QStringLiteral("大小"));
}

} // namespace
} // namespace velune
