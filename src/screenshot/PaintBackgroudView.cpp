/*
 * Shows the option panel under the capture toolbar, where the pen colour and width are chosen. The
 * choices live in MTScreenCaptureModule, not here: the buttons read them when built and write them
 * when clicked, so a panel built for the next selection shows the last choice. Tags tie it
 * together, as one number picks a button's image, its place and the value stored. The background
 * is painted as a rounded box whose pointer moves to the chosen tool.
 */
#include "screenshot/PaintBackgroudView.h"

#include "screenshot/CaptureGeometry.h"
#include "screenshot/CaptureImageButton.h"
#include "screenshot/MTScreenCaptureModule.h"

#include <QPainter>
#include <QPainterPath>

namespace velune {

namespace {

// Colour tags are also the colour types stored in the module. Size tags start at 100, so both
// kinds share m_buttons without clashing.
constexpr int kFirstColor = 2;
constexpr int kLastColor = 8;
constexpr int kFirstSize = 100;
constexpr int kLastSize = 102;
// Indexed by size tag minus 100, as is kSizeFrames: tag 101 means width 6.
constexpr int kWidths[] = {3, 6, 9};

// Where each width button sits (in the panel's coordinates) and how big it is.
struct SizeButtonFrame {
    int x, y, side;
};
// All three are centred at y = 25.5 (23 + 2.5, 20 + 5.5, 17 + 8.5), level with the colour buttons
// (16 + 9.5).
constexpr SizeButtonFrame kSizeFrames[] = {{20, 23, 5}, {37, 20, 11}, {60, 17, 17}};

QString imageName(const QString& base, bool chosen)
{
    return base + (chosen ? QStringLiteral("xz") : QStringLiteral("mr"));
}

// The reverse of kWidths: 9 gives 102. A width not in the table gives -1, and then no size button
// is shown as chosen.
int sizeTagOf(int pathSize)
{
    for (int i = 0; i < 3; ++i)
        if (kWidths[i] == pathSize)
            return kFirstSize + i;
    return -1;
}

} // namespace

PaintBackgroudView::PaintBackgroudView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("paintBackgroudView"));
    resize(int(capture::kToolbarWidth), int(capture::kPanelHeight));
    initButton();
}

QString PaintBackgroudView::getColorButtonImageNameWithTag(int tag)
{
    switch (tag) {
    case 2: return QStringLiteral("red-");
    case 3: return QStringLiteral("blue-");
    case 4: return QStringLiteral("green-");
    case 5: return QStringLiteral("yellow-");
    case 6: return QStringLiteral("black-");
    case 7: return QStringLiteral("gray-");
    default: return QStringLiteral("white-");
    }
}

QString PaintBackgroudView::getSizeImageNameWithTag(int tag)
{
    switch (tag) {
    case 100: return QStringLiteral("x-");
    case 101: return QStringLiteral("z-");
    default: return QStringLiteral("d-");
    }
}

void PaintBackgroudView::initButton()
{
    const auto& module = MTScreenCaptureModule::shareInstance();
    // The colour buttons run from x = 90 for tag 2 to x = 240 for tag 8, with gaps of 6 between
    // them.
    for (int tag = kFirstColor; tag <= kLastColor; ++tag) {
        auto* button = new CaptureImageButton(
            imageName(getColorButtonImageNameWithTag(tag), tag == module.colorType()), QString(), this);
        button->setObjectName(QStringLiteral("colorButton%1").arg(tag));
        // 19 × 19, 15 points above the panel's bottom.
        button->setGeometry(25 * tag + 40, 16, 19, 19);
        connect(button, &QAbstractButton::clicked, this, [this, tag] { onColorButton(tag); });
        m_buttons.insert(tag, button);
    }
    const int chosenSize = sizeTagOf(module.pathSize());
    for (int tag = kFirstSize; tag <= kLastSize; ++tag) {
        const SizeButtonFrame& f = kSizeFrames[tag - kFirstSize];
        auto* button = new CaptureImageButton(imageName(getSizeImageNameWithTag(tag), tag == chosenSize), QString(), this);
        button->setObjectName(QStringLiteral("sizeButton%1").arg(tag));
        button->setGeometry(f.x, f.y, f.side, f.side);
        connect(button, &QAbstractButton::clicked, this, [this, tag] { onSizeButton(tag); });
        m_buttons.insert(tag, button);
    }
}

// Every colour button gets its image again, so the one chosen before loses its mark.
void PaintBackgroudView::onColorButton(int tag)
{
    for (int t = kFirstColor; t <= kLastColor; ++t)
        m_buttons.value(t)->setImage(imageName(getColorButtonImageNameWithTag(t), t == tag));
    setPaintColor(tag);
}

void PaintBackgroudView::onSizeButton(int tag)
{
    for (int t = kFirstSize; t <= kLastSize; ++t)
        m_buttons.value(t)->setImage(imageName(getSizeImageNameWithTag(t), t == tag));
    setPaintSize(tag - kFirstSize);
}

// Type 0 gives -16 from the panel's centre and type 3 gives -112; the step of 32 is that of the
// toolbar's tool buttons.
void PaintBackgroudView::setPaintType(int type)
{
    // Puts the pointer under the tool's button of the toolbar.
    m_arrowOffset = -16.0f - 32.0f * float(type);
    update();
}

void PaintBackgroudView::setPaintColor(int colorType) { MTScreenCaptureModule::shareInstance().setColorType(colorType); }

void PaintBackgroudView::setPaintSize(int index)
{
    // An index outside the table leaves the stored width unchanged.
    if (index < 0 || index > 2)
        return;
    MTScreenCaptureModule::shareInstance().setPathSize(kWidths[index]);
}

void PaintBackgroudView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    drawBackGroup(painter);
}

void PaintBackgroudView::drawBackGroup(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The 5 left free at the top is the pointer's height: its tip touches y = 0 and its base, 10
    // wide, rests on the box.
    const QRectF panel = QRectF(rect()).adjusted(2, 5, -2, -5);
    const qreal tip = m_arrowOffset + panel.center().x();
    QPainterPath outline;
    outline.addRoundedRect(panel, 5, 5);
    QPainterPath pointer;
    pointer.moveTo(tip - 5, panel.top());
    pointer.lineTo(tip, 0);
    pointer.lineTo(tip + 5, panel.top());
    pointer.closeSubpath();
    // Box and pointer are joined before filling, so smoothing leaves no seam where they meet.
    painter.fillPath(outline.united(pointer), Qt::white);
}

} // namespace velune
