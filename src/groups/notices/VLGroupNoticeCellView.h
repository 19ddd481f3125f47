#pragma once

#include "groups/notices/NoticeRecords.h"

#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QPushButton;

namespace velune::notices {

// One attachment of a notice row: its name; the row behind it greys while the mouse is over it.
class VLGroupAttachmentCellView : public QWidget {
    Q_OBJECT
public:
    explicit VLGroupAttachmentCellView(const NoticeAttachmentPtr& attachment, QWidget* parent = nullptr);
    const NoticeAttachmentPtr& contentDic() const { return m_attachment; }
    QLabel* titleTF() const { return m_title; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    NoticeAttachmentPtr m_attachment;
    QLabel* m_title = nullptr;
};

// One notice of the list: title, author and time, the pinned mark, the text, the attachments
// and the fold, edit, pin and delete buttons. Folding lives in the record ("open"), so it
// survives reloads; everything else the row does is a callback of the list.
class VLGroupNoticeCellView : public QWidget {
    Q_OBJECT
public:
    // Asks before an attachment is downloaded; (url, name) starts it.
    using Downloader = std::function<void(const QString& url, const QString& name)>;
    static constexpr int kAttachmentRowHeight = 26;

    explicit VLGroupNoticeCellView(QWidget* parent = nullptr);

    void setContentDic(const NoticeRecordPtr& record);
    const NoticeRecordPtr& contentDic() const { return m_record; }
    void setEditBlock(std::function<void()> block) { m_editBlock = std::move(block); }
    void setDeleteBlock(std::function<void()> block) { m_deleteBlock = std::move(block); }
    void setTopBlock(std::function<void()> block) { m_topBlock = std::move(block); }
    void setOpenBlock(std::function<void()> block) { m_openBlock = std::move(block); }
    void setTopOpenBlock(std::function<void()> block) { m_topOpenBlock = std::move(block); }
    // The manager's buttons.
    void setManagerButtonsShown(bool shown);
    void setDownloader(Downloader downloader) { m_downloader = std::move(downloader); }

    // The font the text is drawn in; the list measures row heights with it.
    static QFont contentFont();
    // The written time of a notice ("yyyy-MM-dd HH:mm:ss" in local time).
    static QString timeText(qint64 seconds);

    QLabel* titleTF() const { return m_title; }
    QLabel* contentTF() const { return m_content; }
    QLabel* userNameTF() const { return m_userName; }
    QLabel* topTF() const { return m_topMark; }
    QWidget* bottomView() const { return m_bottom; }
    QListWidget* tableView() const { return m_table; }
    QPushButton* openBtn() const { return m_openButton; }
    QPushButton* topOpenBtn() const { return m_topOpenButton; }
    QPushButton* editBtn() const { return m_editButton; }
    QPushButton* deleteBtn() const { return m_deleteButton; }
    QPushButton* topBtn() const { return m_topButton; }
    int tableHeight() const { return m_tableHeight; }

    // The attachment at a row was picked: asks, then downloads on the first button.
    void attachmentPicked(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void writeAuthorLine();
    void layoutParts();

    NoticeRecordPtr m_record;
    std::function<void()> m_editBlock, m_deleteBlock, m_topBlock, m_openBlock, m_topOpenBlock;
    Downloader m_downloader;
    int m_tableHeight = 0;
    bool m_managerButtons = false;
    QLabel* m_title = nullptr;
    QLabel* m_topMark = nullptr;
    QPushButton* m_topOpenButton = nullptr;
    QWidget* m_bottom = nullptr;
    QLabel* m_userName = nullptr;
    QLabel* m_content = nullptr;
    QListWidget* m_table = nullptr;
    QPushButton* m_openButton = nullptr;
    QPushButton* m_editButton = nullptr;
    QPushButton* m_topButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
};

} // namespace velune::notices
