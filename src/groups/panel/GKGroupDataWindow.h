#pragma once

#include "model/ModelServices.h"

#include <QObject>
#include <QWidget>

class QLabel;
class QTableWidget;

namespace velune {

// The members of the group the member window shows: roster users once each, in member order.
class GKGroupDataModule : public QObject {
    Q_OBJECT
public:
    static constexpr int kPerRow = 6;
    void setShowGroup(const MTGroupEntityPtr& group);
    const MTGroupEntityPtr& showGroup() const { return m_showGroup; }
    const QList<MTUserEntityPtr>& groupUsers() const { return m_groupUsers; }
    void updateGroupUsers();
    // Null without a group; "群聊" for a group without a name.
    QString windowTitle() const;
    int rowNumber() const;
    QList<MTUserEntityPtr> usersForRow(int row) const;

signals:
    void showGroupChanged();

private:
    MTGroupEntityPtr m_showGroup;
    QList<MTUserEntityPtr> m_groupUsers;
};

// A small window of a group's members, six to a row; a click opens the member's card.
class GKGroupDataWindow : public QWidget {
    Q_OBJECT
public:
    explicit GKGroupDataWindow(QWidget* parent = nullptr);
    void setModule(GKGroupDataModule* module);
    QTableWidget* usersDataTableView() const { return m_table; }
    QLabel* titleTextField() const { return m_title; }
    void groupInfoCellSelectUserIndex(int row, int slot);

private:
    void reload();

    GKGroupDataModule* m_module = nullptr;
    QLabel* m_title = nullptr;
    QTableWidget* m_table = nullptr;
};

// One member window and its data for the process; the head bar's group avatar shows it.
class GKGroupInfoManager {
public:
    static GKGroupInfoManager& instance();
    void showGroup(const MTGroupEntityPtr& group);
    void hideGroupUserInfo();
    GKGroupDataWindow* window() const { return m_window; }

private:
    GKGroupDataModule m_module;
    GKGroupDataWindow* m_window = nullptr;
};

} // namespace velune
