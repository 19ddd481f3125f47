#pragma once

#include "contacts/OrganisationTree.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace velune {

class OutLineViewControllerDelegate {
public:
    virtual ~OutLineViewControllerDelegate() = default;
    virtual void userInfoPageViewController(const OutlineviewDataPtr& node) = 0;
    virtual void closeContactDetails() = 0;
};

// The contacts tab: the organisation tree with its presence marks, and the new-group button.
class OutLineViewController : public QWidget {
    Q_OBJECT
public:
    static constexpr int kDepartmentRowHeight = 36;
    static constexpr int kRowHeight = 52;

    OutLineViewController(OrganisationTree& tree, QWidget* parent = nullptr);

    void setDelegate(OutLineViewControllerDelegate* delegate) { m_delegate = delegate; }
    // The group-creation sheet of the group subsystem; the button shows once it is set.
    void setNewGroupAction(std::function<void(QWidget*)> action);
    // The online status of a user id (2 offline).
    void setPresence(std::function<quint32(const QString&)> presence) { m_presence = std::move(presence); }
    void setUnreadRequests(std::function<quint64()> unread) { m_unread = std::move(unread); }
    void setRequestsSeen(std::function<void()> seen) { m_requestsSeen = std::move(seen); }

    OrganisationTree& tree() const { return m_tree; }
    QTreeWidget* myOutineView() const { return m_outline; }
    QTreeWidgetItem* itemOf(const OutlineviewDataPtr& node) const;
    OutlineviewDataPtr nodeOf(QTreeWidgetItem* item) const { return m_nodes.value(item); }

    void justReloadData();
    // Presence changed: the rows on show draw their marks again; nothing is rebuilt, and a
    // hidden tree draws nothing.
    void presenceChanged();
    // The outline's click on a node: details for people, groups and requests; open or close
    // departments and top rows.
    void clickNode(const OutlineviewDataPtr& node);
    void expand(const OutlineviewDataPtr& node);
    bool isExpanded(const OutlineviewDataPtr& node) const;
    // The text a row shows after its name (presence of people).
    QString presenceText(const OutlineviewData& node) const;

private:
    void rebuild();
    void addChildren(QTreeWidgetItem* parent, const OutlineviewDataPtr& node, const QSet<QString>& expanded);
    QString keyOf(const OutlineviewData& node) const;
    void showMenu(const QPoint& at);

    OrganisationTree& m_tree;
    OutLineViewControllerDelegate* m_delegate = nullptr;
    QTreeWidget* m_outline;
    QPushButton* m_addChatRoomBtn;
    std::function<void(QWidget*)> m_newGroup;
    std::function<quint32(const QString&)> m_presence;
    std::function<quint64()> m_unread;
    std::function<void()> m_requestsSeen;
    QHash<QTreeWidgetItem*, OutlineviewDataPtr> m_nodes;
    QSet<QString> m_expanded;
    QString m_selected;
    bool m_reloadQueued = false;
    bool m_rebuilding = false;
};

} // namespace velune
