/*
 * Shows users as a plain list of rows 50 pixels high under a title, rebuilding every row whenever
 * the users or the group id are set. Each name depends on both values, so the two setters may come
 * in either order and the later one leaves the right names. A row maker shared by all lists can
 * replace the text rows with widgets; a list already filled keeps its rows until its next reload.
 * The close button just runs myBlock, when one is set.
 */
#include "groups/panel/VLGroupManagersListVC.h"

#include "groups/panel/GroupPanelTexts.h"
#include "model/MTUserEntity.h"
#include "ui/PeerText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace velune {

namespace {

// Built on first use, so a maker can be installed before any list exists.
VLGroupManagersListVC::RowMaker& rowMaker()
{
    static VLGroupManagersListVC::RowMaker maker;
    return maker;
}

} // namespace

void VLGroupManagersListVC::setRowMaker(RowMaker maker) { rowMaker() = std::move(maker); }

VLGroupManagersListVC::VLGroupManagersListVC(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLGroupManagersListVC"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#VLGroupManagersListVC { background-color: white; }"));
    auto* close = new QPushButton(QStringLiteral("‹"), this);
    close->setObjectName(QStringLiteral("closeButton"));
    close->setFlat(true);
    close->setFixedSize(24, 24);
    connect(close, &QPushButton::clicked, this, [this] { clickCloseBtn(); });
    m_title = new QLabel(paneltexts::kManagersTitleFormat.arg(0), this);
    m_title->setObjectName(QStringLiteral("titleTF"));
    m_table = new QListWidget(this);
    m_table->setObjectName(QStringLiteral("tableView"));
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFrameShape(QFrame::NoFrame);
    auto* head = new QHBoxLayout;
    head->addWidget(close);
    head->addWidget(m_title, 1, Qt::AlignCenter);
    // Balances the 24-pixel close button on the left, which keeps the title near the middle.
    head->addSpacing(24);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 8);
    column->addLayout(head);
    column->addWidget(m_table, 1);
}

void VLGroupManagersListVC::setUsersList(const QList<MTUserEntityPtr>& users)
{
    m_users = users;
    reload();
}

void VLGroupManagersListVC::setGroupId(const QString& groupId)
{
    m_groupId = groupId;
    reload();
}

// The count in the title starts at 0 and reload() leaves it alone, so the caller has to set the
// title along with the users.
void VLGroupManagersListVC::setTitle(const QString& title) { peertext::setLabel(m_title, title); }

void VLGroupManagersListVC::clickCloseBtn()
{
    if (myBlock)
        myBlock();
}

void VLGroupManagersListVC::reload()
{
    m_table->clear();
    for (const auto& user : m_users) {
        const QString name = user->showNickNameBySessionId(QStringLiteral("group_") + m_groupId);
        auto* item = new QListWidgetItem(rowMaker() ? QString() : name, m_table);
        item->setSizeHint(QSize(0, 50));
        // With a row widget the item's own text is empty so that it isn't painted behind the
        // widget; this role still carries the name.
        item->setData(Qt::AccessibleTextRole, name);
        if (rowMaker())
            m_table->setItemWidget(item, rowMaker()(user, m_groupId));
    }
}

} // namespace velune
