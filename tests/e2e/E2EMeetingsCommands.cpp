// Remote-control commands of the meeting scenarios: the meeting-room button, the create
// window and its picker, the invitation, the chat's meeting bar, hanging up, and a clock of the
// meetings that the test moves instead of waiting.

#include "E2ERemote.h"

#include "chat/pane/GKChattingViewController.h"
#include "core/Clock.h"
#include "groups/picker/GKAddChatGroupWindowController.h"
#include "groups/picker/MemberPicker.h"
#include "meetings/TRTCApp.h"
#include "meetings/TXRenderView.h"
#include "meetings/VLCapturePreviewWindowCon.h"
#include "meetings/VLConferenceMainController.h"
#include "meetings/VLConferenceMainItem.h"
#include "ui/AvatarViews.h"
#include "meetings/VLConferenceMainWinCon.h"
#include "ui/Alerts.h"
#include "ui/VLTextPopoverManager.h"
#ifdef VELUNE_HAS_MEDIA
#include "meetings/media/MediaRtcEngine.h"
#endif
#include "meetings/VLCreateConferenceWC.h"
#include "meetings/VLMeettingMsgWinCon.h"
#include "shell/main/GKMainWindowController.h"

#include <QApplication>
#include <QDateTime>
#include <QFrame>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QScreen>
#include <QTimer>

#include <map>

namespace velune::e2e {
namespace {

// The meetings' timers fire only when the test moves this clock on.
class SteppedClock : public Clock {
public:
    // A single shot's slot owns its timer, whose end erases its slot: the slots leave the map
    // before they go, or the map would be erased from while it is destroyed.
    ~SteppedClock() override
    {
        // The timers die with the local map at the end of this body, and their erase calls then
        // find m_slots empty but still alive.
        auto leaving = std::move(m_slots);
        m_slots.clear();
    }
    // Wall time runs on by itself and is shifted by the skipped span, while monotonicMs() moves
    // only through advance(). Timers follow the second, so waiting in real time makes none of them
    // due.
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch() + m_skipped; }
    qint64 monotonicMs() const override { return m_skipped; }
    std::unique_ptr<Timer> createTimer(std::function<void()> callback) override;
    void singleShot(int delayMs, std::function<void()> fn) override
    {
        // std::function needs a callable that can be copied, so the timer is held by a shared_ptr
        // and not by the unique_ptr it came in.
        auto timer = std::shared_ptr<Timer>(createTimer({}).release());
        // createTimer() has just counted m_lastId up, so it is the id of this timer's slot.
        const int id = m_lastId;
        // The callback holds the timer and so keeps the slot in the map until it fires. Erasing
        // the slot from inside is possible because advance() runs a copy of the callback, which
        // keeps the captures alive until it returns.
        m_slots[id].callback = [this, id, timer, fn] {
            m_slots.erase(id);
            fn();
        };
        // A delay of 0 does not run fn here; it waits for the next advance(), for which 0 ms is
        // enough.
        timer->start(delayMs, false);
    }
    // Runs what falls due within the span, in order of time. With a repeating timer of 1000 ms and
    // a single shot of 2500 ms, both started at 0, advance(3000) fires at 1000, 2000, 2500 and
    // 3000. A timer that a callback starts also fires in this call if it is due by then.
    void advance(qint64 ms)
    {
        const qint64 until = m_skipped + ms;
        for (;;) {
            // The search starts over in each round because the last callback may have started,
            // stopped or destroyed timers. With equal due times the lower id goes first, as the
            // comparison is strict and the map is sorted by id.
            auto next = m_slots.end();
            for (auto it = m_slots.begin(); it != m_slots.end(); ++it)
                if (it->second.active && it->second.due <= until && (next == m_slots.end() || it->second.due < next->second.due))
                    next = it;
            if (next == m_slots.end())
                break;
            // The clock stands at the due moment while the callback runs, so a timer started there
            // counts from that moment and not from the end of the span. The maximum keeps time
            // from going back for an overdue slot.
            m_skipped = std::max(m_skipped, next->second.due);
            Slot& slot = next->second;
            // The slot is re-armed or switched off before its callback runs, so a start() or
            // stop() made in the callback has the last word. The step of at least 1 ms keeps a
            // repeating timer with interval 0 from staying due forever and holding the loop.
            if (slot.repeats)
                slot.due += std::max(1, slot.interval);
            else
                slot.active = false;
            // The callback may destroy its own timer and with it the slot, so a copy is run and
            // slot is not touched afterwards.
            const auto callback = slot.callback;
            if (callback)
                callback();
        }
        // Covers the rest of the span after the last timer that fired.
        m_skipped = until;
    }

    // The state of one timer, kept in the clock so that advance() can compare all of them. due is
    // measured on the scale of m_skipped, not in wall time.
    struct Slot {
        qint64 due = 0;
        int interval = 0;
        bool repeats = false;
        bool active = false;
        std::function<void()> callback;
    };
    std::map<int, Slot> m_slots;
    qint64 m_skipped = 0;
    // Ids count up and are not used again, so a late second erase of an old id cannot hit a newer
    // timer.
    int m_lastId = 0;
};

// A handle on one slot of the clock. It holds a plain pointer, so the clock must outlive the
// timer.
class SteppedTimer : public Timer {
public:
    SteppedTimer(SteppedClock* clock, int id) : m_clock(clock), m_id(id) {}
    // With the slot gone, a pending callback is dropped with the timer.
    ~SteppedTimer() override { m_clock->m_slots.erase(m_id); }
    void start(int intervalMs, bool repeats) override
    {
        auto& slot = m_clock->m_slots[m_id];
        slot.interval = intervalMs;
        slot.repeats = repeats;
        // Starting again replaces the due time: a 1000 ms timer started at 0 and again at 600
        // falls due at 1600.
        slot.due = m_clock->m_skipped + intervalMs;
        slot.active = true;
    }
    void stop() override
    {
        // find() is used because operator[] would create an empty slot for an id that has already
        // been erased.
        if (auto it = m_clock->m_slots.find(m_id); it != m_clock->m_slots.end())
            it->second.active = false;
    }
    bool isActive() const override
    {
        const auto it = m_clock->m_slots.find(m_id);
        return it != m_clock->m_slots.end() && it->second.active;
    }

private:
    SteppedClock* m_clock;
    int m_id;
};

std::unique_ptr<Timer> SteppedClock::createTimer(std::function<void()> callback)
{
    // The slot exists from here on but stays inactive until start(), so advance() passes it over.
    const int id = ++m_lastId;
    m_slots[id].callback = std::move(callback);
    return std::make_unique<SteppedTimer>(this, id);
}

SteppedClock& meetingClock()
{
    // Built on first use, so the registration below can ask for it during static initialisation
    // without relying on an order between files.
    static SteppedClock clock;
    return clock;
}

// Null while TRTCApp has no instance, and callers have to test for that.
TRTCApp* controller() { return TRTCApp::hasInstance() ? &TRTCApp::shareInstance() : nullptr; }

QJsonArray uidsOf(const QList<GKMTUserModelPtr>& list)
{
    QJsonArray out;
    for (const auto& entry : list)
        out.append(entry->uid);
    return out;
}

// The snapshot with which most of the commands below answer. The keys running, offer, create,
// invitation, meetingWindow, preview and openWindows are present in each reply; the others depend
// on the object they describe being there.
QJsonObject state()
{
    QJsonObject s;
    TRTCApp* app = controller();
    const auto model = app ? app->meettingModel() : nullptr;
    s.insert("running", bool(model));
    if (model) {
        s.insert("meetingId", model->meetingId);
        s.insert("name", model->meetingName);
        s.insert("initiator", model->initiatorID);
        s.insert("online", uidsOf(model->onLineUserArray));
        s.insert("offline", uidsOf(model->offLineUserArray));
        // The reply tells whether there is a signature, not what it is.
        s.insert("signed", !model->currentUserParam.userSig.isEmpty());
    }
    s.insert("offer", bool(app && app->tempModel()));
    auto* create = app ? app->createConferenceWC() : nullptr;
    s.insert("create", bool(create && create->isVisible()));
    // The window can exist without being shown, so its fields are given in both cases and "create"
    // tells them apart.
    if (create) {
        s.insert("createName", create->conferenceNameTF()->text());
        s.insert("participants", create->usersNameTF()->text());
        s.insert("starting", create->beginIndicator()->isVisible());
    }
    auto* invitation = app ? app->meettingMsgWin() : nullptr;
    s.insert("invitation", bool(invitation && invitation->isVisible()));
    if (invitation) {
        s.insert("inviter", invitation->senderNameTextField()->text());
        s.insert("invitationName", invitation->meettingName()->text());
    }
    auto* main = app ? app->conferenceMainWin() : nullptr;
    s.insert("meetingWindow", bool(main && main->isVisible()));
    // main is used below without a test of its own: a conference controller is expected to come
    // with its main window.
    if (auto* content = app ? app->conferenceController() : nullptr) {
        s.insert("countLine", content->usersLab()->text());
        s.insert("windowTitle", main->titleLabel()->text());
        QJsonArray tiles;
        for (VLConferenceMainItem* item : content->items())
            tiles.append(QJsonObject{{"uid", item->model() ? item->model()->uid : QString()},
                                     {"name", item->nameBtn()->text()},
                                     {"volume", item->volume()},
                                     {"mark", item->muteImageName()},
                                     {"screenLabel", !item->screenBtn()->isHidden()},
                                     {"initial", item->iconImgV()->defaultNameLabel()->isVisibleTo(item)}});
        s.insert("tiles", tiles);
        s.insert("shareButton", content->screenShareBtn()->text());
    }
    if (model) {
        s.insert("sharing", model->source.has_value());
        s.insert("presenter", model->presentingScreenCaptureUid);
    }
    // The text is reported only while its box is visible, so one left over from an earlier popover
    // does not count.
    auto& popovers = VLTextPopoverManager::instance();
    if (QFrame* box = popovers.popView(); box && box->isVisible())
        s.insert("hud", popovers.popText()->text());
    auto* preview = app ? app->captureWinCon() : nullptr;
    s.insert("preview", bool(preview && preview->isVisible()));
    if (preview)
        s.insert("previewTitle", preview->titleLabel()->text());
    // Counted over the top-level widgets and not through the controller's pointers, so a second
    // window of the same kind shows up as well.
    int visibleMeetingWindows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (qobject_cast<VLConferenceMainWinCon*>(w) || qobject_cast<VLCreateConferenceWC*>(w) ||
                               qobject_cast<VLMeettingMsgWinCon*>(w) || qobject_cast<VLCapturePreviewWindowCon*>(w)))
            ++visibleMeetingWindows;
    s.insert("openWindows", visibleMeetingWindows);
    // Without an open chat these keys are absent, which differs from a bar that is there but
    // hidden.
    if (auto* p = pane()) {
        s.insert("bar", p->conferenceBgView()->isVisible());
        s.insert("barTitle", p->meettingTitle()->text());
        s.insert("barBusy", p->prIndicator()->isVisible());
        s.insert("announced", p->meettingMTemp().has_value());
        if (auto* button = p->toolbarButton(QStringLiteral("conferenceRoomButton")))
            s.insert("roomButton", button->isVisible());
    }
    return s;
}

// A null widget, an empty picture and a failed save all give false, so callers can pass what they
// found without testing it.
bool saveWidget(QWidget* widget, const QString& path, bool fromScreen)
{
    if (!widget)
        return false;
    QPixmap shot;
    if (fromScreen) {
        // Reads the whole window from the screen, even if widget is a part of it. The other branch
        // has Qt draw the widget itself, which does not need it to be on screen.
        if (QScreen* screen = QGuiApplication::primaryScreen())
            shot = screen->grabWindow(widget->window()->winId());
    } else {
        shot = widget->grab();
    }
    return !shot.isNull() && shot.save(path, "PNG");
}

const bool registered = [] {
    // Without this the meetings would not run on the clock that meeting.advance moves.
    TRTCApp::setClock(&meetingClock());
    addCommand(QStringLiteral("meeting.state"), [](const QJsonObject& r) { answer(r, state()); });
    addCommand(QStringLiteral("meeting.roomButton"), [](const QJsonObject& r) {
        auto* p = pane();
        QPushButton* button = p ? p->toolbarButton(QStringLiteral("conferenceRoomButton")) : nullptr;
        // click() also works on a hidden button, so visibility is tested to keep the command to
        // what a user could do.
        if (!button || !button->isVisible())
            return fail(r, QStringLiteral("no meeting-room button"));
        button->click();
        // Directly connected slots have run when click() returns, so their effects are in this
        // reply; what finishes later needs another meeting.state.
        answer(r, state());
    });
    // Picks the participants in the create window's picker, as the user clicks them, and OK.
    addCommand(QStringLiteral("meeting.pick"), [](const QJsonObject& r) {
        auto* create = controller() ? controller()->createConferenceWC() : nullptr;
        if (!create)
            return fail(r, QStringLiteral("no create window"));
        // The picker is looked up after this click, since the click is what brings it up.
        create->addUserBtn()->click();
        auto* picker = MemberPicker::current();
        if (!picker)
            return fail(r, QStringLiteral("no picker"));
        // The first id without a row ends the command. Rows clicked before it stay clicked, and OK
        // is not pressed.
        for (const QJsonValue& id : r.value("ids").toArray())
            if (!picker->clickRowWithKey(id.toString()))
                return fail(r, QStringLiteral("no row for ") + id.toString());
        picker->sureBtn()->click();
        answer(r, state());
    });
    addCommand(QStringLiteral("meeting.begin"), [](const QJsonObject& r) {
        auto* create = controller() ? controller()->createConferenceWC() : nullptr;
        if (!create || !create->beginBtn()->isEnabled())
            return fail(r, QStringLiteral("no Begin"));
        create->beginBtn()->click();
        answer(r, state());
    });
    addCommand(QStringLiteral("meeting.answer"), [](const QJsonObject& r) {
        auto* invitation = controller() ? controller()->meettingMsgWin() : nullptr;
        if (!invitation || !invitation->isVisible())
            return fail(r, QStringLiteral("no invitation"));
        (r.value("ignore").toBool() ? invitation->hangupBtn() : invitation->connectionBtn())->click();
        answer(r, state());
    });
    addCommand(QStringLiteral("meeting.joinBar"), [](const QJsonObject& r) {
        auto* p = pane();
        if (!p || !p->conferenceBgView()->isVisible())
            return fail(r, QStringLiteral("no meeting bar"));
        p->joinConferenceBtn()->click();
        answer(r, state());
    });
    // Presses hang-up and answers the sheet with the button titled "press"; "buttons" tells
    // what the sheet offered.
    addCommand(QStringLiteral("meeting.hangUp"), [](const QJsonObject& r) {
        auto* content = controller() ? controller()->conferenceController() : nullptr;
        if (!content)
            return fail(r, QStringLiteral("no meeting window"));
        const QString press = r.value("press").toString();
        QStringList offered;
        // Set before the click, so that the sheet the click raises is answered by this function
        // and not left waiting for a person.
        Alerts::instance().setAnswerer([&offered, press](const AlertRequest& request) {
            offered = request.buttons;
            const qsizetype at = request.buttons.indexOf(press);
            // A title that is not offered presses the last button: of three buttons that is
            // kFirstButton + 2, while a match at index 0 gives kFirstButton.
            return Alerts::kFirstButton + int(at < 0 ? request.buttons.size() - 1 : at);
        });
        content->hangUpBtn()->click();
        // The answerer refers to the local list of offered buttons, so it has to be taken out
        // before this function returns.
        Alerts::instance().setAnswerer({});
        QJsonObject s = state();
        s.insert("buttons", QJsonArray::fromStringList(offered));
        answer(r, s);
    });
    // Plays the engine's report that members are in the room, for a client whose engine carries
    // no media and so never hears of them; members already on line are left alone.
    addCommand(QStringLiteral("meeting.entered"), [](const QJsonObject& r) {
        TRTCApp* app = controller();
        if (!app || !app->meettingModel())
            return fail(r, QStringLiteral("no meeting"));
        for (const QJsonValue& uid : r.value("uids").toArray()) {
            // The list is read again for each uid, because a report just played may have added to
            // it.
            bool known = false;
            for (const auto& entry : app->meettingModel()->onLineUserArray)
                known = known || entry->uid == uid.toString();
            if (!known)
                app->onRemoteUserEnterRoom(uid.toString());
        }
        answer(r, state());
    });
    addCommand(QStringLiteral("meeting.button"), [](const QJsonObject& r) {
        auto* content = controller() ? controller()->conferenceController() : nullptr;
        if (!content)
            return fail(r, QStringLiteral("no meeting window"));
        const QString which = r.value("button").toString();
        QToolButton* button = which == QLatin1String("voice")    ? content->voiceBtn()
                              : which == QLatin1String("mute")   ? content->muteBtn()
                              : which == QLatin1String("share")  ? content->screenShareBtn()
                              : which == QLatin1String("add")    ? content->addUserBtn()
                                                                 : nullptr;
        // An unknown name ends up as null above and is refused here.
        if (!button)
            return fail(r, QStringLiteral("no such button"));
        button->click();
        answer(r, state());
    });
    // Clicks the screen-share label of the member's tile.
    addCommand(QStringLiteral("meeting.watch"), [](const QJsonObject& r) {
        auto* content = controller() ? controller()->conferenceController() : nullptr;
        VLConferenceMainItem* item = content ? content->getItemByUserId(r.value("uid").toString()) : nullptr;
        if (!item || item->screenBtn()->isHidden())
            return fail(r, QStringLiteral("no screen-share label"));
        item->screenBtn()->click();
        answer(r, state());
    });
    // The main window as the screen shows it, with the meeting's windows out of the way for a
    // moment (there is no window manager to stack them).
    addCommand(QStringLiteral("meeting.grabMain"), [](const QJsonObject& r) {
        if (!mainWindow())
            return fail(r, QStringLiteral("no main window"));
        // Guarded pointers, because a window may be deleted in the second before it is shown
        // again.
        QList<QPointer<QWidget>> hidden;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && (qobject_cast<VLConferenceMainWinCon*>(w) || qobject_cast<VLMeettingMsgWinCon*>(w) ||
                                   qobject_cast<VLCreateConferenceWC*>(w))) {
                hidden << w;
                w->hide();
            }
        // The delay leaves the display time to redraw without the hidden windows. It is a real
        // timer and not one of the stepped clock, so it fires without meeting.advance, and the
        // reply waits for it.
        QTimer::singleShot(1000, [r, hidden] {
            const bool saved = saveWidget(mainWindow() ? mainWindow()->window() : nullptr, r.value("path").toString(), true);
            // The windows come back before the result is looked at, so a failed grab restores them
            // too.
            for (const auto& w : hidden)
                if (w)
                    w->show();
            if (!saved)
                return fail(r, QStringLiteral("grab failed"));
            answer(r, {{"ok", true}});
        });
    });
    // The picture of the shared screen last drawn in the preview.
    addCommand(QStringLiteral("meeting.frame"), [](const QJsonObject& r) {
        auto* preview = controller() ? controller()->captureWinCon() : nullptr;
        // Stays null without a preview, without a surface in it or in a build without media, and
        // the answer is then "ok" false.
        QImage frame;
#ifdef VELUNE_HAS_MEDIA
        if (preview)
            if (auto* surface = preview->capturePreview()->contentView()->findChild<media::VideoSurface*>())
                frame = surface->frame();
#endif
        // Having no picture is a regular answer here and not a failure of the command.
        if (frame.isNull() || !frame.save(r.value("path").toString(), "PNG"))
            return answer(r, {{"ok", false}});
        answer(r, {{"ok", true}, {"width", frame.width()}, {"height", frame.height()}});
    });
    // The whole display as this client's screen shows it.
    addCommand(QStringLiteral("meeting.grabScreen"), [](const QJsonObject& r) {
        QScreen* screen = QGuiApplication::primaryScreen();
        // Window id 0 stands for the whole screen.
        const QPixmap shot = screen ? screen->grabWindow(0) : QPixmap();
        if (shot.isNull() || !shot.save(r.value("path").toString(), "PNG"))
            return fail(r, QStringLiteral("grab failed"));
        answer(r, {{"ok", true}, {"width", shot.width()}, {"height", shot.height()}});
    });
    addCommand(QStringLiteral("meeting.advance"), [](const QJsonObject& r) {
        // The callbacks that fall due run inside this call, so the state below already shows what
        // they did. A request without "ms" advances by 0 and runs just what is due already.
        meetingClock().advance(r.value("ms").toInteger());
        answer(r, state());
    });
    addCommand(QStringLiteral("meeting.grab"), [](const QJsonObject& r) {
        const QString which = r.value("window").toString();
        TRTCApp* app = controller();
        // Stays null for an unknown name or a window that does not exist, and saveWidget() turns
        // that into "grab failed".
        QWidget* widget = nullptr;
        bool fromScreen = false;
        if (which == QLatin1String("create") && app)
            widget = app->createConferenceWC();
        else if (which == QLatin1String("invitation") && app)
            widget = app->meettingMsgWin();
        else if (which == QLatin1String("meeting") && app)
            widget = app->conferenceMainWin();
        else if (which == QLatin1String("preview") && app)
            widget = app->captureWinCon();
        else if (which == QLatin1String("previewPicture") && app && app->captureWinCon())
            widget = app->captureWinCon()->capturePreview()->contentView();
        else if (which == QLatin1String("main") && mainWindow()) {
            widget = mainWindow()->window();
            // The main window is taken from the screen, so the picture is what the display holds
            // and not a fresh drawing by Qt.
            fromScreen = true;
        }
        if (!saveWidget(widget, r.value("path").toString(), fromScreen))
            return fail(r, QStringLiteral("grab failed"));
        answer(r, {{"ok", true}});
    });
    return true;
}();

} // namespace
} // namespace velune::e2e
