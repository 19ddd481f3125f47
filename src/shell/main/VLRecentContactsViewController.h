#pragma once

#include "model/ModelServices.h"

#include <QAbstractListModel>
#include <QHash>
#include <QListView>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class QMenu;
class QPushButton;
class QAction;

namespace velune {

class GKRecentContactsCell;
struct Notification;

// What the list asks of the main window.
class RecentContactsHost {
public:
    virtual ~RecentContactsHost() = default;
    virtual void openSessionChatWithSessionID(const QString& id) = 0;
    virtual void removeSessionFromSessionId(const QString& id, bool needMoveToNextSession) = 0;
    virtual void stopChattingTaskBySessionId(const QString& id) = 0;
    // Shows the personal card; nothing for an unknown user.
    virtual void showUserInfoWindowInObj(QObject* anchor, const MTUserEntityPtr& user) = 0;
    // Closes the open chat's group-information panel.
    virtual void closeGroupInfoView() {}
};

// Rows of the list: the session module's ordered ids.
class RecentSessionsModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    // Follows the module's order by inserting, removing and moving rows, so the rows that stay
    // keep their cells; the sessions that came are added to arrived. False when so many rows
    // changed that the model was reset and every cell is gone.
    bool reload(QStringList* arrived = nullptr);
    void moveRow(int from, int to);
    QStringList ids() const { return m_ids; }
    // -1 for a session without a row.
    int rowOf(const QString& id) const;

private:
    QStringList m_ids;
    // Rebuilt on the first look-up after a change.
    mutable QHash<QString, int> m_rows;
    mutable bool m_rowsStale = true;
};

// The first column of the messages pane: one row per recent session, a context menu that
// pins, mutes and removes, and the cycle through unread rows.
class VLRecentContactsViewController : public QWidget {
    Q_OBJECT
public:
    // Menu positions the rest of the client relies on.
    enum MenuItem { Pin = 2, Unpin = 3, Mute = 5, Unmute = 6, Remove = 8, ViewContact = 10, MenuSize = 11 };
    static constexpr int kRowHeight = 70;
    static constexpr int kTableTop = 66;
    // Rows drawn at once even before the table has its height.
    static constexpr int kMinRowsInView = 16;

    explicit VLRecentContactsViewController(RecentContactsHost* host, QWidget* parent = nullptr);
    ~VLRecentContactsViewController() override;

    // Registers the observers; once.
    void initialData();
    // Reloads the table after the current event.
    void updateData();
    // After the current event: the order, and the rows of these sessions only.
    void updateRows(const QStringList& ids);
    void reloadData();
    void reloadRow(int row);
    void recentContactsVCSelectCellBySessionId(const QString& id);

    // Actions: the click on a row, the context menu and its entries.
    void p_clickTheTableView();
    void menuWillOpen(int clickedRow);
    void topSession();
    void cancelTopSession();
    void shieldSession();
    void cancelShieldSession();
    void viewContact();
    // A null sender is the row's delete button, which leaves the open chat alone.
    void removeSession(QObject* sender);

    void notificationClickChatIcon();
    void notificationClickChatIconJustScroll();

    QListView* tableView() const { return m_table; }
    QMenu* menu() const { return m_menu; }
    RecentSessionsModel* model() const { return m_model; }
    // The row's cell, drawn first when it has none or an old one.
    GKRecentContactsCell* cellAtRow(int row) const;
    // The cell the row has now, as it is; none for most rows out of view.
    GKRecentContactsCell* drawnCell(int row) const;
    qint64 selectMenuIndex() const { return m_selectMenuIndex; }
    void setSelectMenuIndex(qint64 row) { m_selectMenuIndex = row; }
    qint64 unreadIndex() const { return m_unreadIndex; }
    int lastScrolledRow() const { return m_lastScrolledRow; }
    int tableTop() const { return m_tableTop; }
    // The strip above the table that holds the search field.
    QWidget* searchArea() const { return m_searchArea; }
    QString sessionIdAtRow(int row) const;
    // The add button ("发起群聊") beside the search; hidden until an action is set.
    void setNewGroupAction(std::function<void(QWidget* window)> action);
    QPushButton* addChatRoomBtn() const { return m_addChatRoomBtn; }
    // The search field the strip lays out, left of the add button when that is shown.
    void setSearchField(QWidget* field);

signals:
    void reloaded();

protected:
    void resizeEvent(QResizeEvent*) override;
    void showEvent(QShowEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Out of view or hidden a row is only marked stale unless evenOutOfView.
    void configureRow(int row, bool evenOutOfView = false);
    void configureRowsInView();
    std::pair<int, int> rowsInView() const;
    // The rows the viewport shows, in part or whole.
    std::pair<int, int> rowsOnShow() const;
    void queueRestOfReload();
    void summariseRowsNotDrawn();
    // Cells are few and follow the rows in view: a row coming into view takes a spare cell or
    // the one of a row far out of view, so scrolling or a jump builds no widgets.
    GKRecentContactsCell* cellForRow(int row);
    GKRecentContactsCell* newCell();
    void makeCellsAhead();
    void releaseCell(const QString& id);
    void placeCells();
    // How many cells, bound or spare, are kept.
    int spareBudget() const;
    void markCurrentRow();
    void n_receiveReloadRecentContacts(const Notification& note);
    void n_receiveMessageNotification(const Notification& note);
    void messageCancelNotification(const Notification& note);
    void notificationTopOrShieldSession(const Notification& note);
    void changeUILayout(bool reconnectBarShown);
    void moveAfterSort(const QString& id);
    void queueRefresh();
    void refresh();
    bool inRange(qint64 row) const;

    RecentContactsHost* m_host;
    QListView* m_table;
    RecentSessionsModel* m_model;
    QMenu* m_menu;
    QList<QAction*> m_items;
    QWidget* m_searchArea;
    QPushButton* m_addChatRoomBtn = nullptr;
    QPointer<QWidget> m_searchField;
    std::function<void(QWidget*)> m_newGroup;
    qint64 m_selectMenuIndex = -1;
    qint64 m_unreadIndex = 0;
    int m_lastScrolledRow = -1;
    int m_tableTop = kTableTop;
    bool m_initialised = false;
    bool m_reloadQueued = false;
    bool m_placing = false;
    bool m_restQueued = false;
    // What the queued refresh redraws: every row, or the rows of some sessions.
    bool m_pendingAll = false;
    QSet<QString> m_pendingIds;
    // Sessions whose cells changed while out of view or hidden.
    QSet<QString> m_staleRows;
    QHash<QString, GKRecentContactsCell*> m_cells;
    QList<GKRecentContactsCell*> m_spareCells;
};

} // namespace velune
