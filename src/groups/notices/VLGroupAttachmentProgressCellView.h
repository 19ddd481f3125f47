#pragma once

#include "groups/notices/NoticeRecords.h"

#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace velune::notices {

// One attachment of the composer: its name, a bar while it uploads, its state icon and a
// delete button once the upload has ended. It draws from the attachment record, which the
// draft keeps up to date, so a row drawn again shows the same state.
class VLGroupAttachmentProgressCellView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 26;

    explicit VLGroupAttachmentProgressCellView(QWidget* parent = nullptr);

    void setContentDic(const NoticeAttachmentPtr& attachment);
    const NoticeAttachmentPtr& contentDic() const { return m_attachment; }
    // Draws the record again (its progress or state changed).
    void refresh();
    void setDeleteBlock(std::function<void()> block) { m_deleteBlock = std::move(block); }

    QLabel* titleTF() const { return m_title; }
    QProgressBar* progressIndicator() const { return m_progress; }
    QPushButton* deleteBtn() const { return m_delete; }
    QLabel* stateImgV() const { return m_icon; }
    QString stateImageName() const { return m_iconName; }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    NoticeAttachmentPtr m_attachment;
    std::function<void()> m_deleteBlock;
    QLabel* m_icon = nullptr;
    QLabel* m_title = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_delete = nullptr;
    QString m_iconName;
};

} // namespace velune::notices
