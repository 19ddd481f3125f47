/*
 * Lays out a chat by hand on one document widget, from top to bottom, with m_bottom as the y where
 * the next item starts. append places one message there and moves m_bottom past it; the methods
 * that add content then resize the document and scroll if needed. Loading older messages is a
 * round trip: clickTheLoadHistoryButton notes the document's height and asks the delegate, which
 * is expected to add messages at the head and then call loadMessageFinishForCount to restore the
 * reading place. A click on a name goes through one shared menu to the same delegate.
 */
#include "msgview/nativelist/MessageShowView.h"

#include "login/VLUserModule.h"
#include "model/MTUserEntity.h"
#include "ui/AvatarViews.h"

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace velune {

namespace {

const char* const kUserIdKey = "NameButtonUserIDKey";

class PullArea : public QWidget {
public:
    explicit PullArea(MessageShowView* owner) : m_owner(owner) {}

protected:
    // The base handler ignores the event, so a wheel turn not taken here travels on to the scroll
    // area and scrolls it. The enabled check stops further pulls while a load runs and after the
    // history has ended.
    void wheelEvent(QWheelEvent* event) override
    {
        // A pull past the top asks for older messages, as the button does.
        if (event->angleDelta().y() > 0 && m_owner->verticalScrollBar()->value() == 0 &&
            m_owner->loadHistoryButton()->isEnabled()) {
            m_owner->clickTheLoadHistoryButton();
            event->accept();
            return;
        }
        QWidget::wheelEvent(event);
    }

private:
    MessageShowView* m_owner;
};

} // namespace

MessageShowView::MessageShowView(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    // The document is sized by hand from m_bottom, so the scroll area must not stretch it.
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_document = new PullArea(this);
    m_document->setObjectName(QStringLiteral("documentView"));
    setWidget(m_document);
    avatarOf = [](const QString& userId) {
        const MTUserEntityPtr user = VLUserModule::shareInstance().getOriginEntityWithOriginID(userId);
        return user ? user->avatar() : QString();
    };

    m_loadHistory = new QPushButton(kLoadMore, m_document);
    m_loadHistory->setObjectName(QStringLiteral("loadHistoryButton"));
    m_loadHistory->setFlat(true);
    connect(m_loadHistory, &QPushButton::clicked, this, &MessageShowView::clickTheLoadHistoryButton);

    // A child of the view rather than of the document, so it keeps its corner while the messages
    // scroll.
    m_newMessages = new QPushButton(QStringLiteral("↓"), this);
    m_newMessages->setObjectName(QStringLiteral("showNewMsgBtn"));
    m_newMessages->hide();
    connect(m_newMessages, &QPushButton::clicked, this, &MessageShowView::scrollToDocumentEnd);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (isScrollBottom())
            m_newMessages->hide();
    });
    m_document->resize(viewport()->width(), int(m_bottom + kBubbleGap));
    m_loadHistory->setGeometry(m_document->width() / 2 - 20, 0, 40, 30);
}

void MessageShowView::setType(int type)
{
    if (type == 0)
        m_bubbleLeftGap = 35;
    else if (type == 1)
        m_bubbleLeftGap = 15;
}

double MessageShowView::distanceFromEnd() const
{
    const double top = verticalScrollBar()->value();
    const double visible = viewport()->height();
    return std::abs(top - (m_bottom - visible));
}

// Places the label at m_bottom but leaves m_bottom alone; the caller adds the 15 of its height.
QLabel* MessageShowView::timeLine(const QString& text)
{
    auto* line = new QLabel(text, m_document);
    line->setObjectName(QStringLiteral("timeLine"));
    line->setAlignment(Qt::AlignCenter);
    QPalette p = line->palette();
    p.setColor(QPalette::WindowText, Qt::gray);
    line->setPalette(p);
    line->setGeometry(0, int(m_bottom), viewport()->width(), 15);
    line->show();
    return line;
}

// From m_bottom 30, a time line leads to 45 and a name row to 65; content 40 high makes a bubble
// of 40 + 2 * 8 = 56, so m_bottom ends at 121. The gap below the bubble is left to the caller.
void MessageShowView::append(QWidget* messageView, bool atLeft, const QString& name, const QString& time,
                             const QString& userId)
{
    if (!time.isEmpty()) {
        timeLine(time);
        m_bottom += 15;
    }
    if (atLeft && !name.isEmpty()) {
        auto* avatar = new VLDefaultAvatorImageView(m_document);
        avatar->setObjectName(QStringLiteral("senderAvatar"));
        avatar->setGeometry(10, int(m_bottom), 20, 20);
        if (avatarOf) {
            // A user made for this one view, with just the id and whatever avatarOf returned, so
            // the owner can replace the picture's source.
            auto user = MTUserEntity::create();
            user->setID(userId);
            user->setAvatar(avatarOf(userId));
            avatar->setUser(*user);
        }
        avatar->show();
        // A sender the owner does not know yet shows its id.
        const QString title = name.startsWith(kUnknownName) ? userId : name;
        auto* button = new QPushButton(title, m_document);
        button->setObjectName(QStringLiteral("nameButton"));
        button->setFlat(true);
        // clickTheNameButton reads this back, which lets all name buttons share one menu.
        button->setProperty(kUserIdKey, userId);
        button->setGeometry(int(m_bubbleLeftGap), int(m_bottom), 55, 20);
        connect(button, &QPushButton::clicked, this, [this, button] { clickTheNameButton(button); });
        button->show();
        m_bottom += 20;
    }
    const QSize content = messageView->size();
    // m_bottom still equals kTopGap when neither a time line nor a name row came first. Such an
    // opening bubble starts at 50 instead of 30, until a head insertion clears the flag.
    const double y = (m_documentBeginAddGap && m_bottom == kTopGap) ? kFirstBubbleY : m_bottom;
    const int w = content.width() + 2 * int(kBubblePadding);
    const int h = content.height() + 2 * int(kBubblePadding);
    auto* bubble = new QFrame(m_document);
    bubble->setObjectName(atLeft ? QStringLiteral("bubble_left") : QStringLiteral("bubble_right"));
    bubble->setStyleSheet(atLeft ? QStringLiteral("QFrame#bubble_left { background: #ffffff; border-radius: 10px; }")
                                 : QStringLiteral("QFrame#bubble_right { background: #cfe6ff; border-radius: 10px; }"));
    const int x = atLeft ? int(m_bubbleLeftGap) : viewport()->width() - w - 15;
    bubble->setGeometry(x, int(y), w, h);
    // The bubble now owns the view, and bubbleOf relies on this parent link. setParent hides a
    // widget, hence the show below.
    messageView->setParent(bubble);
    messageView->setGeometry(int(kBubblePadding), int(kBubblePadding), content.width(), content.height());
    messageView->show();
    bubble->show();
    m_bottom = y + h;
}

void MessageShowView::addMessageViewOnTail(QWidget* messageView, bool atLeft, const QString& name, const QString& time,
                                           bool forceScroll, const QString& userId)
{
    if (!messageView)
        return;
    // Measured before append moves m_bottom; otherwise the new message's own height would count as
    // distance from the end.
    const double distance = distanceFromEnd();
    append(messageView, atLeft, name, time, userId);
    setDocumentHeight(m_bottom + kBubbleGap);
    if (distance < kNearEnd || forceScroll)
        scrollToDocumentEnd();
    // Added last, because the document height and scrollToDocumentEnd above each add the gap
    // themselves.
    m_bottom += kBubbleGap;
}

void MessageShowView::addMessageViewOnHead(const QList<QWidget*>& views, const QList<bool>& atLefts,
                                           const QStringList& names, const QStringList& times, const QStringList& userIds)
{
    const double distance = distanceFromEnd();
    // Collected before the new widgets exist, so just the old ones are shifted. The load button is
    // among them and is put back at y 0 afterwards.
    const QList<QWidget*> earlier = m_document->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* w : earlier)
        w->hide();
    const double saved = m_bottom;
    m_bottom = kTopGap;
    m_documentBeginAddGap = false;
    for (qsizetype i = 0; i < views.size(); ++i) {
        if (!views.at(i))
            continue;
        // Lists shorter than views are allowed: a missing side counts as left, missing texts as
        // empty.
        const bool left = atLefts.value(i, true);
        append(views.at(i), left, names.value(i), times.value(i), userIds.value(i));
        m_bottom += kBubbleGap;
    }
    // One message with content 40 high gives m_bottom 30 + 56 + 20 = 106, so block is 76: an old
    // widget at y 30 moves to 106, and a saved bottom of 200 becomes 276.
    const double block = m_bottom - kTopGap;
    for (QWidget* w : earlier) {
        w->move(w->x(), w->y() + int(block));
        w->show();
    }
    m_bottom = saved + block;
    setDocumentHeight(m_bottom + kBubbleGap);
    m_loadHistory->move(m_loadHistory->x(), 0);
    if (distance < kNearEnd)
        scrollToDocumentEnd();
}

void MessageShowView::addHintWithContent(const QString& text)
{
    QLabel* line = timeLine(text);
    line->setObjectName(QStringLiteral("hintLine"));
    m_bottom += 15 + kBubbleGap;
    setDocumentHeight(m_bottom + kBubbleGap);
    scrollToDocumentEnd();
}

void MessageShowView::clickTheLoadHistoryButton()
{
    m_loadHistory->setEnabled(false);
    if (!loadDelegate)
        return;
    // Noted before the call, since the delegate may add the messages and finish before
    // touchToRefresh returns.
    m_oldDocumentHeight = m_document->height();
    loadDelegate->touchToRefresh();
}

// Ends a load. If the document grew from 600 to 900, the bar goes to 300, where the old top now
// lies. A count of 0 leaves the button disabled for good, which also turns pulls off.
void MessageShowView::loadMessageFinishForCount(int count)
{
    // The message that was first before stays where it was.
    verticalScrollBar()->setValue(int(m_document->height() - m_oldDocumentHeight));
    if (count != 0) {
        m_loadHistory->setEnabled(true);
    } else {
        m_loadHistory->setText(kNoMore);
        m_loadHistory->setEnabled(false);
    }
}

void MessageShowView::scrollToDocumentEnd()
{
    const double visible = viewport()->height();
    verticalScrollBar()->setValue(visible > m_bottom ? 0 : int(m_bottom - visible + kBubbleGap));
    // Hidden here as well, because valueChanged is not emitted when the bar already stands at that
    // value.
    m_newMessages->hide();
}

bool MessageShowView::isScrollBottom() const
{
    return m_document->height() <= verticalScrollBar()->value() + viewport()->height();
}

void MessageShowView::needShowNewMsgBtn(bool show) { m_newMessages->setVisible(show); }

QMenu* MessageShowView::userOperationMenu()
{
    if (!m_menu) {
        m_menu = new QMenu(this);
        m_menu->addAction(QStringLiteral("开始聊天"), this, [this] { selectTheMenuItem(0); });
        m_menu->addAction(QStringLiteral("查看资料"), this, [this] { selectTheMenuItem(1); });
    }
    return m_menu;
}

void MessageShowView::clickTheNameButton(QPushButton* button)
{
    if (!button)
        return;
    // Stored first: popup returns at once, and selectTheMenuItem needs the id when the pick comes
    // later.
    m_operationUserID = button->property(kUserIdKey).toString();
    userOperationMenu()->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void MessageShowView::selectTheMenuItem(int tag)
{
    if (loadDelegate)
        loadDelegate->messageShowViewSelectTheUserID(this, m_operationUserID, tag);
}

QWidget* MessageShowView::bubbleOf(QWidget* messageView) { return messageView ? messageView->parentWidget() : nullptr; }

void MessageShowView::messageViewDidResize(QWidget* messageView, const QSize& content)
{
    QWidget* bubble = bubbleOf(messageView);
    // Turns away views that append did not place in this list.
    if (!bubble || bubble->parentWidget() != m_document)
        return;
    const QRect old = bubble->geometry();
    const int w = content.width() + 2 * int(kBubblePadding);
    const int h = content.height() + 2 * int(kBubblePadding);
    // The side is read back from the old x. A right bubble keeps its right edge: viewport 400 and
    // content 100 give w 116 and x 400 - 15 - 116 = 269.
    const int x = old.x() == int(m_bubbleLeftGap) ? old.x() : viewport()->width() - 15 - w;
    bubble->setGeometry(x, old.y(), w, h);
    messageView->setGeometry(int(kBubblePadding), int(kBubblePadding), content.width(), content.height());
    subviewsBelow(old.y(), h - old.height());
}

// The comparison is strict, so the resized bubble itself, at exactly y, stays put. A negative
// delta pulls the later widgets up.
void MessageShowView::subviewsBelow(double y, double delta)
{
    for (QWidget* w : m_document->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (w->y() > y)
            w->move(w->x(), w->y() + int(delta));
    m_bottom += delta;
    m_document->resize(viewport()->width(), int(std::max<double>(m_bottom, viewport()->height())));
}

void MessageShowView::setDocumentHeight(double height)
{
    m_document->resize(viewport()->width(), int(height));
}

void MessageShowView::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    m_document->resize(viewport()->width(), int(m_bottom + kBubbleGap));
    m_loadHistory->setGeometry(m_document->width() / 2 - 20, m_loadHistory->y(), 40, 30);
    m_newMessages->setGeometry(viewport()->width() - 40, viewport()->height() - 40, 28, 28);
}

} // namespace velune
