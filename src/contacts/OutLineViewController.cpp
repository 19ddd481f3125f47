/*
 * Shows the nodes of an OrganisationTree in a QTreeWidget and turns clicks into opening, closing,
 * fetching or showing details. When the tree emits reloaded, justReloadData queues one rebuild,
 * which throws the items away and makes them again, with m_nodes mapping each item to its node.
 * Since items and nodes do not last, m_expanded and m_selected remember keys from keyOf, and
 * addChildren restores the state from them. RowDelegate paints the rows, except groups and friend
 * requests, whose content comes from a GKGroupCell laid over the row.
 */
#include "contacts/OutLineViewController.h"

#include "contacts/ContactsTexts.h"
#include "contacts/GKGroupCell.h"
#include "core/MainQueue.h"
#include "core/util/StringAddition.h"
#include "core/util/UtilToolsText.h"
#include "model/MTGroupEntity.h"
#include "model/MTUserEntity.h"
#include "ui/ImageResources.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace velune {

namespace ct = contactstexts;

namespace {

// The default avatar of the one rule: the colour image of the name's type under its initial.
QImage avatarColourImage(const QString& name, const QString& pinyin)
{
    return applicationImageNamed(QStringLiteral("CommonDefaultAvatorColor%1").arg(UtilTools::getprofileTypeWithName(name, pinyin)));
}

// Keeps no row data of its own: each call goes from the index to the item and on to the node
// through the controller, so a repaint shows the node as it is now.
class RowDelegate : public QStyledItemDelegate {
public:
    explicit RowDelegate(OutLineViewController* owner) : QStyledItemDelegate(owner), m_owner(owner) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto node = nodeAt(index);
        // Departments have their own height, which is why the list is set up without uniform row
        // heights. A hint row has no node and takes the common height.
        const int h = node && node->type == OutlineviewData::Department ? OutLineViewController::kDepartmentRowHeight
                                                                        : OutLineViewController::kRowHeight;
        return QSize(option.rect.width(), h);
    }

    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto node = nodeAt(index);
        // A row without a node is a hint ("暂无新的好友"): its own text, drawn plainly.
        if (!node)
            return QStyledItemDelegate::paint(p, option, index);
        // Balanced by a restore on both ways out below; a return added in between needs its own,
        // or pen and font leak into the next rows.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRect r = option.rect;
        const bool person = node->type == OutlineviewData::Colleague || node->type == OutlineviewData::Friend ||
                            node->type == OutlineviewData::Group || node->type == OutlineviewData::FriendRequest;
        // Only people and groups show a selection; a clicked department or section keeps its plain
        // look.
        const bool selected = (option.state & QStyle::State_Selected) && person;
        if (selected)
            p->fillRect(r, QColor(32, 109, 182));
        QColor text = node->type == OutlineviewData::Department ? QColor(151, 151, 151) : QColor(3, 3, 3);
        if (selected)
            text = Qt::white;
        // Group and request rows are drawn by their cell; only the selection and the line here.
        if (node->type == OutlineviewData::Group || node->type == OutlineviewData::FriendRequest) {
            p->setPen(QColor(236, 236, 236));
            p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
            p->restore();
            return;
        }
        int x = r.left() + 4;
        if (person) {
            // Centred vertically: in a row 50 pixels high the avatar starts (50 - 30) / 2 = 10
            // below the top edge.
            const QRect avatar(x, r.top() + (r.height() - 30) / 2, 30, 30);
            QString name;
            QString pinyin;
            if (node->user) {
                name = node->user->realName();
                pinyin = node->user->simpPy();
            } else if (node->model) {
                name = node->model->c_name;
            } else if (node->group) {
                name = node->group->name();
            }
            const QString label = StringAddition::profileName(name);
            QPainterPath clip;
            clip.addEllipse(avatar);
            // An inner save, so that the circular clip ends with the image. The presence dot below
            // reaches outside the circle and would be cut off otherwise.
            p->save();
            p->setClipPath(clip);
            p->drawImage(avatar, avatarColourImage(name, pinyin));
            p->restore();
            p->setPen(Qt::white);
            QFont small = option.font;
            small.setPixelSize(12);
            p->setFont(small);
            p->drawText(avatar, Qt::AlignCenter, label);
            // Presence: a dot at the avatar's corner.
            if (node->user) {
                // Goes by the displayed text: only 在线 is green, while away, offline and a missing
                // presence source give grey.
                const bool online = m_owner->presenceText(*node) == QStringLiteral("在线");
                // Reaches one pixel past the avatar: in a row starting at 0 the avatar covers 4 to
                // 33 and the dot 25 to 34.
                const QRect dot(avatar.right() - 8, avatar.bottom() - 8, 10, 10);
                p->setPen(QPen(Qt::white, 1.5));
                p->setBrush(online ? QColor(76, 200, 96) : QColor(190, 190, 190));
                p->drawEllipse(dot);
            }
            x = avatar.right() + 10;
        }
        QFont font = option.font;
        font.setPixelSize(node->type == OutlineviewData::Department ? 13 : 14);
        p->setFont(font);
        p->setPen(text);
        QString name = node->name;
        if (node->type == OutlineviewData::FriendRequest && node->model && !node->model->remarkName.isEmpty())
            name = node->model->remarkName;
        const QString status = m_owner->presenceText(*node);
        // Leaves room for the status at the right. With a row from 0 to 299 and x at 43, the name
        // gets 299 - 43 - 60 = 196 pixels and ends at 238, while the status box starts at 243.
        // Longer names are elided to this width.
        QRect nameRect(x, r.top(), r.right() - x - 60, r.height());
        if (node->type == OutlineviewData::FriendRequest && node->model) {
            nameRect.setHeight(r.height() / 2 + 4);
            p->drawText(nameRect, Qt::AlignLeft | Qt::AlignBottom, name);
            QFont sub = font;
            sub.setPixelSize(12);
            p->setFont(sub);
            p->setPen(selected ? Qt::white : QColor(151, 151, 151));
            p->drawText(QRect(x, r.top() + r.height() / 2 + 4, r.right() - x - 70, r.height() / 2 - 4),
                        Qt::AlignLeft | Qt::AlignTop, node->model->c_apply_remark);
            const QString state = node->model->state == 3 ? ct::kWaiting : node->model->state == 2 ? ct::kAdded : QString();
            p->drawText(QRect(r.right() - 70, r.top(), 64, r.height()), Qt::AlignRight | Qt::AlignVCenter, state);
        } else {
            p->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
                        QFontMetrics(font).elidedText(name, Qt::ElideRight, nameRect.width()));
        }
        // Empty for departments and sections, as presenceText answers only for colleagues and
        // friends.
        if (!status.isEmpty()) {
            QFont sub = font;
            sub.setPixelSize(11);
            p->setFont(sub);
            p->setPen(selected ? Qt::white : QColor(151, 151, 151));
            p->drawText(QRect(r.right() - 56, r.top(), 50, r.height()), Qt::AlignRight | Qt::AlignVCenter,
                        QStringLiteral("[%1]").arg(status));
        }
        if (node->type == OutlineviewData::TopRow && node->iD == OrganisationTree::kNewFriendsId) {
            // The text is put there by addChildren during a rebuild, so the badge shows the count
            // of that moment; an empty string means no badge.
            const QString badge = index.data(Qt::UserRole + 2).toString();
            if (!badge.isEmpty()) {
                const QRect b(r.right() - 30, r.top() + (r.height() - 16) / 2, 22, 16);
                p->setPen(Qt::NoPen);
                p->setBrush(QColor(240, 60, 60));
                p->drawRoundedRect(b, 7, 7);
                p->setPen(Qt::white);
                QFont bf = font;
                bf.setPixelSize(11);
                p->setFont(bf);
                p->drawText(b, Qt::AlignCenter, badge);
            }
        }
        // The separator along the row's bottom edge.
        if (person) {
            p->setPen(QColor(236, 236, 236));
            p->drawLine(r.left(), r.bottom(), r.right(), r.bottom());
        }
        p->restore();
    }

private:
    OutlineviewDataPtr nodeAt(const QModelIndex& index) const
    {
        // Hint items are never entered in m_nodes, which is why paint and sizeHint have to cope
        // with a null node.
        auto* tree = m_owner->myOutineView();
        return m_owner->nodeOf(tree->itemFromIndex(index));
    }
    OutLineViewController* m_owner;
};

} // namespace

OutLineViewController::OutLineViewController(OrganisationTree& tree, QWidget* parent) : QWidget(parent), m_tree(tree)
{
    setObjectName(QStringLiteral("OutLineViewController"));
    // A QWidget subclass paints a style sheet background only with this attribute. The id selector
    // in the next line keeps the colour from spreading to the child widgets.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#OutLineViewController { background: rgb(249,249,249); }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* top = new QWidget(this);
    top->setFixedHeight(60);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(16, 12, 12, 8);
    auto* title = new QLabel(ct::kContactsTab, top);
    title->setObjectName(QStringLiteral("contactsTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 16px; color: rgb(3,3,3);"));
    topLayout->addWidget(title);
    topLayout->addStretch();
    m_addChatRoomBtn = new QPushButton(QStringLiteral("＋"), top);
    m_addChatRoomBtn->setObjectName(QStringLiteral("addChatRoomBtn"));
    m_addChatRoomBtn->setToolTip(ct::kNewGroup);
    m_addChatRoomBtn->setFixedSize(28, 28);
    // Hidden until setNewGroupAction supplies something for it to do.
    m_addChatRoomBtn->hide();
    connect(m_addChatRoomBtn, &QPushButton::clicked, this, [this] {
        if (m_newGroup)
            m_newGroup(window());
    });
    topLayout->addWidget(m_addChatRoomBtn);
    layout->addWidget(top);

    m_outline = new QTreeWidget(this);
    m_outline->setObjectName(QStringLiteral("myOutineView"));
    m_outline->setHeaderHidden(true);
    m_outline->setColumnCount(1);
    m_outline->setIndentation(14);
    m_outline->setFrameShape(QFrame::NoFrame);
    m_outline->setUniformRowHeights(false);
    // clickNode already toggles a row on each click, and the built-in double-click toggle would
    // work against it.
    m_outline->setExpandsOnDoubleClick(false);
    m_outline->setFocusPolicy(Qt::NoFocus);
    // The delegate paints the selection itself, so the style's own highlight has to stay
    // invisible.
    m_outline->setStyleSheet(QStringLiteral("QTreeWidget { background: rgb(249,249,249); }"
                                            "QTreeWidget::item:selected { background: transparent; }"));
    // The view does not take ownership of a delegate; its parent, this controller, deletes it.
    m_outline->setItemDelegate(new RowDelegate(this));
    m_outline->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(m_outline, 1);
    connect(m_outline, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { clickNode(nodeOf(item)); });
    // The cells lie over their rows and do not learn of the selection from the delegate, so the
    // state is passed on to each of them here.
    connect(m_outline, &QTreeWidget::itemSelectionChanged, this, [this] {
        for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it)
            if (auto* cell = qobject_cast<GKGroupCell*>(m_outline->itemWidget(it.key(), 0)))
                cell->setSelected(it.key()->isSelected());
    });
    // Also catches the arrow beside a row, which does not have to go through clickNode. Signals
    // during a rebuild are ignored: they come from restoring the state, and addChildren is reading
    // m_expanded at that time.
    connect(m_outline, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) {
        if (!m_rebuilding)
            if (auto n = nodeOf(item))
                m_expanded.insert(keyOf(*n));
    });
    connect(m_outline, &QTreeWidget::itemCollapsed, this, [this](QTreeWidgetItem* item) {
        if (!m_rebuilding)
            if (auto n = nodeOf(item))
                m_expanded.remove(keyOf(*n));
    });
    connect(m_outline, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { showMenu(at); });

    connect(&m_tree, &OrganisationTree::reloaded, this, [this] { justReloadData(); });
    connect(&m_tree, &OrganisationTree::expandRequested, this, [this](const OutlineviewDataPtr& node) {
        // The key goes in before the reload, so the rebuild that creates the fetched departments
        // also opens their company.
        m_expanded.insert(keyOf(*node));
        justReloadData();
    });
}

void OutLineViewController::setNewGroupAction(std::function<void(QWidget*)> action)
{
    m_newGroup = std::move(action);
    // An empty function hides the button again.
    m_addChatRoomBtn->setVisible(bool(m_newGroup));
}

// Names a row across rebuilds by type, id, company and person or group. The displayed name is left
// out, so a department whose count changes from 3 to 4 stays open. Companies share the id "-1" and
// differ by companyid. Someone listed in two departments of one company has the same key in both
// places.
QString OutLineViewController::keyOf(const OutlineviewData& node) const
{
    const QString who = node.user ? node.user->ID() : node.model ? node.model->c_id : node.group ? node.group->ID() : QString();
    // The last three values go in with one call, which replaces them in a single pass, so an id
    // containing "%3" is not itself filled in.
    return QStringLiteral("%1/%2/%3/%4").arg(node.type).arg(node.iD, node.companyid, who);
}

QString OutLineViewController::presenceText(const OutlineviewData& node) const
{
    if (!node.user || !m_presence || (node.type != OutlineviewData::Colleague && node.type != OutlineviewData::Friend))
        return QString();
    const quint32 state = m_presence(node.user->ID());
    // States other than 1 and 3 read as offline, 0 included.
    return state == 1 ? QStringLiteral("在线") : state == 3 ? QStringLiteral("离开") : QStringLiteral("离线");
}

// Merges the reloads of one turn. A refresh with three cached companies emits reloaded at least
// four times, three from initData and one at its end, and still costs one rebuild. The delay also
// means that items are not deleted while a click on one of them is being handled.
void OutLineViewController::justReloadData()
{
    if (m_reloadQueued)
        return;
    m_reloadQueued = true;
    QPointer<OutLineViewController> self(this);
    MainQueue::async([self] {
        if (!self)
            return;
        // Cleared before rebuilding, so a reload asked for meanwhile queues another rebuild.
        self->m_reloadQueued = false;
        self->rebuild();
    });
}

// Repainting is enough, because the delegate asks for the presence at each paint and the items
// hold none of it.
void OutLineViewController::presenceChanged()
{
    // Updates coalesce until the next paint, which covers only the visible rows.
    m_outline->viewport()->update();
}

void OutLineViewController::rebuild()
{
    m_rebuilding = true;
    // Read before clear(), which empties the list and with it the scroll position.
    const int scroll = m_outline->verticalScrollBar() ? m_outline->verticalScrollBar()->value() : 0;
    // Deletes the items that serve as keys in m_nodes, so the map is emptied right after;
    // otherwise itemOf could hand out a dangling pointer.
    m_outline->clear();
    m_nodes.clear();
    if (const auto root = m_tree.root())
        addChildren(m_outline->invisibleRootItem(), root, m_expanded);
    if (m_outline->verticalScrollBar())
        m_outline->verticalScrollBar()->setValue(scroll);
    m_rebuilding = false;
}

// Makes the items of the whole branch, closed parts included, so that opening a section later
// needs no rebuild.
void OutLineViewController::addChildren(QTreeWidgetItem* parent, const OutlineviewDataPtr& node, const QSet<QString>& expanded)
{
    for (const auto& child : node->array) {
        auto* item = new QTreeWidgetItem(parent);
        item->setText(0, child->name);
        // Has to come before the selection and the cell below, whose handlers and painting find
        // the node through this map.
        m_nodes.insert(item, child);
        if (child->type == OutlineviewData::TopRow && child->iD == OrganisationTree::kNewFriendsId && m_unread) {
            const quint64 unread = m_unread();
            // A count of 3 becomes "3", while 0 becomes an empty string, for which the delegate
            // draws no badge.
            item->setData(0, Qt::UserRole + 2, unread >= 1 ? QString::number(unread) : QString());
        }
        // Shows the arrow even on a company without children yet, so that the user can see it
        // opens.
        if (OrganisationTree::isExpandable(*child))
            item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        addChildren(item, child, expanded);
        const QString key = keyOf(*child);
        if (key == m_selected)
            item->setSelected(true);
        if ((child->type == OutlineviewData::Group && child->group) || (child->type == OutlineviewData::FriendRequest && child->model)) {
            // Created without a parent: setItemWidget below hands it to the tree widget, which
            // deletes it together with the item.
            auto* cell = new GKGroupCell;
            if (child->group)
                cell->configWithGroup(child->group);
            else
                cell->configWithModel(*child->model);
            // The selection signal from setSelected above came before this cell existed, so the
            // state is set by hand.
            cell->setSelected(item->isSelected());
            m_outline->setItemWidget(item, 0, cell);
        }
        // An opened "新的好友" without requests says so; the hint is no node and takes no clicks.
        if (expanded.contains(key) && child->array.isEmpty() && child->type == OutlineviewData::TopRow
            && child->iD == OrganisationTree::kNewFriendsId) {
            auto* hint = new QTreeWidgetItem(item);
            hint->setText(0, ct::kNoNewFriends);
            hint->setFlags(Qt::ItemIsEnabled);
            hint->setForeground(0, QColor(151, 151, 151));
            // The node's own array is empty, so the condition below would leave the row closed and
            // the hint unseen.
            item->setExpanded(true);
        }
        if (expanded.contains(key) && !child->array.isEmpty())
            item->setExpanded(true);
    }
}

// Compares pointers, so a node from an earlier root finds no item even if its key is the same;
// callers have to expect null.
QTreeWidgetItem* OutLineViewController::itemOf(const OutlineviewDataPtr& node) const
{
    for (auto it = m_nodes.cbegin(); it != m_nodes.cend(); ++it)
        if (it.value() == node)
            return it.key();
    return nullptr;
}

// Answers from the remembered keys and not from the item, so it is right even while a rebuild is
// still queued.
bool OutLineViewController::isExpanded(const OutlineviewDataPtr& node) const
{
    return node && m_expanded.contains(keyOf(*node));
}

void OutLineViewController::expand(const OutlineviewDataPtr& node)
{
    if (!node)
        return;
    // Remembered first, so a node that has no item yet is opened by the next rebuild.
    m_expanded.insert(keyOf(*node));
    if (auto* item = itemOf(node))
        item->setExpanded(true);
}

void OutLineViewController::clickNode(const OutlineviewDataPtr& node)
{
    if (!node)
        return;
    switch (node->type) {
    case OutlineviewData::Colleague:
    case OutlineviewData::Friend:
    case OutlineviewData::Group:
    case OutlineviewData::FriendRequest:
        // The key outlasts the items, so the rebuild after a refresh selects the same person or
        // group again.
        m_selected = keyOf(*node);
        if (m_delegate)
            m_delegate->userInfoPageViewController(node);
        return;
    default:
        break;
    }
    const QString key = keyOf(*node);
    QTreeWidgetItem* item = itemOf(node);
    // The remembered key decides whether a click opens or closes. It is removed here as well as in
    // the itemCollapsed handler, because there may be no item to send that signal.
    if (m_expanded.contains(key)) {
        m_expanded.remove(key);
        if (item)
            item->setExpanded(false);
    } else if (node->iD == OrganisationTree::kCompanyId && node->type == OutlineviewData::TopRow && node->array.isEmpty()) {
        // The row is not marked open yet. That follows with expandRequested once departments have
        // arrived, so after a failed or empty answer it is still closed and the next click asks
        // again.
        m_tree.openCompanyContacts(node);
        return;
    } else {
        expand(node);
    }
    const bool newFriends = node->iD == OrganisationTree::kNewFriendsId && node->type == OutlineviewData::TopRow;
    // Runs on opening and on closing, and before the reload below, whose rebuild then asks
    // m_unread for the count afresh.
    if (newFriends && m_requestsSeen)
        m_requestsSeen();
    // The rows under a section are made with the tree, so opening or closing one rebuilds
    // nothing; only the new-friends row redraws its count and its hint.
    if (newFriends || !item)
        justReloadData();
}

void OutLineViewController::showMenu(const QPoint& at)
{
    // The position is in the viewport's coordinates, which itemAt expects; mapToGlobal below
    // therefore starts from the viewport too.
    QTreeWidgetItem* item = m_outline->itemAt(at);
    const auto node = nodeOf(item);
    if (!node || node->type != OutlineviewData::FriendRequest)
        return;
    QMenu menu(this);
    QAction* remove = menu.addAction(ct::kDeleteRequest);
    // The menu runs its own event loop, in which a rebuild can delete the item. From here on only
    // node is used, kept alive by its shared pointer. Closing the menu without a choice returns
    // null and ends here.
    if (menu.exec(m_outline->viewport()->mapToGlobal(at)) != remove)
        return;
    QPointer<OutLineViewController> self(this);
    m_tree.deletNewFriend(node, [self](bool ok) {
        // Details are closed only after the service accepted the deletion; the tree has already
        // started its refresh by then, so no reload is needed here.
        if (ok && self && self->m_delegate)
            self->m_delegate->closeContactDetails();
    });
}

} // namespace velune
