#pragma once

#include <QVariantMap>
#include <QWidget>

#include <memory>
#include <optional>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace velune {

using GroupFileRecordPtr = std::shared_ptr<QVariantMap>;

// One transfer of the list: name, state, size or progress, delete and show-in-folder. It
// follows the manager's notifications for its own record and asks the list to redraw.
class VLDownGroupFileCellView : public QWidget {
    Q_OBJECT
public:
    explicit VLDownGroupFileCellView(QWidget* parent = nullptr);
    ~VLDownGroupFileCellView() override;

    // The state text of a "currentState"; none for a value without one (the text stays).
    static std::optional<QString> stateText(const QString& currentState);
    static bool showsDelete(const QString& currentState);

    void setContentDic(const GroupFileRecordPtr& record);
    const GroupFileRecordPtr& contentDic() const { return m_record; }

    void clickDeleteBtn();
    void clickShowBtn();

private:
    void handleCellContent();
    void updateManagerCellProgress(const QVariantMap& info);
    void updateManagerCell(const QVariantMap& info);

    GroupFileRecordPtr m_record;
    QLabel* m_iconImg;
    QLabel* m_stateImg;
    QLabel* m_titleTF;
    QLabel* m_stateTF;
    QLabel* m_sizeTF;
    QPushButton* m_deleteBtn;
    QPushButton* m_showBtn;
    QProgressBar* m_progressIndicator;
};

// A group's transfer history, newest first, as the popover of the group files window.
class VLDownGroupFileVC : public QWidget {
    Q_OBJECT
public:
    explicit VLDownGroupFileVC(QWidget* parent = nullptr);
    ~VLDownGroupFileVC() override;

    void setGroupId(const QString& groupId) { m_groupId = groupId; }
    QString groupId() const { return m_groupId; }
    void setDataArray(const QVariantList& records);
    const QList<GroupFileRecordPtr>& dataArray() const { return m_dataArray; }
    QList<VLDownGroupFileCellView*> rows() const;

    void startNewDownload(const QVariantMap& record);
    void clickDeleteAll();
    void reloadData();

private:
    QString m_groupId;
    QList<GroupFileRecordPtr> m_dataArray;
    QListWidget* m_tableView;
    QLabel* m_noDataTF;
};

} // namespace velune
