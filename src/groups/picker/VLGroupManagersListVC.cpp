/*
 * Shows a group's managers under a title with their number, reusing the picker's row for picked
 * entries. The owner fills usersList and groupId and then calls reloadData, because setting the
 * fields alone redraws nothing. Closing is left to the owner too: the button only runs myBlock.
 */
#include "groups/picker/VLGroupManagersListVC.h"

#include "groups/picker/PickerRows.h"
#include "groups/picker/PickerTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace velune {

VLGroupManagersListVC::VLGroupManagersListVC(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLGroupManagersListVC"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#VLGroupManagersListVC { background: white; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(12, 10, 12, 6);
    auto* close = new QPushButton(QStringLiteral("‹"), this);
    close->setObjectName(QStringLiteral("closeBtn"));
    close->setFlat(true);
    close->setFixedSize(24, 24);
    connect(close, &QPushButton::clicked, this, [this] { clickCloseBtn(); });
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("titleTF"));
    m_title->setStyleSheet(QStringLiteral("font-size: 14px; color: rgb(3,3,3);"));
    head->addWidget(close);
    head->addWidget(m_title, 1);
    layout->addLayout(head);
    m_table = new QListWidget(this);
    m_table->setObjectName(QStringLiteral("tableView"));
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_table, 1);
    // Draws the empty state, since usersList has no entries yet: the title shows 0.
    reloadData();
}

void VLGroupManagersListVC::reloadData()
{
    m_title->setText(pickertexts::kManagersTitleFormat.arg(usersList.size()));
    m_table->clear();
    // as_const keeps the loop from detaching the shared list, which would copy it.
    for (const auto& user : std::as_const(usersList)) {
        if (!user)
            continue;
        // Giving the list as parent already appends the row, so there is no addItem call.
        auto* row = new QListWidgetItem(m_table);
        row->setSizeHint(QSize(0, 50));
        auto* cell = new GKAddGroupSelectedCell;
        cell->groupId = groupId;
        // The empty block leaves the remove button without effect, which keeps the list read-only.
        cell->configeWithUser(PickerItem::of(user), {});
        // The cell was made without a parent; from here on the list owns it.
        m_table->setItemWidget(row, cell);
    }
}

void VLGroupManagersListVC::clickCloseBtn()
{
    if (myBlock)
        myBlock();
}

} // namespace velune
