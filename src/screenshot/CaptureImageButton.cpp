/*
 * Paints one of two named images depending on whether the button is held down; both setters
 * schedule a repaint, so a swap shows without further calls.
 */
#include "screenshot/CaptureImageButton.h"

#include <QPainter>

namespace velune {

CaptureImageButton::CaptureImageButton(const QString& image, const QString& alternateImage, QWidget* parent)
    : QAbstractButton(parent), m_image(image), m_alternate(alternateImage)
{
    // Clicking the button leaves keyboard focus where it was.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
}

void CaptureImageButton::setImage(const QString& image)
{
    m_image = image;
    update();
}

void CaptureImageButton::setAlternateImage(const QString& image)
{
    m_alternate = image;
    update();
}

QIcon CaptureImageButton::imageNamed(const QString& name)
{
    return QIcon(QStringLiteral(":/velune/screenshot/%1.svg").arg(name));
}

void CaptureImageButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Without an alternate image, the normal one stays while pressed.
    const QString& name = isDown() && !m_alternate.isEmpty() ? m_alternate : m_image;
    const QIcon icon = imageNamed(name);
    icon.paint(&painter, rect(), Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
}

} // namespace velune
