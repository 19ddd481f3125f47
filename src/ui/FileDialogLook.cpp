/*
 * Puts a proxy between a file dialog and its file system model that rewrites the date cells and
 * the size header on their way to the view; other cells and headers pass through unchanged.
 */
#include "ui/FileDialogLook.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace velune {

namespace {

// The file system model's columns: name, size, type, date modified.
constexpr int kSizeColumn = 1;
constexpr int kDateColumn = 3;

class ChineseColumns : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& index, int role) const override
    {
        // With another kind of source model the cast gives null, and the cell falls through to the
        // proxied text.
        if (role == Qt::DisplayRole && index.column() == kDateColumn)
            if (const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel()))
                return QLocale(QLocale::Chinese, QLocale::China)
                    .toString(files->lastModified(mapToSource(index)), QStringLiteral("yyyy/MM/dd HH:mm"));
        return QIdentityProxyModel::data(index, role);
    }
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == kSizeColumn)
            return QStringLiteral("大小");
        return QIdentityProxyModel::headerData(section, orientation, role);
    }
};

} // namespace

void localiseFileDialog(QFileDialog* dialog)
{
    // A dialog that already has a proxy keeps it, so a second call changes nothing.
    if (!dialog || dialog->proxyModel())
        return;
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    // The dialog is the proxy's parent and deletes it.
    dialog->setProxyModel(new ChineseColumns(dialog));
}

} // namespace velune
