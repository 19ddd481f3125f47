#include "shell/main/SatelliteWindows.h"

#include "core/LaterTurns.h"

#include "ui/VLWindowControllersManager.h"

#include <QEvent>

namespace velune {

SatelliteWindows::SatelliteWindows(QObject* parent) : QObject(parent) {}

void SatelliteWindows::set(const QString& slot, QWidget* window)
{
    if (QWidget* old = m_slots.value(slot); old && old != window)
        old->removeEventFilter(this);
    if (!window) {
        m_slots.remove(slot);
        return;
    }
    m_slots.insert(slot, window);
    window->installEventFilter(this);
}

void SatelliteWindows::setHistoryPreloader(Preloader preload, QList<Step> ahead)
{
    m_preload = std::move(preload);
    m_ahead = std::move(ahead);
    preloadHistorySoon();
}

void SatelliteWindows::preloadHistorySoon()
{
    // A turn of its own: the login's turn builds the main window too, and a close is handled
    // inside the closing window's event.
    if (m_preloadQueued)
        return;
    m_preloadQueued = true;
    postPreloadStep(0);
}

void SatelliteWindows::postPreloadStep(qsizetype next)
{
    LaterTurns::post(this, [this, next] {
        // Wanted meanwhile: made at once then, the rest is not needed.
        if (m_slots.value(kChatHistory)) {
            m_preloadQueued = false;
            return;
        }
        if (next < m_ahead.size()) {
            m_ahead.at(next)();
            postPreloadStep(next + 1);
            return;
        }
        m_preloadQueued = false;
        preloadHistory();
    });
}

QWidget* SatelliteWindows::currentChatHistoryWindow()
{
    if (!m_slots.value(kChatHistory))
        preloadHistory();
    return m_slots.value(kChatHistory);
}

void SatelliteWindows::preloadHistory()
{
    if (m_preload)
        set(kChatHistory, m_preload());
}

void SatelliteWindows::closeFileOrNoticeWindow()
{
    for (const QString& slot : {kGroupNotice, kGroupFile}) {
        QPointer<QWidget> window = m_slots.value(slot);
        if (!window || !window->isVisible())
            continue;
        set(slot, nullptr);
        window->close();
    }
}

void SatelliteWindows::windowWillClose(QWidget* window)
{
    if (!window)
        return;
    for (auto it = m_slots.begin(); it != m_slots.end(); ++it) {
        if (it.value() != window)
            continue;
        const QString slot = it.key();
        VLWindowControllersManager::instance().removeWindowForKey(slot);
        window->removeEventFilter(this);
        m_slots.erase(it);
        if (slot == kChatHistory)
            preloadHistorySoon();
        return;
    }
}

bool SatelliteWindows::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close)
        windowWillClose(qobject_cast<QWidget*>(watched));
    return QObject::eventFilter(watched, event);
}

} // namespace velune
