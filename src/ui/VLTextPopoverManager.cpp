/*
 * Puts short texts on screen through one reusable HUD box and one reusable popover. The HUD calls
 * meet in present, which posts the filling and placing of the box to the main queue and starts a
 * timer for its hide. Each request moves a generation counter on, and a timer acts only while its
 * own number is still the newest. The popover follows the same pattern with its own counter,
 * behind a flag that lets it show once. The box becomes a child of each view it covers, so it can
 * die with that view and is then rebuilt on next use.
 */
#include "ui/VLTextPopoverManager.h"

#include <algorithm>

#include "core/Clock.h"
#include "core/MainQueue.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QHBoxLayout>
#include <QLabel>

namespace velune {

static QFont hudFont()
{
    QFont font;
    font.setPixelSize(13);
    return font;
}

VLTextPopoverManager& VLTextPopoverManager::instance()
{
    static VLTextPopoverManager manager;
    return manager;
}

// Both limits pass unchanged: 1 gives 1 and 10 gives 10, while 0.5 gives 2 and 12 gives 5.
double VLTextPopoverManager::clampedDelay(double seconds)
{
    if (seconds < 1)
        return 2;
    if (seconds > 10)
        return 5;
    return seconds;
}

int VLTextPopoverManager::textHeight(const QString& text)
{
    const QFontMetrics metrics(hudFont());
    // The rectangle is over a million pixels high, so only the width limits the text and the
    // height found is that of all its wrapped lines.
    return metrics.boundingRect(QRect(0, 0, kTextWidth, 1 << 20), Qt::TextWrapAnywhere | Qt::AlignHCenter, text).height();
}

QFrame* VLTextPopoverManager::popView()
{
    // The QPointer turns null when a view is destroyed with the box still inside it; the box and
    // its label are then made anew together.
    if (!m_popView) {
        m_popView = new QFrame;
        m_popView->setObjectName(QStringLiteral("VLHudBox"));
        m_popView->setAttribute(Qt::WA_StyledBackground);
        m_popText = new QLabel(m_popView);
        // HUD texts name people, groups and files: text only.
        m_popText->setTextFormat(Qt::PlainText);
        m_popText->setWordWrap(true);
        m_popText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        m_popText->setFont(hudFont());
        m_popText->setTextInteractionFlags(Qt::NoTextInteraction);
    }
    return m_popView;
}

QLabel* VLTextPopoverManager::popText()
{
    // Called for its side effect: the label exists only once the box has been built.
    popView();
    return m_popText;
}

void VLTextPopoverManager::colour(const QColor& background, const QColor& text)
{
    popView()->setStyleSheet(QStringLiteral("#VLHudBox { background-color: rgba(%1, %2, %3, %4); border-radius: 2px; }")
                                 .arg(background.red()).arg(background.green()).arg(background.blue()).arg(background.alphaF()));
    QPalette palette = popText()->palette();
    palette.setColor(QPalette::WindowText, text);
    popText()->setPalette(palette);
}

void VLTextPopoverManager::showHudWithText(const QString& text, QWidget* view, double delaySeconds)
{
    present(text, view, delaySeconds, nullptr);
}

void VLTextPopoverManager::showHudBelow(const QString& text, QWidget* anchor, double delaySeconds)
{
    present(text, anchor ? anchor->window() : nullptr, delaySeconds, anchor);
}

void VLTextPopoverManager::present(const QString& text, QWidget* view, double delaySeconds, QPointer<QWidget> below)
{
    // An empty call shows nothing and leaves the HUD on screen to its own hide, and a HUD never
    // cancels the popover's close: either would leave something stuck on screen.
    if (text.isEmpty() || !view)
        return;
    const quint64 generation = ++m_hudGeneration;

    QPointer<QWidget> target(view);
    // The view may be destroyed before the queued task runs, hence the guarded pointer and the
    // check at its start.
    MainQueue::async([this, target, text, below] {
        if (!target)
            return;
        QFrame* box = popView();
        box->setParent(target);
        // The box is reused, so the dark colours are set at each show; otherwise an earlier orange
        // HUD would leave its own behind.
        colour(QColor(0, 0, 0, 178), Qt::white);
        popText()->setText(text);
        const int h = textHeight(text);
        const int height = h + 2 * kInset;
        // In a view 400 high, a box of 40 gets top 180. Below an anchor, the clamp keeps the top
        // between 0 and 360.
        int top = (target->height() - height) / 2;
        if (below)
            top = std::clamp(below->mapTo(target, QPoint(0, below->height())).y() + kInset, 0,
                             std::max(0, target->height() - height));
        box->setGeometry((target->width() - kBoxWidth) / 2, top, kBoxWidth, height);
        popText()->setGeometry(kInset, kInset, kBoxWidth - 2 * kInset, h);
        box->raise();
        box->show();
        // Fades in; the hide removes it at once so a newer HUD never waits on an old fade.
        auto* effect = new QGraphicsOpacityEffect(box);
        // The box owns its effect and deletes the previous one here, and the old fade goes too,
        // being that effect's child.
        box->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", effect);
        fade->setDuration(kFadeInMs);
        fade->setStartValue(0.0);
        fade->setEndValue(1.0);
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    });

    // The delay counts from the request, not from the moment the box appears.
    Clock::instance().singleShot(int(clampedDelay(delaySeconds) * 1000), [this, generation] {
        if (generation == m_hudGeneration)
            hiddenPopText();
    });
}

void VLTextPopoverManager::showOrangeHudWithText(const QString& text, QWidget* view)
{
    showHudWithText(text, view);
    if (text.isEmpty() || !view)
        return;
    // Queued after the task that paints the box dark, so these colours win only while the queue
    // keeps its order.
    MainQueue::async([this] { colour(QColor(255, 240, 217), QColor(44, 44, 44)); });
}

void VLTextPopoverManager::hiddenPopText()
{
    MainQueue::async([this] {
        if (m_popView) {
            m_popView->hide();
            // Taking the box out of the view keeps it from being deleted with that view while
            // hidden.
            m_popView->setParent(nullptr);
        }
    });
}

void VLTextPopoverManager::showPopoverWithText(const QString& text, QWidget* view)
{
    // Closing the popover does not clear the flag, so later calls return here until
    // resetForTesting.
    if (m_isShowed || !view)
        return;
    m_isShowed = true;

    if (!m_popover) {
        m_popover = new QWidget(nullptr, Qt::Popup | Qt::FramelessWindowHint);
        m_popover->setObjectName(QStringLiteral("VLTextVC"));
        m_popover->setStyleSheet(QStringLiteral("#VLTextVC { background-color: #333; } QLabel { color: white; }"));
        auto* layout = new QHBoxLayout(m_popover);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* label = new QLabel(m_popover);
        label->setObjectName(QStringLiteral("textField"));
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
        label->setFont(hudFont());
        layout->addWidget(label);
    }
    m_popover->findChild<QLabel*>(QStringLiteral("textField"))->setText(text);

    QPointer<QWidget> target(view);
    MainQueue::async([this, target, text] {
        if (!target || !m_popover)
            return;
        const QSize size = QFontMetrics(hudFont()).size(0, text) + QSize(26, 20);
        m_popover->resize(size);
        // Below the view, centred on it.
        const QPoint below = target->mapToGlobal(QPoint(target->width() / 2, target->height()));
        m_popover->move(below.x() - size.width() / 2, below.y());
        m_popover->show();
    });

    const quint64 generation = ++m_popoverGeneration;
    Clock::instance().singleShot(kPopoverMs, [this, generation] {
        if (generation == m_popoverGeneration)
            hiddenPopView();
    });
}
void VLTextPopoverManager::resetForTesting()
{
    // Timers already running cannot be recalled; moving both counters on makes their callbacks do
    // nothing.
    ++m_hudGeneration;
    ++m_popoverGeneration;
    if (m_popView) {
        m_popView->hide();
        m_popView->setParent(nullptr);
    }
    if (m_popover)
        m_popover->close();
    m_isShowed = false;
}

void VLTextPopoverManager::hiddenPopView()
{
    MainQueue::async([this] {
        if (m_popover)
            m_popover->close();
    });
}

} // namespace velune
