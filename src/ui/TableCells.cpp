/*
 * Draws item-view cells and decides what a press and release on them does. Geometry and drawing
 * sit in plain cell objects; their delegates pass in each row's rectangle, text and state, so one
 * cell can serve many rows. For clicks the cell remembers which area was pressed and the delegate
 * which row, and both must match on release before an action runs. Free functions supply title
 * rectangles and colours.
 */
#include "ui/TableCells.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace velune {

QColor selectionColor(RowViewStyle style)
{
    switch (style) {
    case RowViewStyle::Base: return QColor(226, 226, 226);
    case RowViewStyle::F7Base: return QColor(247, 247, 247);
    case RowViewStyle::WhiteBase: return QColor(Qt::white);
    case RowViewStyle::OrangeBase: return QColor(255, 240, 217);
    case RowViewStyle::Clean: return QColor(Qt::transparent);
    case RowViewStyle::DM: return QColor(Qt::red);
    }
    return QColor(Qt::transparent);
}

GKRowDelegate::GKRowDelegate(RowViewStyle style, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_style(style)
{
}

void GKRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    const auto* view = qobject_cast<const QAbstractItemView*>(option.widget);
    const bool selects = !view || view->selectionMode() != QAbstractItemView::NoSelection;
    if ((opt.state & QStyle::State_Selected) && selects)
        painter->fillRect(opt.rect, selectionColor(m_style));
    // The base class would paint its own highlight and focus frame over the fill. The flags are
    // cleared on a copy because the option is const.
    opt.state &= ~QStyle::State_Selected;
    opt.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, opt, index);
}

QFont ImageAndTextCell::smallSystemFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(11);
    return font;
}

QRectF ImageAndTextCell::titleRectForBounds(const QRectF& bounds) const
{
    // Clamped so that narrow bounds give a width of 0, not a negative one: a 16-wide image makes
    // the strip 19, which bounds 10 wide cut to 10.
    const double strip = std::min(leadingStrip(), bounds.width());
    return QRectF(bounds.x() + strip + 5, bounds.y() + 2, bounds.width() - strip, bounds.height() - 4);
}

QSizeF ImageAndTextCell::cellSize(const QSizeF& standard) const
{
    return QSizeF(standard.width() + leadingStrip(), standard.height());
}

QRectF ImageAndTextCell::groupTextFrame(const QRectF& frame, double titleHeight)
{
    // A 30-high frame and a 15-high title give floor(7.5) = 7, so the text frame starts 7 down and
    // is 16 high. A title taller than the frame makes the offset negative and grows the frame both
    // ways.
    const double offset = std::floor((frame.height() - titleHeight) / 2);
    return QRectF(frame.x(), frame.y() + offset, frame.width(), frame.height() - 2 * offset);
}

static void drawTitle(QPainter* painter, const QRectF& frame, const QString& title, const QFont& font, bool centred)
{
    painter->setFont(font);
    QRectF where = frame;
    if (centred)
        where = ImageAndTextCell::groupTextFrame(frame, QFontMetricsF(font).height());
    painter->drawText(where, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title);
}

void ImageAndTextCell::drawWithFrame(QPainter* painter, const QRectF& frame, const QString& title) const
{
    if (!bgImage.isNull())
        painter->drawImage(frame, bgImage);
    if (!image.isNull()) {
        painter->drawImage(QPointF(frame.x(), frame.y() + 1), image);
        drawTitle(painter, frame.adjusted(image.width(), 0, 0, 0), title, font, false);
        return;
    }
    drawTitle(painter, frame, title, font, isGroupCell(title));
}

// Hides the base version rather than overriding it, as neither is virtual: a call through an
// ImageAndTextCell reference gets the 5-point offset, not the 2 used here.
QRectF GKClickCell::titleRectForBounds(const QRectF& bounds) const
{
    const double strip = std::min(leadingStrip(), bounds.width());
    return QRectF(bounds.x() + strip + 2, bounds.y() + 2, bounds.width() - strip, bounds.height() - 4);
}

// Takes its size from clickImage, whatever image is showing. Bounds 200 wide from 0 and a 16-wide
// image put x at 184, or at 174 when cellType isn't 0. Without a clickImage the rectangle is empty
// and contains no point, so a press anywhere counts as Other.
QRectF GKClickCell::clickAreaRectForBounds(const QRectF& bounds) const
{
    const double w = clickImage.width(), h = clickImage.height();
    const double strip = std::min(w, bounds.width());
    double x = bounds.x() + bounds.width() - strip;
    if (cellType != 0)
        x -= 10;
    return QRectF(x, bounds.y() + 1, w, h);
}

const QImage& GKClickCell::trailingImage(bool highlighted) const
{
    return cellType == 0 && highlighted ? alterClickImage : clickImage;
}

bool GKClickCell::hitTestTracksClick(const QPointF& point, const QRectF& frame) const
{
    return !canSelect && clickAreaRectForBounds(frame).contains(point);
}

void GKClickCell::mousePressed(const QPointF& point, const QRectF& frame)
{
    m_pressed = clickAreaRectForBounds(frame).contains(point) ? Pressed::ClickArea : Pressed::Other;
}

void GKClickCell::mouseReleased(const QPointF& point, const QRectF& frame)
{
    // Cleared before the action runs, so a second release, even one arriving from within the
    // action, finds None and does nothing.
    const Pressed pressed = std::exchange(m_pressed, Pressed::None);
    if (pressed == Pressed::None)
        return; // a release without a press of ours
    const Pressed released = clickAreaRectForBounds(frame).contains(point) ? Pressed::ClickArea : Pressed::Other;
    if (released != pressed)
        return; // dragged out of the area it began in: the press is withdrawn
    const auto& action = pressed == Pressed::ClickArea ? clickAction : clickOtherAreaAction;
    if (action)
        action();
}

void GKClickCell::drawWithFrame(QPainter* painter, const QRectF& frame, const QString& title, bool highlighted) const
{
    if (!image.isNull()) {
        painter->drawImage(QPointF(frame.x(), frame.y() + 1), image);
        // An alternate image of another size is scaled into clickImage's rectangle, so the picture
        // stays on the area that clicks are tested against.
        const QImage& trailing = trailingImage(highlighted);
        if (!trailing.isNull())
            painter->drawImage(clickAreaRectForBounds(frame), trailing);
        drawTitle(painter, frame.adjusted(image.width(), 0, 0, 0), title, font, false);
        return;
    }
    drawTitle(painter, frame, title, font, isGroupCell(title));
}

GKClickCellDelegate::GKClickCellDelegate(GKClickCell& cell, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_cell(cell)
{
}

void GKClickCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    m_cell.drawWithFrame(painter, option.rect, index.data().toString(), option.state & QStyle::State_Selected);
}

// The result tells only whether the cell tracks the point. The cell's actions run on a matching
// release whichever value is returned.
bool GKClickCellDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                      const QModelIndex& index)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    const QPointF point = mouse->position();
    if (event->type() == QEvent::MouseButtonPress) {
        // A persistent index follows its row if the model inserts or removes others before the
        // release.
        m_pressed = index;
        m_cell.mousePressed(point, option.rect);
        return m_cell.hitTestTracksClick(point, option.rect);
    }
    if (m_pressed != index) {
        m_cell.cancelTracking(); // released on another row: withdrawn
        return false;
    }
    // Set before the action runs: the actions take no arguments, so lastIndex() is how they can
    // learn the row. A plain QModelIndex doesn't follow later model changes.
    m_last = index;
    m_cell.mouseReleased(point, option.rect);
    return m_cell.hitTestTracksClick(point, option.rect);
}

QRectF NSTextFieldCenterContentCell::adjustedFrameToVerticallyCenterText(const QRectF& frame, const QFont* font)
{
    const float fontHeight = font ? std::ceil(float(QFontMetricsF(*font).height())) : 0.f;
    // The 5 leaves room above and below the text: a 40-high frame and a 16-high font give 12 - 5 =
    // 7 off each side, leaving 26. A 20-high frame gives -3 and grows to 26. A null font counts as
    // height 0.
    const double d = std::floor((frame.height() - double(fontHeight)) / 2) - 5;
    return frame.adjusted(0, d, 0, -d);
}

ImageAndTextCellDelegate::ImageAndTextCellDelegate(ImageAndTextCell& cell, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_cell(cell)
{
}

void ImageAndTextCellDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    m_cell.drawWithFrame(painter, option.rect, index.data().toString());
}

void ImageAndTextCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                    const QModelIndex&) const
{
    editor->setGeometry(m_cell.titleRectForBounds(option.rect).toAlignedRect());
}

void CenterContentCellDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                                     const QModelIndex&) const
{
    const QFont font = option.font;
    editor->setGeometry(NSTextFieldCenterContentCell::adjustedFrameToVerticallyCenterText(option.rect, &font).toAlignedRect());
}

QRectF centerTitleRect(const QRectF& r, const QRectF& b)
{
    // With bounds 30 high at y 0 and a title 16 high at y 4, the result is 30 - 20 - 2 = 8: the 10
    // below the title become the space above it, less 2.
    return QRectF(r.x(), b.y() + b.height() - (r.y() - b.y() + r.height()) - 2, r.width(), r.height());
}

void applyButtonTitleStyle(QAbstractButton* button, ButtonTitleStyle style)
{
    QPalette palette = button->palette();
    switch (style) {
    case ButtonTitleStyle::OrangeColor:
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 152, 0, 153));
        break;
    case ButtonTitleStyle::WhiteColor:
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(255, 255, 255, 153));
        break;
    case ButtonTitleStyle::NoColor:
        // Copied from the enabled colour as it is now; if that colour changes later, this has to
        // be called again.
        palette.setColor(QPalette::Disabled, QPalette::ButtonText, palette.color(QPalette::Active, QPalette::ButtonText));
        break;
    }
    button->setPalette(palette);
}

} // namespace velune
