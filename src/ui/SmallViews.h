#pragma once

#include <QColor>
#include <QImage>
#include <QLineEdit>
#include <QPointF>
#include <QRectF>
#include <QSplitter>
#include <QTextEdit>
#include <QWidget>

#include <optional>
#include <vector>

namespace velune {

// Keeps a document smaller than the visible area centred, and a larger one within its edges.
namespace VLClipView {
QRectF constrainBoundsRect(const QRectF& proposed, const QSizeF& document, const QSizeF& visible);
}

// Frame accessors on a widget, in its parent's coordinates; `up` is y + height.
namespace ViewFrame {
inline int x(const QWidget* v) { return v->x(); }
inline int y(const QWidget* v) { return v->y(); }
inline int width(const QWidget* v) { return v->width(); }
inline int height(const QWidget* v) { return v->height(); }
inline int right(const QWidget* v) { return v->x() + v->width(); }
inline int up(const QWidget* v) { return v->y() + v->height(); }
void setX(QWidget* v, int x);
void setY(QWidget* v, int y);
void setWidth(QWidget* v, int width);
void setHeight(QWidget* v, int height);
void setRight(QWidget* v, int right);
void setUp(QWidget* v, int up);
} // namespace ViewFrame

// Window shake, fade-in and a close button for borderless windows.
namespace WindowEffects {
inline constexpr int kShakeSwings = 20;
inline constexpr int kShakeMs = 500;
inline constexpr int kFadeMs = 500;
// Start, then 20 times left and right by 1 % of the width, closed back to the start.
std::vector<QPointF> shakePath(const QPointF& origin, double width);
void beginShakeAnimation(QWidget* window);
void fadeInAnimation(QWidget* window);
// Makes the window borderless and puts a close button 10 points from its top left.
QWidget* addCloseButtonAtTopLeft(QWidget* window);
} // namespace WindowEffects

class GKSplitView : public QSplitter {
public:
    using QSplitter::QSplitter;
    void customDividerColor(const QColor& colour);
    std::optional<QColor> dividerColor() const { return m_divider; }

private:
    std::optional<QColor> m_divider;
};

// A plain-text body with a grey placeholder while it is empty and unfocused.
class VLTextViewWithPlaceHolder : public QTextEdit {
public:
    explicit VLTextViewWithPlaceHolder(QWidget* parent = nullptr);
    static QString placeholder() { return QStringLiteral("正文（必填，1-800字）"); }
    static QColor placeholderColor() { return QColor(193, 193, 193); }
    bool showsPlaceholder() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// Paints its rectangle in one colour, white until told otherwise, or tiles an image.
class WhiteBackgroundView : public QWidget {
public:
    explicit WhiteBackgroundView(QWidget* parent = nullptr);
    QBrush color() const { return m_color; }
    void setColor(const QBrush& brush);
    void setBackgroundColor(const QColor& colour) { setColor(colour); }
    void setBackgroundImage(const QImage& image) { setColor(QBrush(image)); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QBrush m_color = QBrush(Qt::white);
};

// Fills itself with its hover colour while the pointer is inside.
class VLHoverView : public QWidget {
public:
    using QWidget::QWidget;
    QColor hoverColor() const { return m_hoverColor; }
    void setHoverColor(const QColor& colour) { m_hoverColor = colour; update(); }
    bool mouseInside() const { return m_mouseInside; }
    void setMouseInside(bool inside);

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_hoverColor;
    bool m_mouseInside = false;
};

// Darkens its parent's background while the pointer is inside, and restores it after.
class HoverView : public QWidget {
public:
    explicit HoverView(QWidget* parent = nullptr);
    static QColor hoverBackground() { return QColor::fromRgbF(0.25f, 0.25f, 0.25f, 1.f); }

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    std::optional<QColor> m_remembered;
    bool m_rememberedAutoFill = false;
};

// Hidden until its owner shows it; a press hides it again.
class VLRightView : public QWidget {
public:
    explicit VLRightView(QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// Left and right presses end here and reach neither the views behind nor the parent.
class GSMaskView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};
class VLREventView : public GSMaskView {
public:
    using GSMaskView::GSMaskView;
};

// A press on it moves its window.
class VLCustomViewCanMoveWindow : public QWidget {
public:
    using QWidget::QWidget;
    bool mouseDownCanMoveWindow() const { return true; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The screenshot toolbar's background: white, with red over the part of the rectangle of its
// own frame (taken in its own coordinates) that lies within its bounds.
class BackgroudView : public QWidget {
public:
    explicit BackgroudView(QWidget* parent = nullptr);
    // The red part in the view's coordinates.
    QRect redRect() const { return QRect(pos(), size()).intersected(rect()); }

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Rounded white at 30 % with corner radius 18.
class GKCornerView : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Its background image stretched over its bounds.
class GKImageSpreadView : public QWidget {
public:
    using QWidget::QWidget;
    QImage backgroundImage;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Tiles an application image over the rectangle being drawn.
class GKPatternView : public QWidget {
public:
    GKPatternView(const QString& imageName, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_imageName;
};
class GKGridBackgroundView : public GKPatternView {
public:
    explicit GKGridBackgroundView(QWidget* parent = nullptr) : GKPatternView(QStringLiteral("background"), parent) {}
};
class GKTabItemView : public GKPatternView {
public:
    explicit GKTabItemView(QWidget* parent = nullptr)
        : GKPatternView(QStringLiteral("icon_conversation_highlight_theme"), parent) {}
};

// A rounded grey-blue gradient card.
class VLGradientViewPersonal : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A text field with a red rounded fill over its drawing.
class GKCornerRadiusTextField : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Plain views without drawing or event handling of their own.
class GKImageView : public QWidget {
public:
    using QWidget::QWidget;
};
class GKAppBackgroundColorView : public QWidget {
public:
    using QWidget::QWidget;
};

// The union of the line rectangles of the visible text, in the viewport's coordinates; an
// empty rectangle when nothing is visible.
QRectF textContentRect(const QTextEdit* view);

} // namespace velune
