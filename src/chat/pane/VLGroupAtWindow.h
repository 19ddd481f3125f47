#pragma once

#include "model/ModelServices.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

class QListView;

namespace velune {

class AvatarFaces;
struct Notification;

// The floating list of a group's members that the chat pane shows under the caret while a
// mention is typed. It filters by name, remark, phone and pinyin, may offer the all-members
// entry and hands the chosen member to the pane. It never takes the keyboard focus: the pane
// moves its selection. The rows are a model drawn by a delegate: only the rows on show are
// painted, an arriving avatar repaints its own rows, found by member id (once for a burst,
// nothing while hidden), and the selection stays on its member across a reload, so a large
// group costs O(n).
class VLGroupAtWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString kAllMembersId = QStringLiteral("-1");
    static constexpr int kRowHeight = 26;

    // A window of its own, owned by the pane it serves.
    explicit VLGroupAtWindow(QWidget* owner = nullptr);
    ~VLGroupAtWindow() override;

    // The entry for all members, with the group's avatar.
    static MTUserEntityPtr makeAtAllUser(const MTGroupEntityPtr& group);
    // Whether a member matches a search (t is compared in lower case, a phone number as typed).
    static bool userMatchesSearch(const MTUserEntity& user, const QString& search);

    void setGroupEntity(const MTGroupEntityPtr& group);
    const MTGroupEntityPtr& groupEntity() const { return m_groupEntity; }
    void setSelectBlock(std::function<void(const MTUserEntityPtr&)> block) { m_selectBlock = std::move(block); }

    const QList<MTUserEntityPtr>& allShowUsers() const { return m_allShowUsers; }
    const QList<MTUserEntityPtr>& allUsers() const { return m_allUsers; }
    const MTUserEntityPtr& atAllUser();

    void searchTextDidChanged(const QString& text, std::function<void(int count)> block);
    void loadAtAllAuthority();
    void loadGroupManager();
    void addAtAllData(bool add);
    void removeAtAllUser();
    void setUpDatas();
    void setDataToTableView(const QList<MTUserEntityPtr>& users);
    void clickMyTableView();
    void updateUserAtList(const Notification& note);

    // The table's selection; -1 when none.
    int selectedRow() const;
    void selectRow(int row);
    int rowCount() const;
    QListView* tableView() const { return m_tableView; }

    // What a row draws: the name, and the avatar as a picture or an initial on a colour.
    struct Avatar {
        QImage image;
        QString initial; // empty for a photo
    };
    QString rowName(int row) const;
    Avatar rowAvatar(int row);
    // How often an avatar was looked up in the cache, for the tests.
    int avatarLookups() const;

private:
    class Model;
    class Delegate;
    void searchUser(const QString& text, std::function<void(int count)> block);
    void reloadData();
    void onFocusWindowChanged();
    void avatarArrived(const QString& key);

    QListView* m_tableView = nullptr;
    Model* m_model = nullptr;
    MTGroupEntityPtr m_groupEntity;
    std::function<void(const MTUserEntityPtr&)> m_selectBlock;
    QList<MTUserEntityPtr> m_allUsers;
    QList<MTUserEntityPtr> m_showUsers;
    QList<MTUserEntityPtr> m_allShowUsers;
    MTUserEntityPtr m_atAllUser;
    QString m_searchText;
    QPointer<QWindow> m_lastFocusWindow;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    AvatarFaces* m_faces = nullptr;
};

} // namespace velune
