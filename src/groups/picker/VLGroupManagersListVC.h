#pragma once

#include "model/ModelServices.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;

namespace velune {

// The read-only list of a group's managers that the group information panel slides in for
// members who may not edit them: the title "群管理员(n)", one row per manager (name as in the
// group), and a close button that runs myBlock. The panel hands over the list at each
// showing and slides the view in and out.
class VLGroupManagersListVC : public QWidget {
public:
    explicit VLGroupManagersListVC(QWidget* parent = nullptr);

    QList<MTUserEntityPtr> usersList;
    QString groupId = QStringLiteral("");
    std::function<void()> myBlock;

    // Redraws the title and the rows from usersList.
    void reloadData();
    void clickCloseBtn();

    QListWidget* tableView() const { return m_table; }
    QLabel* titleTF() const { return m_title; }

private:
    QListWidget* m_table;
    QLabel* m_title;
};

} // namespace velune
