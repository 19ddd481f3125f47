#pragma once

#include "model/ModelServices.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;

namespace velune {

// The managers of a group, read-only: each with the name the member has in the group.
class VLGroupManagersListVC : public QWidget {
    Q_OBJECT
public:
    explicit VLGroupManagersListVC(QWidget* parent = nullptr);

    void setUsersList(const QList<MTUserEntityPtr>& users);
    void setGroupId(const QString& groupId);
    void setTitle(const QString& title);
    std::function<void()> myBlock;
    void clickCloseBtn();

    // The row of one manager: the member picker's chosen-entry row, with no remove action.
    // Set when the picker joins the client; until then a row is the name alone.
    using RowMaker = std::function<QWidget*(const MTUserEntityPtr& user, const QString& groupId)>;
    static void setRowMaker(RowMaker maker);

    QListWidget* tableView() const { return m_table; }
    QLabel* titleTF() const { return m_title; }

private:
    void reload();

    QList<MTUserEntityPtr> m_users;
    QString m_groupId;
    QLabel* m_title = nullptr;
    QListWidget* m_table = nullptr;
};

} // namespace velune
