#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace velune {

// The windows that open next to the main window, one per slot: the personal card, the kept
// chat-history window, the friend request, the group files and the group notices. A slot
// empties when its window closes; the history slot is filled again in the next turn with a
// hidden window, so the next opening is quick. Main thread only.
class SatelliteWindows : public QObject {
    Q_OBJECT
public:
    // The slot names are the registry keys of their windows.
    static inline const QString kPersonInfo = QStringLiteral("VLPersonalInfoWindowC");
    static inline const QString kChatHistory = QStringLiteral("VLChatHistoryWindowC");
    static inline const QString kFriendVerify = QStringLiteral("VLSendFriendVerifyWinC");
    static inline const QString kGroupFile = QStringLiteral("VLGroupFileWindowC");
    static inline const QString kGroupNotice = QStringLiteral("VLGroupNoticeWindowC");

    using Preloader = std::function<QWidget*()>;
    using Step = std::function<void()>;

    explicit SatelliteWindows(QObject* parent = nullptr);

    // Puts a window into a slot and watches it close; null empties the slot.
    void set(const QString& slot, QWidget* window);
    QWidget* window(const QString& slot) const { return m_slots.value(slot); }
    // The maker of the kept history window; it runs in the next turn and after every close of
    // that window (or at once, when the window is wanted before). Each of `ahead` runs in a turn
    // of its own before it, so the window's making is spread over several turns.
    void setHistoryPreloader(Preloader preload, QList<Step> ahead = {});
    // The kept history window, made when there is none.
    QWidget* currentChatHistoryWindow();

    // Closes a visible group-notice window, then a visible group-file window, and empties
    // their slots; hidden ones stay.
    void closeFileOrNoticeWindow();

    // A window of the application is about to close: the registry forgets its key and a
    // slot holding it empties.
    void windowWillClose(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void preloadHistory();
    void preloadHistorySoon();
    void postPreloadStep(qsizetype next);

    QHash<QString, QPointer<QWidget>> m_slots;
    Preloader m_preload;
    QList<Step> m_ahead;
    bool m_preloadQueued = false;
};

} // namespace velune
