#pragma once

#include "model/ModelServices.h"
#include "web/GKHttpModule.h"

#include <QVariantList>
#include <QVariantMap>
#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;

namespace velune {

class VLCreateFolderVC;
class VLDownGroupFileVC;
class VLGroupFileCellView;

// The files and folders one group shares: pages of 20 from the business back end, folders up
// to three deep, search over the whole group, and for the group's managers upload, new
// folder, pin, rename and delete. Transfers go to the transfer manager; its list is the
// popover of the transfer-list button, with this group's transfer count as a badge.
class VLGroupFileVC : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageRows = 20;
    static constexpr int kMaxFolderLevel = 3;

    explicit VLGroupFileVC(QWidget* parent = nullptr);
    ~VLGroupFileVC() override;

    void setGroupEntity(const MTGroupEntityPtr& group);
    const MTGroupEntityPtr& groupEntity() const { return m_groupEntity; }
    QString groupId() const { return m_groupId; }
    // Who manages the group is read again, then the level shown.
    void loadGroupManager();

    // The controls' actions (also driven by the remote control).
    void clickUpload();
    // An upload of a chosen file: checked and queued.
    void uploadPath(const QString& path);
    void clickCreateFolder();
    void clickDownManager();
    void clickRefresh();
    void clickBackward();
    void search(const QString& text);
    void openRow(int row);
    void downloadRow(int row);
    // The more menu's items for a row: "pin", "delete", "rename".
    void operateRow(int row, const QString& action);

    // What it shows.
    const QVariantList& dataArray() const { return m_dataArray; }
    QString levelName() const;
    int badgeCount() const; // -1 while hidden
    bool canManage() const;
    bool folderButtonEnabled() const;
    bool backEnabled() const;
    bool noDataShown() const;
    QList<VLGroupFileCellView*> rows() const;
    VLDownGroupFileVC* transferList() const { return m_downGroupFileVC; }
    VLCreateFolderVC* nameDialog() const { return m_folderVC; }
    QString lastHud() const { return m_lastHud; }

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadFileQuery() { loadPage(m_curPage); }
    // m_curPage becomes page once that page has arrived, so a failed page is asked again.
    void loadPage(int page);
    // The next page, when more are listed and the rows shown leave room below them: without a
    // scroll bar no scrolling could ask for it.
    void loadMoreIfRoom();
    void loadNextPage();
    void reloadTable();
    void updateBadge();
    void hud(const QString& text);
    void sheet(const QString& title, const QString& text);
    void setManagerButtons(bool upload, bool folder);
    QVariantMap levelShown() const;
    void showNameDialog(bool create);
    void nameConfirmed();
    void replaceOperated(const QString& key, const QVariant& value);
    void post(const QString& path, const QJsonObject& params, std::function<void(const QJsonObject&)> success,
              std::function<void()> failure = {});

    MTGroupEntityPtr m_groupEntity;
    QString m_groupId;
    QVariantMap m_currentOperateFile;
    QVariantList m_allLevelParas;
    QVariantList m_dataArray;
    int m_curPage = 1;
    qint64 m_totalCount = 0;
    bool m_isSearching = false;
    WebTaskPtr m_currentTask;
    quint64 m_generation = 0;
    bool m_renaming = false;
    QString m_lastHud;

    QLabel* m_fileNameTF;
    QPushButton* m_backwardBtn;
    QLineEdit* m_searchF;
    QPushButton* m_uploadBtn;
    QPushButton* m_createFolderBtn;
    QPushButton* m_downManagerBtn;
    QPushButton* m_refreshBtn;
    QLabel* m_countTF;
    QListWidget* m_tableView;
    QLabel* m_noDataLab;
    QProgressBar* m_progressIndicator;
    QMenu* m_moreMenu = nullptr;
    VLCreateFolderVC* m_folderVC = nullptr;
    VLDownGroupFileVC* m_downGroupFileVC = nullptr;
};

// The window around the view: closing while the group's transfers run says they go on.
class VLGroupFileWindowC : public QWidget {
    Q_OBJECT
public:
    explicit VLGroupFileWindowC(QWidget* parent = nullptr);
    VLGroupFileVC* contentViewController() const { return m_content; }
    // Closes without the question (another group's window replaces it, logout).
    void closeDirectly();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    VLGroupFileVC* m_content;
    bool m_closing = false;
};

} // namespace velune
