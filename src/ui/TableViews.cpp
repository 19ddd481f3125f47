/*
 * Adapts Qt's views and scroll areas: paging, row painting, click selection, scroll bar drawing
 * and wheel handling. The paging table turns each scroll into a visible and a document rectangle,
 * decides from them whether the bottom is reached, and then moves its state to Loading and calls
 * its delegate; a timer reports the end of movement. The other classes override a few Qt paint or
 * event methods and share no state with it.
 */
#include "ui/TableViews.h"

#include "core/Clock.h"
#include "ui/AvatarViews.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionSlider>
#include <QWheelEvent>

namespace velune {

// ---- load more ------------------------------------------------------------------------------

DMRefreshTableView::DMRefreshTableView(QWidget* parent) : QTableView(parent)
{
    // In this mode the scroll bar counts pixels, which scrollContentsBy() relies on when it builds
    // rectangles from the bar's values.
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
}

// Defined here because the header only forward-declares Timer, and unique_ptr needs the complete
// type to delete it.
DMRefreshTableView::~DMRefreshTableView() = default;

// BottomReached passes straight on to Loading, which asks the delegate for a page each time it is
// set. After the last page every change is ignored, finishedLoading() included. m_state is set
// before the delegate is called, so a delegate that calls finishedLoading() from inside the
// callback ends in Idle.
void DMRefreshTableView::setState(qint32 state)
{
    if (m_isLastPage)
        return;
    m_state = state;
    if (state == Loading) {
        if (m_delegate)
            m_delegate->refreshViewDidLoading(this);
    } else if (state == BottomReached) {
        setState(Loading);
    }
}

void DMRefreshTableView::prepareForNewDisplay(const QRectF& visible, const QRectF& document)
{
    if (m_isPerformSelector) {
        if (m_endTimer)
            m_endTimer->stop();
        m_isPerformSelector = false;
    }
    if (!m_isScrollAnimated) {
        m_isScrollAnimated = true;
        if (m_delegate)
            m_delegate->setTableViewIsScrollAnimated(true, QRectF());
    }
    if (visible.height() >= document.height())
        return;
    const float bottom = float(visible.y() + visible.height());
    // With a document 1000 high and 400 visible, y = 600 is the bottom. Further movement there
    // while Loading asks for nothing; moving up to y = 599 returns to Idle, so the next arrival
    // asks again.
    if (bottom >= document.height()) {
        if (m_state == Idle)
            setState(BottomReached);
        else if (m_state == BottomReached)
            setState(Loading);
    } else if (m_state == Loading) {
        setState(Idle);
    }
    if (!m_isPerformSelector) {
        m_lastRect = visible;
        if (!m_endTimer)
            m_endTimer = Clock::instance().createTimer([this] { stopScrollAnimated(); });
        m_endTimer->start(kEndOfScrollingMs, false);
        m_isPerformSelector = true;
    }
}

void DMRefreshTableView::stopScrollAnimated()
{
    if (m_endTimer)
        m_endTimer->stop();
    // Both flags are cleared before the delegate is called, so a scroll it starts counts as a new
    // one.
    m_isScrollAnimated = false;
    m_isPerformSelector = false;
    if (m_delegate)
        m_delegate->setTableViewIsScrollAnimated(false, m_lastRect);
}

void DMRefreshTableView::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    const QScrollBar* bar = verticalScrollBar();
    const double height = viewport()->height();
    const QRectF visible(horizontalScrollBar()->value(), bar->value(), viewport()->width(), height);
    // The bar's maximum is the height beyond one viewport, so 600 + 400 gives 1000.
    const QRectF document(0, 0, viewport()->width(), bar->maximum() + height);
    prepareForNewDisplay(visible, document);
}

// ---- hover row ------------------------------------------------------------------------------

HoverTableRowView::HoverTableRowView(QObject* parent) : QStyledItemDelegate(parent) {}

QLinearGradient HoverTableRowView::gradientWithColor(const QColor& colour, const QRectF& rect)
{
    QColor clear = colour;
    clear.setAlphaF(0);
    QLinearGradient gradient(rect.topLeft(), rect.topRight());
    gradient.setColorAt(0.0, clear);
    gradient.setColorAt(0.35, colour);
    gradient.setColorAt(0.65, colour);
    gradient.setColorAt(1.0, clear);
    return gradient;
}

QRectF HoverTableRowView::separatorRect(const QRectF& bounds)
{
    return QRectF(bounds.x(), bounds.y() + bounds.height() - 1, bounds.width(), 1);
}

void HoverTableRowView::drawRow(QPainter* painter, const QRectF& bounds, bool mouseInside, bool selected) const
{
    if (!m_background.isValid())
        m_background = Qt::white;
    painter->save();
    painter->fillRect(bounds, m_background);
    if (mouseInside)
        painter->fillRect(bounds, gradientWithColor(Qt::white, bounds));
    const QRectF line = separatorRect(bounds);
    painter->fillRect(line, gradientWithColor(QColor::fromRgbF(0.8, 0.8, 0.8), line));
    if (selected) {
        QPainterPath path;
        path.addRoundedRect(selectionRect(bounds), 10, 10);
        painter->setRenderHint(QPainter::Antialiasing);
        painter->fillPath(path, selectionFill());
        painter->setPen(selectionStroke());
        painter->drawPath(path);
    }
    painter->restore();
}

void HoverTableRowView::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The cast is unchecked, so this delegate may be used only with item views. Without a widget
    // the row counts as not selected.
    const bool selected = (option.state & QStyle::State_Selected)
                          && option.widget
                          && static_cast<const QAbstractItemView*>(option.widget)->selectionMode()
                                 != QAbstractItemView::NoSelection;
    drawRow(painter, option.rect, option.state & QStyle::State_MouseOver, selected);
    // Cell contents keep their normal colours on a selected row.
    QStyleOptionViewItem plain = option;
    plain.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
    plain.backgroundBrush = Qt::NoBrush;
    QStyledItemDelegate::paint(painter, plain, index);
}

// ---- multi-select outline -------------------------------------------------------------------

GKMultiSelectedOutlineView::GKMultiSelectedOutlineView(QWidget* parent) : QTreeView(parent)
{
    setSelectionMode(QAbstractItemView::ExtendedSelection);
}

void GKMultiSelectedOutlineView::mousePressEvent(QMouseEvent* event)
{
    // Ctrl replaces the real modifiers, so a Shift-click toggles too instead of selecting a range.
    // ExtendedSelection is what makes Ctrl toggle. The base class handles this copy, so its
    // accepted flag is carried back to the original.
    QMouseEvent toggled(event->type(), event->position(), event->scenePosition(), event->globalPosition(),
                        event->button(), event->buttons(), Qt::ControlModifier, event->pointingDevice());
    QTreeView::mousePressEvent(&toggled);
    event->setAccepted(toggled.isAccepted());
}

void GKMultiSelectedOutlineView::drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const
{
    if (!model() || !model()->hasChildren(index)) {
        QTreeView::drawBranches(painter, rect, index);
        return;
    }
    const QImage image = RemoteImageSources::instance().named(isExpanded(index) ? openImageName() : closedImageName());
    if (image.isNull()) {
        QTreeView::drawBranches(painter, rect, index);
        return;
    }
    // Scaled to fit 12 by 12 at most: a 24 by 16 image becomes 12 by 8. With an indentation of 20
    // it starts 16 left of rect.right(), centred in the last indentation step, which is this row's
    // own.
    const QSize size = image.size().scaled(rect.size().boundedTo(QSize(12, 12)), Qt::KeepAspectRatio);
    const QRect target(QPoint(rect.right() - indentation() + (indentation() - size.width()) / 2,
                              rect.center().y() - size.height() / 2),
                       size);
    painter->drawImage(target, image);
}

// ---- scrollers and scroll views -------------------------------------------------------------

VLCustomBlackScroller::VLCustomBlackScroller(int grey, QWidget* parent)
    : QScrollBar(parent), m_track(QColor(grey, grey, grey))
{
}

void VLCustomBlackScroller::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_track);
    QStyleOptionSlider option;
    initStyleOption(&option);
    // Only the slider is requested from the style, so that it goes over the grey fill.
    option.subControls = QStyle::SC_ScrollBarSlider;
    style()->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, this);
}

void VLDisenableScrollViewBase::wheelEvent(QWheelEvent* event)
{
    event->ignore();
}

// Wheel events over the contents arrive here first, and the base class would pass them to
// wheelEvent(). Ignoring the event and returning false lets Qt offer it to the parent widgets.
bool VLDisenableScrollViewBase::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::Wheel) {
        event->ignore();
        return false;
    }
    return QScrollArea::viewportEvent(event);
}

} // namespace velune
