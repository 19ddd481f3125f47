/*
 * Draws one attachment row from its record: icon, name, and either a progress bar or a delete
 * button. setContentDic() stores the record and refresh() derives the whole look from its state
 * and progress, so a change to the record shows after another call of refresh(). Before an upload
 * reports progress, neither bar nor button is visible.
 */
#include "groups/notices/VLGroupAttachmentProgressCellView.h"

#include "groups/notices/NoticeIcons.h"
#include "groups/notices/NoticeTexts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace velune::notices {

namespace nt = noticetexts;

VLGroupAttachmentProgressCellView::VLGroupAttachmentProgressCellView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLGroupAttachmentProgressCellView"));
    setFixedHeight(kHeight);
    // Without this attribute a QWidget subclass with no paintEvent() of its own does not paint a
    // style sheet background. The background rules select by object name, which keeps the children
    // from taking them over.
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(6);
    m_icon = new QLabel(this);
    m_icon->setFixedSize(14, 14);
    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("titleTF"));
    // An edited notice's files carry names other members chose.
    m_title->setTextFormat(Qt::PlainText);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressIndicator"));
    // Progress is held as a fraction, and refresh() scales it to thousandths, finer than the bar's
    // 120 pixels can show.
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(120, 6);
    m_delete = new QPushButton(nt::kDeleteButton, this);
    m_delete->setObjectName(QStringLiteral("deleteBtn"));
    m_delete->setFlat(true);
    m_delete->setCursor(Qt::PointingHandCursor);
    m_delete->setStyleSheet(QStringLiteral("QPushButton { color: #888888; border: none; }"));
    row->addWidget(m_icon);
    row->addWidget(m_title, 1);
    row->addWidget(m_progress);
    row->addWidget(m_delete);
    connect(m_delete, &QPushButton::clicked, this, [this] {
        if (m_deleteBlock)
            m_deleteBlock();
    });
    setStyleSheet(QStringLiteral("#VLGroupAttachmentProgressCellView { background: white; }"));
}

void VLGroupAttachmentProgressCellView::setContentDic(const NoticeAttachmentPtr& attachment)
{
    m_attachment = attachment;
    refresh();
}

void VLGroupAttachmentProgressCellView::refresh()
{
    // A null record leaves the last drawn content in place.
    if (!m_attachment)
        return;
    const NoticeAttachment& a = *m_attachment;
    m_title->setText(a.name);
    const bool failed = a.state == nt::kStateFail;
    const bool done = a.state == nt::kStateSuccess;
    m_title->setStyleSheet(failed ? QStringLiteral("color: red;") : QStringLiteral("color: #888888;"));
    m_iconName = failed ? QStringLiteral("commonIconWarning14") : QStringLiteral("commonIconAttachment14");
    m_icon->setPixmap(noticeIcon(m_iconName));
    m_delete->setVisible(done || failed);
    // The bar shows once progress arrived, until the upload ended.
    const bool uploading = !done && !failed && a.progress >= 0;
    m_progress->setVisible(uploading);
    // The value is clamped before it is scaled, so 0.4256 gives 425 and 1.2 gives 1000. A negative
    // progress does not get here, as uploading is false for it.
    if (uploading)
        m_progress->setValue(int(qBound(0.0, a.progress, 1.0) * 1000));
}

void VLGroupAttachmentProgressCellView::enterEvent(QEnterEvent* event)
{
    setStyleSheet(QStringLiteral("#VLGroupAttachmentProgressCellView { background: rgb(247, 247, 247); }"));
    QWidget::enterEvent(event);
}

void VLGroupAttachmentProgressCellView::leaveEvent(QEvent* event)
{
    setStyleSheet(QStringLiteral("#VLGroupAttachmentProgressCellView { background: white; }"));
    QWidget::leaveEvent(event);
}

} // namespace velune::notices
