#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QStyledItemDelegate>

#include <functional>

class QAbstractButton;

namespace velune {

// The row looks of the client's lists; they differ only in the colour of a selected row.
enum class RowViewStyle { Base, F7Base, WhiteBase, OrangeBase, Clean, DM };
QColor selectionColor(RowViewStyle style);

// Paints a selected row's whole rectangle in its style's colour (nothing when the view
// selects nothing), then the standard contents without the standard highlight.
class GKRowDelegate : public QStyledItemDelegate {
public:
    explicit GKRowDelegate(RowViewStyle style, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    RowViewStyle style() const { return m_style; }

private:
    RowViewStyle m_style;
};

// An image at the leading edge before the text, and an optional background image.
class ImageAndTextCell {
public:
    static constexpr double kImageGap = 3;

    QImage image;
    QImage bgImage;
    QFont font = smallSystemFont();

    static QFont smallSystemFont();
    bool isGroupCell(const QString& title) const { return image.isNull() && !title.isEmpty(); }
    QRectF titleRectForBounds(const QRectF& bounds) const;
    QSizeF cellSize(const QSizeF& standard) const;
    // Where a group cell's text goes: centred vertically on a title of that height.
    static QRectF groupTextFrame(const QRectF& frame, double titleHeight);
    void drawWithFrame(QPainter* painter, const QRectF& frame, const QString& title) const;

protected:
    double leadingStrip() const { return (image.isNull() ? 0 : image.width()) + kImageGap; }
};

// An image-and-text cell with a click image at its trailing edge. A press acts once, when the
// button is released over the area it was pressed in.
class GKClickCell : public ImageAndTextCell {
public:
    QImage clickImage;
    QImage alterClickImage; // shown instead of clickImage while highlighted (cellType 0)
    QColor bShowHighlightColor;
    std::function<void()> clickAction;
    std::function<void()> clickOtherAreaAction;
    bool canSelect = false;
    qint32 clickType = 1;
    qint32 cellType = 0;

    QRectF titleRectForBounds(const QRectF& bounds) const;
    QRectF clickAreaRectForBounds(const QRectF& bounds) const;
    QRectF closeAreaRectForBounds(const QRectF& bounds) const { return clickAreaRectForBounds(bounds); }
    const QImage& trailingImage(bool highlighted) const;
    // True when a click at the point is the cell's own to track rather than a row selection.
    bool hitTestTracksClick(const QPointF& point, const QRectF& frame) const;

    void mousePressed(const QPointF& point, const QRectF& frame);
    void mouseReleased(const QPointF& point, const QRectF& frame);
    void cancelTracking() { m_pressed = Pressed::None; }
    void drawWithFrame(QPainter* painter, const QRectF& frame, const QString& title, bool highlighted) const;

private:
    enum class Pressed { None, ClickArea, Other };
    Pressed m_pressed = Pressed::None;
};

// Draws a column of click cells and feeds them the view's presses and releases.
class GKClickCellDelegate : public QStyledItemDelegate {
public:
    explicit GKClickCellDelegate(GKClickCell& cell, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    // The row whose cell was acted on last.
    QModelIndex lastIndex() const { return m_last; }

private:
    GKClickCell& m_cell;
    QPersistentModelIndex m_pressed;
    QModelIndex m_last;
};

// Draws a column of image-and-text cells; a title being edited sits in the cell's title
// rectangle, beside the image.
class ImageAndTextCellDelegate : public QStyledItemDelegate {
public:
    explicit ImageAndTextCellDelegate(ImageAndTextCell& cell, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ImageAndTextCell& m_cell;
};

// Centres a text field's text vertically.
namespace NSTextFieldCenterContentCell {
QRectF adjustedFrameToVerticallyCenterText(const QRectF& frame, const QFont* font);
}

// Edits a cell's text in the vertically centred frame of its font.
class CenterContentCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// The title rectangle of a centred-title button: mirrored within the bounds, 2 points closer.
QRectF centerTitleRect(const QRectF& standardTitle, const QRectF& bounds);

// Disabled buttons whose titles draw orange or white at 60 %, or like enabled ones.
enum class ButtonTitleStyle { OrangeColor, WhiteColor, NoColor };
void applyButtonTitleStyle(QAbstractButton* button, ButtonTitleStyle style);

} // namespace velune
