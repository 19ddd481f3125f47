#pragma once

#include "groups/notices/GroupNoticeList.h"
#include "groups/notices/VLCreateGroupNoticeVC.h"
#include "model/ModelServices.h"
#include "ui/TableViews.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;
class QStandardItemModel;

namespace velune::notices {

class VLGroupNoticeCellView;

// The notices window of one group: every member reads the notices and downloads their
// attachments; managers also publish, edit, pin, unpin and delete them. A publication is
// announced in the group chat, a pin or delete told to the members by the notice command.
class VLGroupNoticeVC : public QWidget, public DMRefreshTableViewDelegate {
    Q_OBJECT
public:
    static constexpr int kButtonBand = 54;

    explicit VLGroupNoticeVC(QWidget* parent = nullptr);
    ~VLGroupNoticeVC() override;

    // Shows the group (a new one empties the list), then reads the rights and the first page.
    void setGroupEntity(const MTGroupEntityPtr& group);
    const MTGroupEntityPtr& groupEntity() const { return m_group; }
    // The group's session id.
    QString groupId() const { return m_list.groupId(); }
    // The rights again, then the page as it stands.
    void loadGroupManager();
    // The notice to open when the next page arrives; none for none.
    void setScrollToId(std::optional<qint64> id) { m_list.setScrollToId(id); }
    std::optional<qint64> scrollToId() const { return m_list.scrollToId(); }

    void refreshViewDidLoading(DMRefreshTableView* table) override;

    // The composer's publish callback.
    void loadUpdateNotice();
    // Pin or unpin, delete after asking, edit in the composer.
    void loadUpdateNoticeTop(const NoticeRecordPtr& record);
    void deleteNotice(const NoticeRecordPtr& record);
    void editNotice(const NoticeRecordPtr& record);
    // The create button.
    void openComposer();

    GroupNoticeList& list() { return m_list; }
    QPushButton* createBtn() const { return m_createButton; }
    QLabel* noDataLab() const { return m_noData; }
    DMRefreshTableView* tableView() const { return m_table; }
    VLCreateGroupNoticeVC* createVC() const { return m_composer.data(); }
    VLGroupNoticeCellView* cellAt(int row) const;
    int tableTop() const { return m_tableTop; }
    double rowHeightAt(int row) const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadNoticeQuery(int page);
    void reloadTable();
    void setManager(bool manager);
    void showText(const QString& text);
    VLCreateGroupNoticeVC* composer();
    void presentComposer();
    void startSendNoticeMessage(const QString& group, const QString& title, const QString& text,
                                const NoticeAttachments& list, const QJsonValue& id);

    MTGroupEntityPtr m_group;
    GroupNoticeList m_list;
    bool m_manager = false;
    int m_tableTop = -kButtonBand;
    QPointer<VLCreateGroupNoticeVC> m_composer;
    QPushButton* m_createButton = nullptr;
    QLabel* m_noData = nullptr;
    DMRefreshTableView* m_table = nullptr;
    QStandardItemModel* m_model = nullptr;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace velune::notices
