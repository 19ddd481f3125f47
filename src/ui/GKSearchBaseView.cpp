/*
 * Sets up a frameless search field and reports presses in its leftmost 170 pixels to a delegate,
 * after the line edit has handled them.
 */
#include "ui/GKSearchBaseView.h"

#include <QMouseEvent>

namespace velune {

GKSearchBaseView::GKSearchBaseView(QWidget* parent) : QLineEdit(parent)
{
    setPlaceholderText(QStringLiteral("搜索"));
    setClearButtonEnabled(true);
    setFrame(false);
}

void GKSearchBaseView::mousePressEvent(QMouseEvent* event)
{
    QLineEdit::mousePressEvent(event);
    if (event->position().x() < kMouseDownWidth && m_ndelegate)
        m_ndelegate->searchMouseDown();
}

} // namespace velune
