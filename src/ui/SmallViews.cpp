/*
 * Holds small widgets, window effects and geometry helpers. Widgets that react to the pointer or
 * to focus ask for a repaint and decide in paintEvent what to draw; HoverView instead recolours
 * its parent through the palette. The press handlers accept the event so that it does not travel
 * on to the parent. The window effects make the window the parent of their animations, which
 * delete themselves once stopped.
 */
#include "ui/SmallViews.h"

#include "ui/ImageResources.h"

#include <QAbstractTextDocumentLayout>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QToolButton>
#include <QWindow>

#include <cmath>

namespace velune {

// Works out one axis. A proposed length above the document's centres it: document 100 and visible
// 300 give -100, which leaves 100 free on both sides. Otherwise the position is clamped: proposed
// 900 with document 1000 and visible 300 gives 700.
static double centredOrClamped(double proposedPos, double proposedLen, double documentLen, double visibleLen)
{
    double v;
    if (proposedLen > documentLen) {
        v = (documentLen - visibleLen) / 2;
    } else {
        v = std::min(proposedPos, documentLen - visibleLen);
        // Zero is applied last, so it wins when the document is shorter than the visible length
        // and the far limit is negative.
        v = std::max(v, 0.0);
    }
    return double(std::round(float(v))); // halves away from zero
}

QRectF VLClipView::constrainBoundsRect(const QRectF& p, const QSizeF& document, const QSizeF& visible)
{
    return QRectF(centredOrClamped(p.x(), p.width(), document.width(), visible.width()),
                  centredOrClamped(p.y(), p.height(), document.height(), visible.height()), p.width(), p.height());
}

void ViewFrame::setX(QWidget* v, int x) { v->move(x, v->y()); }
void ViewFrame::setY(QWidget* v, int y) { v->move(v->x(), y); }
void ViewFrame::setWidth(QWidget* v, int width) { v->resize(width, v->height()); }
void ViewFrame::setHeight(QWidget* v, int height) { v->resize(v->width(), height); }
// The width stays and the widget moves: a right edge of 300 on a widget 100 wide puts x at 200.
void ViewFrame::setRight(QWidget* v, int right) { setX(v, right - v->width()); }
void ViewFrame::setUp(QWidget* v, int up) { setY(v, up - v->height()); }

// Gives 2 * 20 + 2 = 42 points. A window 500 wide at x 100 has a d of about 5 and swings between
// 95 and 105.
std::vector<QPointF> WindowEffects::shakePath(const QPointF& origin, double width)
{
    const double d = width * double(0.01f);
    std::vector<QPointF> path{origin};
    for (int i = 0; i < kShakeSwings; ++i) {
        path.emplace_back(origin.x() - d, origin.y());
        path.emplace_back(origin.x() + d, origin.y());
    }
    path.push_back(origin);
    return path;
}

void WindowEffects::beginShakeAnimation(QWidget* window)
{
    const auto path = shakePath(window->pos(), window->width());
    auto* animation = new QPropertyAnimation(window, "pos", window);
    animation->setDuration(kShakeMs);
    // The key times run evenly from 0 to 1. Dividing by the size less one puts the last point
    // exactly on 1, so the window ends where it began; 41 steps in 500 ms are about 12 ms each.
    for (size_t i = 0; i < path.size(); ++i)
        animation->setKeyValueAt(double(i) / double(path.size() - 1), path[i].toPoint());
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void WindowEffects::fadeInAnimation(QWidget* window)
{
    auto* animation = new QPropertyAnimation(window, "windowOpacity", window);
    animation->setDuration(kFadeMs);
    // The fade starts from the current opacity, so the caller lowers it first; a window already at
    // 1 shows no change.
    animation->setStartValue(window->windowOpacity());
    animation->setEndValue(1.0);
    animation->setEasingCurve(QEasingCurve::InQuad);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QWidget* WindowEffects::addCloseButtonAtTopLeft(QWidget* window)
{
    // Changing this flag hides a window that is already on screen, so it has to be shown again
    // afterwards.
    window->setWindowFlag(Qt::FramelessWindowHint, true);
    auto* button = new QToolButton(window);
    button->setObjectName(QStringLiteral("closeButton"));
    button->setAutoRaise(true);
    button->setText(QStringLiteral("×"));
    button->adjustSize();
    button->move(10, 10);
    button->raise();
    QObject::connect(button, &QToolButton::clicked, window, &QWidget::close);
    return button;
}

void GKSplitView::customDividerColor(const QColor& colour)
{
    m_divider = colour;
    // HexArgb writes the alpha in front of the colour, so a translucent divider keeps its
    // transparency in the style sheet.
    setStyleSheet(QStringLiteral("QSplitter::handle { background-color: %1; }").arg(colour.name(QColor::HexArgb)));
}

VLTextViewWithPlaceHolder::VLTextViewWithPlaceHolder(QWidget* parent)
    : QTextEdit(parent)
{
    setAcceptRichText(false);
}

// Focus alone hides the placeholder, even while the text is still empty, which is why both focus
// handlers ask for a repaint.
bool VLTextViewWithPlaceHolder::showsPlaceholder() const
{
    return document()->isEmpty() && !hasFocus();
}

void VLTextViewWithPlaceHolder::paintEvent(QPaintEvent* event)
{
    QTextEdit::paintEvent(event);
    if (!showsPlaceholder())
        return;
    // A text edit draws its content on the viewport, so the painter opens there and not on the
    // widget itself. The document margin places the placeholder where typed text would begin.
    QPainter painter(viewport());
    QFont font(QStringLiteral("PingFang SC"));
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(placeholderColor());
    const double margin = document()->documentMargin();
    painter.drawText(QRectF(margin, margin, viewport()->width(), viewport()->height()), Qt::AlignLeft | Qt::AlignTop, placeholder());
}

void VLTextViewWithPlaceHolder::focusInEvent(QFocusEvent* event)
{
    // update() only queues the repaint, so it is painted after the base class has handled the
    // focus change.
    viewport()->update();
    QTextEdit::focusInEvent(event);
}

void VLTextViewWithPlaceHolder::focusOutEvent(QFocusEvent* event)
{
    viewport()->update();
    QTextEdit::focusOutEvent(event);
}

WhiteBackgroundView::WhiteBackgroundView(QWidget* parent)
    : QWidget(parent)
{
}

void WhiteBackgroundView::setColor(const QBrush& brush)
{
    m_color = brush;
    update();
}

void WhiteBackgroundView::paintEvent(QPaintEvent* event)
{
    // Only the exposed part is filled. The brush origin stays at the widget's corner, so a tiled
    // image lines up across partial repaints.
    QPainter(this).fillRect(event->rect(), m_color);
}

void VLHoverView::setMouseInside(bool inside)
{
    if (inside == m_mouseInside)
        return;
    m_mouseInside = inside;
    update();
}

void VLHoverView::enterEvent(QEnterEvent* event)
{
    setMouseInside(true);
    QWidget::enterEvent(event);
}

void VLHoverView::leaveEvent(QEvent* event)
{
    setMouseInside(false);
    QWidget::leaveEvent(event);
}

void VLHoverView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // A default QColor is invalid, so nothing is filled until a hover colour has been set.
    if (m_mouseInside && m_hoverColor.isValid())
        QPainter(this).fillRect(rect(), m_hoverColor);
}

HoverView::HoverView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_Hover);
}

void HoverView::enterEvent(QEnterEvent* event)
{
    if (QWidget* parent = parentWidget()) {
        m_rememberedAutoFill = parent->autoFillBackground();
        // The colour is kept only when the parent was filling its background. Left empty, it tells
        // leaveEvent to give the parent a default palette.
        m_remembered.reset();
        if (m_rememberedAutoFill)
            m_remembered = parent->palette().color(QPalette::Window);
        QPalette palette = parent->palette();
        palette.setColor(QPalette::Window, hoverBackground());
        parent->setPalette(palette);
        // A plain widget paints its palette's window colour only with auto-fill on; leaveEvent
        // puts the remembered flag back.
        parent->setAutoFillBackground(true);
    }
    QWidget::enterEvent(event);
}

void HoverView::leaveEvent(QEvent* event)
{
    if (QWidget* parent = parentWidget()) {
        if (m_remembered) {
            QPalette palette = parent->palette();
            palette.setColor(QPalette::Window, *m_remembered);
            parent->setPalette(palette);
        } else {
            parent->setPalette(QPalette());
        }
        parent->setAutoFillBackground(m_rememberedAutoFill);
    }
    QWidget::leaveEvent(event);
}

VLRightView::VLRightView(QWidget* parent)
    : QWidget(parent)
{
    hide();
}

void VLRightView::mousePressEvent(QMouseEvent* event)
{
    hide();
    event->accept();
}

void GSMaskView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
}

void VLCustomViewCanMoveWindow::mousePressEvent(QMouseEvent* event)
{
    // The window handle is null until the native window exists, and the press then moves nothing.
    // Once started, the window system runs the drag, so no move events are handled here.
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
    event->accept();
}

BackgroudView::BackgroudView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_StyledBackground);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    setPalette(palette);
}

void BackgroudView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A view of 100 by 40 placed at 30, 10 in its parent gets red from 30, 10 on, 70 wide and 30
    // high; at 0, 0 it is red all over.
    painter.fillRect(redRect(), Qt::red);
}

void GKCornerView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(event->rect()), 18, 18);
    painter.fillPath(path, QColor::fromRgbF(1, 1, 1, 0.3f));
}

void GKImageSpreadView::paintEvent(QPaintEvent*)
{
    if (backgroundImage.isNull())
        return;
    QPainter painter(this);
    // Source mode replaces the pixels underneath, alpha included, in place of blending the image
    // over them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(QRectF(rect()), backgroundImage);
}

GKPatternView::GKPatternView(const QString& imageName, QWidget* parent)
    : QWidget(parent)
    , m_imageName(imageName)
{
}

void GKPatternView::paintEvent(QPaintEvent* event)
{
    // The lookup runs on each paint, but a found image is decoded once and then comes from the
    // cache. A missing one leaves the view undrawn.
    const QImage tile = applicationImageNamed(m_imageName);
    if (!tile.isNull())
        QPainter(this).fillRect(event->rect(), QBrush(tile));
}

void VLGradientViewPersonal::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // -180 degrees: from the right edge to the left.
    QLinearGradient gradient(QPointF(width(), 0), QPointF(0, 0));
    gradient.setColorAt(0, QColor(241, 240, 240));
    gradient.setColorAt(1, QColor(236, 242, 246));
    QPainterPath path;
    path.addRoundedRect(QRectF(0, 0, width(), height()), 5, 5);
    painter.fillPath(path, gradient);
}

void GKCornerRadiusTextField::paintEvent(QPaintEvent* event)
{
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(event->rect()), 4, 4);
    painter.fillPath(path, QColor(Qt::red));
}

// Walks the document's blocks and unites the natural rectangles of their lines, first in document
// coordinates. A block that touches the visible area counts with all its lines, so the result can
// reach beyond the viewport.
QRectF textContentRect(const QTextEdit* view)
{
    QTextDocument* doc = view->document();
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    if (!layout)
        return {};
    // The visible rectangle in document coordinates.
    const QRectF visible(QPointF(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value()),
                         QSizeF(view->viewport()->size()));
    QRectF result;
    bool walked = false;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QRectF blockRect = layout->blockBoundingRect(block);
        if (!blockRect.intersects(visible))
            continue;
        walked = true;
        const QTextLayout* lines = block.layout();
        for (int i = 0; i < lines->lineCount(); ++i) {
            // Line rectangles are relative to their block, so the block's corner is added.
            const QRectF used = lines->lineAt(i).naturalTextRect().translated(blockRect.topLeft());
            result = result.isNull() ? used : result.united(used);
        }
    }
    // Returning here keeps the empty rectangle at the origin, not shifted by the scroll offset.
    if (!walked)
        return {};
    // Into the viewport's coordinates: moved once by the scroll offset.
    return result.translated(-visible.topLeft());
}

} // namespace velune
