/*
 * Draws the surface for one member's picture and lays small overlays over it by hand instead of
 * through a layout. The add methods end in addToolbarItemWithTitles(), which appends to m_items
 * and rebuilds the toolbar's buttons from that list, so m_items is the state and the buttons are a
 * copy of it. A click goes through clickItem(), which steps the item's index, repaints its button
 * and then calls the action. Changes of the items, the margin or the size end in placeOverlays(),
 * which works out the positions again.
 */
#include "meetings/TXRenderView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>

namespace velune {

TXRenderView::TXRenderView(QWidget* parent) : QWidget(parent)
{
    m_contentView = new QWidget(this);
    m_contentView->setObjectName(QStringLiteral("contentView"));
    m_toolbar = new QWidget(this);
    m_toolbar->setObjectName(QStringLiteral("renderToolbar"));
    m_toolbar->setAttribute(Qt::WA_StyledBackground);
    m_toolbar->setStyleSheet(QStringLiteral("#renderToolbar { background-color: rgba(255, 255, 255, 128); }"));
    m_toolbarLayout = new QHBoxLayout(m_toolbar);
    m_toolbarLayout->setContentsMargins(0, 0, 0, 0);
    m_toolbarLayout->setSpacing(0);
    m_volumeIndicator = new QProgressBar(this);
    m_volumeIndicator->setObjectName(QStringLiteral("volumeIndicator"));
    m_volumeIndicator->setOrientation(Qt::Vertical);
    // The bar counts in thousandths, so a volume from 0 to 1 keeps three decimals in an integer
    // widget.
    m_volumeIndicator->setRange(0, 1000);
    m_volumeIndicator->setTextVisible(false);
    m_signalIndicator = new QLabel(this);
    m_signalIndicator->setObjectName(QStringLiteral("signalIndicator"));
    m_signalIndicator->setScaledContents(false);
    m_textLabel = new QLabel(this);
    m_textLabel->setObjectName(QStringLiteral("textLabel"));
    m_textLabel->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_toolbar->hide();
    placeOverlays();
}

void TXRenderView::addTextToolbarItem(const QString& title, std::function<void(const QVariant&, unsigned)> action,
                                      const QVariant& context)
{
    addToolbarItemWithTitles({title}, {}, std::move(action), context);
}

void TXRenderView::addImageToolbarItem(const QImage& image, std::function<void(const QVariant&, unsigned)> action,
                                       const QVariant& context)
{
    addToolbarItemWithTitles({}, {image}, std::move(action), context);
}

void TXRenderView::addToggleImageToolbarItem(const QList<QImage>& images, std::function<void(const QVariant&, unsigned)> action,
                                             const QVariant& context)
{
    addToolbarItemWithTitles({}, images, std::move(action), context);
}

// Titles win over images when both are given, because showState() and clickItem() look at the
// titles first. Pictures are stretched to the square button without keeping their proportions,
// once here rather than at each repaint.
void TXRenderView::addToolbarItemWithTitles(const QStringList& titles, const QList<QImage>& images,
                                            std::function<void(const QVariant&, unsigned)> action, const QVariant& context)
{
    TXRenderViewToolbarItemObject item;
    item.titles = titles;
    for (const QImage& image : images)
        item.images << image.scaled(kButtonSize, kButtonSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    item.action = std::move(action);
    item.context = context;
    m_items.append(item);
    rebuildToolbar();
}

void TXRenderView::removeToolbarWithTitle(const QString& title)
{
    // Searches from the end and stops at the first match, so with two buttons of the same title
    // the one added earlier stays. Without a match the toolbar is simply rebuilt as it was.
    for (qsizetype i = m_items.size() - 1; i >= 0; --i)
        if (!m_items.at(i).titles.isEmpty() && m_items.at(i).titles.first() == title) {
            m_items.removeAt(i);
            break;
        }
    rebuildToolbar();
}

void TXRenderView::showState(QToolButton* button, const TXRenderViewToolbarItemObject& item) const
{
    if (!item.titles.isEmpty()) {
        // value() gives an empty string or a null image when the index is out of range, so an item
        // with neither titles nor images shows a blank button.
        button->setText(item.titles.value(int(item.index)));
        button->setIcon(QIcon());
    } else {
        button->setText(QString());
        const QImage image = item.images.value(int(item.index));
        button->setIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
    }
}

// The index wraps around the number of states: with two pictures it goes 0, 1, 0, and with a
// single title it stays 0. An item without states skips the step, since the remainder by zero is
// undefined, but its action still runs.
void TXRenderView::clickItem(int position)
{
    if (position < 0 || position >= m_items.size())
        return;
    TXRenderViewToolbarItemObject& item = m_items[position];
    const qsizetype states = !item.titles.isEmpty() ? item.titles.size() : item.images.size();
    if (states > 0)
        item.index = unsigned((item.index + 1) % states);
    // rebuildToolbar() adds one button per item in list order, so a position in the layout is the
    // same position in m_items.
    if (auto* button = qobject_cast<QToolButton*>(m_toolbarLayout->itemAt(position) ? m_toolbarLayout->itemAt(position)->widget() : nullptr))
        showState(button, item);
    if (item.action)
        item.action(item.context, item.index);
}

void TXRenderView::rebuildToolbar()
{
    // takeAt() hands over the layout item but does not delete its widget, so both are deleted
    // here.
    while (QLayoutItem* old = m_toolbarLayout->takeAt(0)) {
        delete old->widget();
        delete old;
    }
    for (int i = 0; i < m_items.size(); ++i) {
        auto* button = new QToolButton(m_toolbar);
        button->setFixedSize(kButtonSize, kButtonSize);
        QFont f = button->font();
        f.setPointSize(10);
        button->setFont(f);
        button->setIconSize(QSize(kButtonSize, kButtonSize));
        showState(button, m_items.at(i));
        // The button keeps its position, not its item. That holds because adding or removing an
        // item replaces the whole row of buttons.
        connect(button, &QToolButton::clicked, this, [this, i] { clickItem(i); });
        m_toolbarLayout->addWidget(button);
    }
    m_toolbar->setVisible(!m_items.isEmpty());
    placeOverlays();
}

// Values outside 0 to 1 are clamped; 0.25 is stored as 250 and volume() gives 0.25 back.
void TXRenderView::setVolume(float volume) { m_volumeIndicator->setValue(int(std::clamp(volume, 0.0f, 1.0f) * 1000)); }

float TXRenderView::volume() const { return float(m_volumeIndicator->value()) / 1000.0f; }

void TXRenderView::setVolumeHidden(bool hidden)
{
    m_volumeHidden = hidden;
    m_volumeIndicator->setVisible(!hidden);
}

void TXRenderView::setSignal(int level)
{
    // A level without a picture in the resources clears the indicator instead of leaving the old
    // level on show.
    const QPixmap picture(QStringLiteral(":/images/signal%1.png").arg(level));
    m_signalIndicator->setPixmap(picture.isNull() ? QPixmap() : picture.scaled(26, 15, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void TXRenderView::setTopIndicatorMargin(double margin)
{
    m_topIndicatorMargin = margin;
    placeOverlays();
}

void TXRenderView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void TXRenderView::placeOverlays()
{
    m_contentView->setGeometry(rect());
    // Three items make a strip of 66, so in a view 800 wide the toolbar starts at x = 734. Without
    // items the strip is 0 wide.
    const int strip = int(m_items.size()) * kButtonSize;
    m_toolbar->setGeometry(width() - strip, 0, strip, kButtonSize);
    const int m = int(m_topIndicatorMargin);
    // The meter stands upright: 10 wide and 15 high once turned.
    m_volumeIndicator->setGeometry(m == 0 ? 5 : 25, 20 + m, 10, 15);
    m_signalIndicator->setGeometry(20, 20 + m, 26, 15);
    m_textLabel->move(20, 20 + m);
    m_textLabel->adjustSize();
    // Raised last, so that the overlays lie above the content view, which covers the whole widget.
    m_toolbar->raise();
    m_volumeIndicator->raise();
    m_signalIndicator->raise();
    m_textLabel->raise();
}

} // namespace velune
