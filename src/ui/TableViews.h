#pragma once

#include <QColor>
#include <QGradient>
#include <QImage>
#include <QRectF>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>

#include <memory>

namespace velune {

class Timer;
class DMRefreshTableView;

// What a load-more table tells its owner; both calls are optional.
class DMRefreshTableViewDelegate {
public:
    virtual ~DMRefreshTableViewDelegate() = default;
    // The user reached the bottom: load the next page.
    virtual void refreshViewDidLoading(DMRefreshTableView*) {}
    // true and the empty rectangle when scrolling begins; false and the last visible
    // rectangle 0.5 s after the last movement.
    virtual void setTableViewIsScrollAnimated(bool, const QRectF&) {}
};

// A table that asks its delegate for the next page each time the user scrolls to the bottom
// from above it.
class DMRefreshTableView : public QTableView {
public:
    enum State : qint32 { Idle = 1, BottomReached = 2, Loading = 3 };
    static constexpr int kEndOfScrollingMs = 500;

    explicit DMRefreshTableView(QWidget* parent = nullptr);
    ~DMRefreshTableView() override;

    void setRefreshDelegate(DMRefreshTableViewDelegate* delegate) { m_delegate = delegate; }
    DMRefreshTableViewDelegate* refreshDelegate() const { return m_delegate; }

    qint32 state() const { return m_state; }
    void setState(qint32 state);
    void finishedLoading() { setState(Idle); }
    bool isLastPage() const { return m_isLastPage; }
    void setIsLastPage(bool last) { m_isLastPage = last; }
    bool isScrollAnimated() const { return m_isScrollAnimated; }
    bool isEndOfScrollingPending() const { return m_isPerformSelector; }

    // One movement of the visible part: visible and whole document in content coordinates
    // (y grows downwards). The view calls it on every scroll; tests call it directly.
    void prepareForNewDisplay(const QRectF& visible, const QRectF& document);
    void stopScrollAnimated();

protected:
    void scrollContentsBy(int dx, int dy) override;

private:
    qint32 m_state = Idle;
    bool m_isLastPage = false;
    bool m_isScrollAnimated = false;
    bool m_isPerformSelector = false;
    QRectF m_lastRect;
    DMRefreshTableViewDelegate* m_delegate = nullptr;
    std::unique_ptr<Timer> m_endTimer;
};

// Row painting with a hover gradient, a one-point separator at the bottom and a rounded grey
// selection. Set it as the view's item delegate; the view needs mouse tracking.
class HoverTableRowView : public QStyledItemDelegate {
public:
    explicit HoverTableRowView(QObject* parent = nullptr);

    // C with alpha 0, C, C, C with alpha 0 at 0, 0.35, 0.65 and 1, left to right over rect.
    static QLinearGradient gradientWithColor(const QColor& colour, const QRectF& rect);
    // The bottom line of the bounds (top-left origin).
    static QRectF separatorRect(const QRectF& bounds);
    // The rounded rectangle a selected row draws.
    static QRectF selectionRect(const QRectF& bounds) { return bounds.adjusted(5.5, 5.5, -5.5, -5.5); }
    static QColor selectionFill() { return QColor::fromRgbF(0.82, 0.82, 0.82); }
    static QColor selectionStroke() { return QColor::fromRgbF(0.72, 0.72, 0.72); }

    // White when none was set; kept afterwards.
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor& colour) { m_background = colour; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Draws one row: background, hover, separator, selection.
    void drawRow(QPainter* painter, const QRectF& bounds, bool mouseInside, bool selected) const;

private:
    mutable QColor m_background;
};

// The contact list beside a chat: a standard table that carries a background image.
class GKTableView : public QTableView {
public:
    explicit GKTableView(QWidget* parent = nullptr) : QTableView(parent) {}
    QImage backGroundImage() const { return m_backGroundImage; }
    void setBackGroundImage(const QImage& image) { m_backGroundImage = image; }
    bool hasCustomGridLine() const { return m_hasCustomGridLine; }
    void setHasCustomGridLine(bool on) { m_hasCustomGridLine = on; }

private:
    QImage m_backGroundImage;
    bool m_hasCustomGridLine = false;
};

// The contacts tree.
class GKOutlineView : public QTreeView {
public:
    using QTreeView::QTreeView;
};

// The member tree of the member picker: every plain click acts like a Ctrl-click, so rows
// toggle in and out of the selection; the disclosure marks are application images.
class GKMultiSelectedOutlineView : public QTreeView {
public:
    explicit GKMultiSelectedOutlineView(QWidget* parent = nullptr);
    static QString closedImageName() { return QStringLiteral("groupIconTreeClose"); }
    static QString openImageName() { return QStringLiteral("groupIconTreeOpen"); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void drawBranches(QPainter* painter, const QRect& rect, const QModelIndex& index) const override;
};

// Dark scrollers: the track filled with one grey, the knob over it.
class VLCustomBlackScroller : public QScrollBar {
public:
    VLCustomBlackScroller(int grey, QWidget* parent);
    QColor trackColor() const { return m_track; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_track;
};

class VLCustomBlack60Scroller : public VLCustomBlackScroller {
public:
    explicit VLCustomBlack60Scroller(QWidget* parent = nullptr) : VLCustomBlackScroller(60, parent) {}
};

class VLCustomBlack75Scroller : public VLCustomBlackScroller {
public:
    explicit VLCustomBlack75Scroller(QWidget* parent = nullptr) : VLCustomBlackScroller(75, parent) {}
};

class GKAutoScrollView : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
};

// A scroll view that never scrolls by the wheel: the wheel goes on to the view behind it.
class VLDisenableScrollViewBase : public QScrollArea {
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override;
    bool viewportEvent(QEvent* event) override;
};

} // namespace velune
