/*
 * A line edit that ignores the mouse, draws its cell's outline over the standard look and splits
 * its text into tokens on request. The cell supplies the frame and read-only settings once, in
 * setUp(), so each constructor must have m_cell filled before that call. Tokens are not stored:
 * tokens() works them out from the current text each time.
 */
#include "ui/FMSearchTokenField.h"

#include <QPainter>
#include <QPainterPath>

namespace velune {

namespace {
const QColor kDarkGrey(85, 85, 85);
}

FMSearchTokenFieldCell::FMSearchTokenFieldCell()
    : m_bordered(true)
    , m_editable(true)
    , m_bezelStyle(kRoundedBezel)
    , m_scrollable(true)
    , m_singleLine(true)
{
}

void FMSearchTokenFieldCell::drawWithFrame(QPainter& painter, const QRectF& frame) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    QPen pen(kDarkGrey);
    pen.setWidthF(1);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // A one-pixel line on the frame's outermost pixels.
    painter.drawRoundedRect(frame.adjusted(0, 0, -1, -1), 1, 1);
    // These are painter coordinates, not offsets from the frame: a frame that starts elsewhere
    // does not move this line.
    painter.drawLine(QPointF(1, 1), QPointF(1, 10));
    painter.restore();
}

FMSearchTokenField::FMSearchTokenField(QWidget* parent)
    : QLineEdit(parent)
    , m_cell(std::make_unique<FMSearchTokenFieldCell>())
{
    setUp();
}

FMSearchTokenField::FMSearchTokenField(const QRect& frame, QWidget* parent) : FMSearchTokenField(parent)
{
    setGeometry(frame);
}

// Takes ownership of the cell; a null one is replaced by the default, so m_cell is never null for
// setUp() and painting.
FMSearchTokenField::FMSearchTokenField(std::unique_ptr<FMSearchTokenFieldCell> cell, QWidget* parent)
    : QLineEdit(parent)
    , m_cell(cell ? std::move(cell) : std::make_unique<FMSearchTokenFieldCell>())
{
    setUp();
}

FMSearchTokenField::~FMSearchTokenField() = default;

void FMSearchTokenField::setUp()
{
    setFrame(m_cell->isBordered());
    setReadOnly(!m_cell->isEditable());
    // A click gives no focus: editing starts only from the keyboard or the owner's code.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover, false);
    setMouseTracking(false);
}

void FMSearchTokenField::setTokenizingChars(const QString& characters)
{
    if (characters.isEmpty())
        return;
    // The new set replaces the old one, the initial comma included.
    m_tokenizing.clear();
    for (const QChar c : characters)
        m_tokenizing.insert(c);
}

QStringList FMSearchTokenField::tokens() const
{
    QStringList out;
    QString current;
    const auto flush = [&] {
        const QString token = current.trimmed();
        if (!token.isEmpty())
            out << token;
        current.clear();
    };
    for (const QChar c : text()) {
        if (m_tokenizing.contains(c))
            flush();
        else
            current += c;
    }
    // The last token has no separator after it. With the comma set, " a, ,b" flushes "a", drops
    // the blank middle piece, and gets "b" only here.
    flush();
    return out;
}

void FMSearchTokenField::mousePressEvent(QMouseEvent*) {}
void FMSearchTokenField::mouseReleaseEvent(QMouseEvent*) {}
void FMSearchTokenField::mouseDoubleClickEvent(QMouseEvent*) {}
void FMSearchTokenField::mouseMoveEvent(QMouseEvent*) {}
void FMSearchTokenField::enterEvent(QEnterEvent*) {}
void FMSearchTokenField::leaveEvent(QEvent*) {}

void FMSearchTokenField::paintEvent(QPaintEvent* event)
{
    // The base class must finish painting first, or it would cover the outline.
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    m_cell->drawWithFrame(painter, QRectF(rect()));
}

} // namespace velune
