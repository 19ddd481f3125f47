/*
 * Shows one notice as a row, with its attachments as small rows inside it. setContentDic() fills
 * the widgets from the record, decides what is visible and ends in layoutParts(), which places the
 * parts by hand from the widget's size; a resize runs the same layout again. The fold buttons
 * change the shared record and then call back, while edit, pin and delete just call back, so
 * redrawing is left to the owner of the row. Answers that arrive later, to the author lookup or
 * the download question, first check that the row still exists.
 */
#include "groups/notices/VLGroupNoticeCellView.h"

#include "core/crypto/DateFormatter.h"
#include "core/util/StringAddition.h"
#include "groups/notices/NoticeTexts.h"
#include "login/VLTempUserModule.h"
#include "login/VLUserModule.h"
#include "model/MTUserEntity.h"
#include "ui/Alerts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>

#include <cmath>

namespace velune::notices {

namespace nt = noticetexts;

namespace {

constexpr int kInset = 12;
constexpr int kTitleTop = 12;
constexpr int kTitleHeight = 22;
// Measured from the top of the row, while the text itself is a child of the body, so layoutParts()
// subtracts the body's offset.
constexpr int kContentTop = 60;
constexpr int kButtonBar = 30;

QPushButton* greyButton(const QString& name, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: #888888; border: none; padding: 0 4px; }"
                                         "QPushButton:hover { color: rgb(255, 152, 0); }"));
    return button;
}

QString authorNameOf(const QString& imId, const QString& sessionId)
{
    // A user found here wins over a temporary one, even if the nickname comes back empty. An empty
    // result makes writeAuthorLine() ask for the name.
    if (const auto user = VLUserModule::shareInstance().getOriginEntityWithOriginID(imId))
        return user->showNickNameBySessionId(sessionId);
    if (const auto user = VLTempUserModule::shareInstance().getTempUserByImId(imId))
        return user->showNickNameBySessionId(sessionId);
    return {};
}

} // namespace

VLGroupAttachmentCellView::VLGroupAttachmentCellView(const NoticeAttachmentPtr& attachment, QWidget* parent)
    : QWidget(parent), m_attachment(attachment)
{
    setObjectName(QStringLiteral("VLGroupAttachmentCellView"));
    setAttribute(Qt::WA_StyledBackground);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 0, 8, 0);
    // A null attachment gives an empty label.
    m_title = new QLabel(attachment ? attachment->name : QString(), this);
    m_title->setObjectName(QStringLiteral("titleTF"));
    // Names come from other members: shown as written, never as markup.
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(QStringLiteral("color: rgb(46, 120, 214);"));
    m_title->setCursor(Qt::PointingHandCursor);
    row->addWidget(m_title);
    setStyleSheet(QStringLiteral("#VLGroupAttachmentCellView { background: white; }"));
}

void VLGroupAttachmentCellView::enterEvent(QEnterEvent* event)
{
    setStyleSheet(QStringLiteral("#VLGroupAttachmentCellView { background: rgb(247, 247, 247); }"));
    QWidget::enterEvent(event);
}

void VLGroupAttachmentCellView::leaveEvent(QEvent* event)
{
    setStyleSheet(QStringLiteral("#VLGroupAttachmentCellView { background: white; }"));
    QWidget::leaveEvent(event);
}

VLGroupNoticeCellView::VLGroupNoticeCellView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("VLGroupNoticeCellView"));
    // The background comes from the palette, so the row needs no style sheet that could cascade to
    // its children.
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("titleTF"));
    // Title and author come from other members and the back end: never read as markup.
    m_title->setTextFormat(Qt::PlainText);
    QFont titleFont = m_title->font();
    titleFont.setPixelSize(15);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setStyleSheet(QStringLiteral("color: rgb(51, 51, 51);"));
    m_topMark = new QLabel(nt::kPinnedMark, this);
    m_topMark->setObjectName(QStringLiteral("topTF"));
    m_topMark->setAlignment(Qt::AlignCenter);
    m_topMark->setStyleSheet(QStringLiteral("color: white; background: rgb(255, 152, 0); border-radius: 3px; padding: 0 4px;"));
    m_topOpenButton = greyButton(QStringLiteral("topOpenBtn"), this);

    // Everything below the title line is a child of this widget. Hiding it folds the row down to
    // title, mark and upper unfold button, and the children's positions count from its top edge.
    m_bottom = new QWidget(this);
    m_bottom->setObjectName(QStringLiteral("bottomView"));
    m_userName = new QLabel(m_bottom);
    m_userName->setObjectName(QStringLiteral("userNameTF"));
    m_userName->setTextFormat(Qt::PlainText);
    m_userName->setStyleSheet(QStringLiteral("color: #999999;"));
    m_content = new QLabel(m_bottom);
    m_content->setObjectName(QStringLiteral("contentTF"));
    m_content->setFont(contentFont());
    m_content->setWordWrap(true);
    m_content->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_content->setTextFormat(Qt::PlainText);
    m_content->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_content->setStyleSheet(QStringLiteral("color: rgb(51, 51, 51);"));
    m_table = new QListWidget(m_bottom);
    m_table->setObjectName(QStringLiteral("attachmentTable"));
    m_table->setFrameShape(QFrame::NoFrame);
    // layoutParts() gives the table a height computed from its number of attachments instead of
    // letting it scroll.
    m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setSpacing(1);
    m_openButton = greyButton(QStringLiteral("openBtn"), m_bottom);
    m_editButton = greyButton(QStringLiteral("editBtn"), m_bottom);
    m_topButton = greyButton(QStringLiteral("topBtn"), m_bottom);
    m_deleteButton = greyButton(QStringLiteral("deleteBtn"), m_bottom);
    m_editButton->setText(nt::kEdit);
    m_deleteButton->setText(nt::kDeleteButton);
    m_topOpenButton->setText(nt::kUnfold);

    const auto flipOpen = [this](const std::function<void()>& then) {
        if (!m_record)
            return;
        // An unset value counts as folded, so the first click opens the notice. The record changes
        // before the callback runs, because a redraw reads this value; the row does not redraw
        // itself.
        m_record->open = !m_record->open.value_or(false);
        if (then)
            then();
    };
    connect(m_openButton, &QPushButton::clicked, this, [this, flipOpen] { flipOpen(m_openBlock); });
    connect(m_topOpenButton, &QPushButton::clicked, this, [this, flipOpen] { flipOpen(m_topOpenBlock); });
    connect(m_editButton, &QPushButton::clicked, this, [this] { if (m_editBlock) m_editBlock(); });
    connect(m_deleteButton, &QPushButton::clicked, this, [this] { if (m_deleteBlock) m_deleteBlock(); });
    connect(m_topButton, &QPushButton::clicked, this, [this] { if (m_topBlock) m_topBlock(); });
    connect(m_table, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { attachmentPicked(m_table->row(item)); });
    setManagerButtonsShown(false);
}

QFont VLGroupNoticeCellView::contentFont()
{
    QFont font;
    font.setPixelSize(14);
    return font;
}

QString VLGroupNoticeCellView::timeText(qint64 seconds)
{
    DateFormatter formatter;
    formatter.setDateFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return formatter.stringFromDate(QDateTime::fromSecsSinceEpoch(seconds));
}

void VLGroupNoticeCellView::setManagerButtonsShown(bool shown)
{
    m_managerButtons = shown;
    m_editButton->setVisible(shown);
    m_topButton->setVisible(shown);
    m_deleteButton->setVisible(shown);
}

void VLGroupNoticeCellView::setContentDic(const NoticeRecordPtr& record)
{
    m_record = record;
    // With a null record the old texts stay, but the fold buttons and attachmentPicked() do
    // nothing.
    if (!record)
        return;
    const NoticeRecord& r = *record;
    m_title->setText(r.title);
    m_content->setText(r.content);
    m_openButton->setVisible(r.showOpen);
    const bool open = r.open.value_or(false);
    const bool pinned = r.isTop != 0;
    // Three cases: an open notice shows its body with the fold text on the lower button; a folded
    // pinned one shrinks to the title line and offers the upper unfold button; a folded unpinned
    // one keeps its body visible, cut to the height the row was given.
    if (open) {
        m_bottom->show();
        m_topOpenButton->hide();
        m_openButton->setText(nt::kFold);
    } else {
        m_openButton->setText(nt::kUnfold);
        m_topOpenButton->setVisible(pinned);
        m_bottom->setVisible(!pinned);
    }
    m_topMark->setVisible(pinned);
    m_topButton->setText(pinned ? nt::kUnpin : nt::kPin);
    writeAuthorLine();
    // clear() deletes the items together with their widgets, so a reused row drops the previous
    // notice's attachments. Items are added in list order, which lets attachmentPicked() use the
    // table row as an index into the record's list.
    m_table->clear();
    for (const NoticeAttachmentPtr& a : r.list) {
        auto* item = new QListWidgetItem(m_table);
        item->setSizeHint(QSize(0, kAttachmentRowHeight));
        m_table->setItemWidget(item, new VLGroupAttachmentCellView(a, m_table));
    }
    // Set before layoutParts(), which reads it. The explicit layout call is needed because new
    // content in a row of unchanged size brings no resize event.
    m_tableHeight = int(kAttachmentRow * r.list.size());
    layoutParts();
}

void VLGroupNoticeCellView::writeAuthorLine()
{
    // Needs a non-null record, which setContentDic() has checked before calling.
    const NoticeRecordPtr record = m_record;
    const QString time = timeText(record->addtime);
    const QString name = authorNameOf(record->creator, record->groupId);
    // Both values go in with one arg() call, so a name that contains "%2" is not itself replaced
    // by the time.
    m_userName->setText(nt::kAuthorLine.arg(name, time));
    // The lookup runs just when the name is missing and there is a creator to ask about. Until it
    // answers, the line shows the time with an empty name.
    if (!name.isEmpty() || record->creator.isEmpty())
        return;
    QPointer<VLGroupNoticeCellView> self(this);
    // Held weakly, so a pending lookup does not keep a dropped notice alive.
    std::weak_ptr<NoticeRecord> asked = record;
    VLTempUserModule::shareInstance().getTempUserNameForImid(record->creator, [self, asked](const QHash<QString, QString>&, bool) {
        // A reused row may show another notice by now.
        const auto still = asked.lock();
        if (!self || !still || self->m_record != still)
            return;
        // The values in the reply are ignored. The name is read through authorNameOf() again, so
        // it follows the same order and nickname rules as the first try.
        self->m_userName->setText(nt::kAuthorLine.arg(authorNameOf(still->creator, still->groupId), timeText(still->addtime)));
    });
}

void VLGroupNoticeCellView::attachmentPicked(int row)
{
    if (!m_record || row < 0 || row >= m_record->list.size())
        return;
    // The callback holds the attachment itself, so the answer applies to the file that was asked
    // about, even if the row shows another notice by then.
    const NoticeAttachmentPtr a = m_record->list.at(row);
    QPointer<VLGroupNoticeCellView> self(this);
    Alerts::instance().showAlert(nt::kDownloadQuestion.arg(a->name), nt::kDownloadInfo,
                                 QStringList{nt::kDownloadButton, nt::kCancelButton}, [self, a](int response) {
                                     if (!self)
                                         return;
                                     // Cleared on either answer, so the clicked attachment does
                                     // not stay highlighted. Download is the first button because
                                     // it comes first in the list above.
                                     self->m_table->clearSelection();
                                     if (response == Alerts::kFirstButton && self->m_downloader)
                                         self->m_downloader(a->url, a->name);
                                 });
}

void VLGroupNoticeCellView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutParts();
}

void VLGroupNoticeCellView::layoutParts()
{
    const int w = width();
    const int h = height();
    const int textWidth = qMax(10, w - 2 * kInset);
    m_topOpenButton->adjustSize();
    m_topOpenButton->move(w - kInset - m_topOpenButton->width(), kTitleTop);
    m_topMark->adjustSize();
    // The title gets what the mark, the unfold button and two gaps of 8 leave over, even while
    // those two are hidden. At width 560, with a mark of 40 and a button of 50, that is at most
    // 536 - 40 - 50 - 16 = 430; the mark then spans 450 to 490 and the button starts at 498.
    const int titleWidth = qMin(m_title->sizeHint().width(), textWidth - m_topMark->width() - m_topOpenButton->width() - 16);
    m_title->setGeometry(kInset, kTitleTop, qMax(10, titleWidth), kTitleHeight);
    m_topMark->setGeometry(kInset + titleWidth + 8, kTitleTop + 2, m_topMark->width(), kTitleHeight - 4);

    const int bottomTop = kTitleTop + kTitleHeight;
    m_bottom->setGeometry(0, bottomTop, w, qMax(0, h - bottomTop));
    m_userName->setGeometry(kInset, 4, textWidth, 18);
    // Measured in the label's own font, since the attachments are placed by this height. Another
    // font would put them over the text or too far below it.
    const int textHeight = m_record ? int(std::ceil(StringAddition::heightForWidth(m_record->content, textWidth, contentFont()))) : 0;
    const int available = h - kContentTop - kButtonBar - 10;
    // In the body's coordinates: 60 - 34 = 26.
    const int contentTop = kContentTop - bottomTop;
    m_content->setGeometry(kInset, contentTop, textWidth, qMax(0, qMin(textHeight, available)));
    // Attachments show whole or not at all: a folded notice keeps them for its unfolding.
    const int tableTop = contentTop + textHeight + 10;
    // With a text height of 40 and a table height of 52, the table starts at 26 + 40 + 10 = 76 in
    // the body, which is 110 in the row, and ends at 162. It shows once the row is at least 192
    // high, as the button bar needs the last 30.
    const bool fits = bottomTop + tableTop + m_tableHeight <= h - kButtonBar;
    m_table->setVisible(m_tableHeight > 0 && fits);
    m_table->setGeometry(kInset, tableTop, textWidth, m_tableHeight);

    // The bar starts 3 pixels into the row's last 30, converted to the body's coordinates by
    // taking off bottomTop.
    const int barTop = h - bottomTop - kButtonBar + 3;
    m_openButton->adjustSize();
    m_openButton->move(kInset - 4, barTop);
    int x = w - kInset;
    // Placed from the right edge leftwards, so they read edit, pin, delete from left to right.
    // Hidden buttons are placed too, because setManagerButtonsShown() shows them without a new
    // layout.
    for (QPushButton* button : {m_deleteButton, m_topButton, m_editButton}) {
        button->adjustSize();
        x -= button->width();
        button->move(x, barTop);
        x -= 6;
    }
}

void VLGroupNoticeCellView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    QPainter p(this);
    // A separator on the row's last pixel line, inset like the text.
    p.fillRect(QRect(kInset, height() - 1, width() - 2 * kInset, 1), QColor(238, 238, 238));
}

} // namespace velune::notices
