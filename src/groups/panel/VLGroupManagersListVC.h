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
