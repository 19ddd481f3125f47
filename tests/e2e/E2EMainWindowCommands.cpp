// Remote-control commands of the main-window family: what the speakers would play (the sounds
// and the decoded voice, recorded instead of sent to a sound card the display has not got),
// the window's shakes, the shake and bang buttons, the new-message sound switch of the
// preferences, which detail page the contacts tab shows, the robot cache, the administered
// groups the contacts tree knows, the chat's mention list and where the connection bar lies.

#include "E2ERemote.h"

#include "chat/head/GKChattingHeadViewController.h"
#include "chat/pane/GKChattingViewController.h"
#include "core/GKClientState.h"
#include "core/NetworkReachability.h"
#include "groups/GKGroupVCModule.h"
#include "groups/wiring/GroupsInstall.h"
#include "login/VLUserConfig.h"
#include "im/GKClientStateMaintenanceManager.h"
#include "shell/main/GKLeftBarViewController.h"
#include "shell/main/GKMainWindowController.h"
#include "shell/main/VLRecentContactsViewController.h"
#include "shell/settings/AppVCsWindowController.h"
#include "shell/settings/VLSettingWindowC.h"
#include "ui/GKSound.h"
#include "ui/ImageResources.h"
#include "ui/VoicePlayer.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonArray>
#include <QPushButton>
#include <QScreen>

using namespace velune;
using namespace velune::e2e;

namespace {

struct Speakers {
    QJsonArray sounds;
    int voiceStarts = 0;
    qint64 pcmBytes = 0;
    int sampleRate = 0;
    int channels = 0;
    bool pcmNonSilent = false;
};

Speakers& speakers()
{
    static Speakers s;
    return s;
}

class RecordingSounds : public SoundBackend {
    struct Clip : SoundClip {
        QString name;
        void playFromStart() override { speakers().sounds.append(name); }
    };

public:
    std::unique_ptr<SoundClip> load(const QString& name) override
    {
        // Only sounds the client really has are "played".
        if (!QtSoundBackend().load(name))
            return nullptr;
        auto clip = std::make_unique<Clip>();
        clip->name = name;
        return clip;
    }
};

class RecordingOutput : public AudioOutput {
public:
    bool start(const PcmClip& clip, std::function<void()>) override
    {
        Speakers& s = speakers();
        ++s.voiceStarts;
        s.pcmBytes += clip.pcm.size();
        s.sampleRate = clip.format.sampleRate();
        s.channels = clip.format.channelCount();
        for (char byte : clip.pcm)
            if (byte != 0) {
                s.pcmNonSilent = true;
                break;
            }
        return true;
    }
    void stop() override {}
};

QJsonObject detailPages(GKMainWindowController* window)
{
    auto shown = [](QWidget* page) { return page && page->isVisible(); };
    return {{"user", shown(window->userContentViewController())}, {"group", shown(window->groupDetailsViewController())},
            {"contactsShown", window->contactSplit()->isVisible()}};
}

const bool registered = [] {
    // From now on sounds and voices go to the recorder.
    addCommand("speakers.record", [](const QJsonObject& r) {
        GKSound::instance().setBackend(std::make_unique<RecordingSounds>());
        VoicePlayer::setOutputFactory([] { return std::make_unique<RecordingOutput>(); });
        answer(r, {});
    });
    addCommand("mainwin", [](const QJsonObject& r) {
        auto* window = mainWindow();
        if (!window)
            return fail(r, "no main window");
        // Counted from the first call on: every change of the user state (a re-login goes offline first).
        static int userStateChanges = 0;
        static const bool counting = [] {
            QObject::connect(&GKClientState::shareInstance(), &GKClientState::userStateChanged, qApp,
                             [] { ++userStateChanges; });
            return true;
        }();
        Q_UNUSED(counting);
        const Speakers& s = speakers();
        answer(r, {{"shakes", window->shakeCount()},
                   {"sounds", s.sounds},
                   {"voice", QJsonObject{{"starts", s.voiceStarts}, {"pcmBytes", s.pcmBytes}, {"sampleRate", s.sampleRate},
                                         {"channels", s.channels}, {"nonSilent", s.pcmNonSilent},
                                         {"playing", window->voicePlayer().playingPath()}}},
                   {"sleeping", GKClientStateMaintenanceManager::isSleeping()},
                   {"wifi", window->wifiName().value_or(QString())},
                   {"userState", qint64(GKClientState::shareInstance().userState())},
                   {"userStateChanges", userStateChanges},
                   {"networkState", qint64(GKClientState::shareInstance().networkState())},
                   {"reconnectBar", !window->reconnectBar()->isHidden()},
                   {"reconnectText", window->reconnectText()},
                   {"reachabilityReports", NetworkReachability::sharedMonitor().backendReports()},
                   {"pages", detailPages(window)}});
    });
    // Where the connection bar, the list's search area and the open chat's header lie in the
    // window, as [x, y, width, height]; empty for one not shown.
    addCommand("mainwin.layout", [](const QJsonObject& r) {
        auto* window = mainWindow();
        if (!window)
            return fail(r, "no main window");
        QWidget* top = window->window();
        const auto place = [top](QWidget* w) {
            if (!w || !w->isVisible())
                return QJsonArray();
            const QPoint at = w->mapTo(top, QPoint(0, 0));
            return QJsonArray{at.x(), at.y(), w->width(), w->height()};
        };
        auto* p = pane();
        answer(r, {{"bar", place(window->reconnectBar())},
                   {"search", place(window->recentContacts()->searchArea())},
                   {"head", place(p ? p->chattingHeadViewController() : nullptr)}});
    });
    // The application images the client asked for by name and did not find.
    addCommand("images.missing", [](const QJsonObject& r) {
        answer(r, {{"names", QJsonArray::fromStringList(missingApplicationImages())}});
    });
    // The shake button of the open chat's toolbar.
    addCommand("mainwin.shake", [](const QJsonObject& r) {
        auto* p = pane();
        QPushButton* button = p ? p->toolbarButton(QStringLiteral("shakewindowButton")) : nullptr;
        if (!button || !button->isVisible())
            return fail(r, "no shake button");
        button->click();
        answer(r, {});
    });
    // The cached robot names of the IM ids asked for (empty when unknown).
    addCommand("robots", [](const QJsonObject& r) {
        QJsonObject names;
        for (const QJsonValue& id : r.value("imids").toArray())
            names.insert(id.toString(), VLUserConfig::sharedInstance().getRobotNameByImid(id.toString()));
        answer(r, {{"names", names}});
    });
    addCommand("mainwin.managedGroups", [](const QJsonObject& r) {
        const auto& ids = contactsGroupsModule().myServerGroups;
        answer(r, {{"asked", ids.has_value()}, {"ids", QJsonArray::fromStringList(ids.value_or(QStringList()))}});
    });
    // The mention list: whether it shows, where (on the screen, beside the main window's frame)
    // and the name of each row.
    addCommand("mainwin.mentionList", [](const QJsonObject& r) {
        auto* p = pane();
        const bool shown = p && p->isGroupAtWindowVisible();
        QJsonObject reply{{"shown", shown}};
        if (shown) {
            const VLGroupAtWindow* list = p->groupAtWindow();
            const auto rect = [](const QRect& g) { return QJsonArray{g.x(), g.y(), g.width(), g.height()}; };
            QJsonArray names;
            for (int row = 0; row < list->rowCount(); ++row)
                names.append(list->rowName(row));
            reply.insert("frame", rect(list->frameGeometry()));
            reply.insert("window", rect(p->window()->frameGeometry()));
            reply.insert("names", names);
        }
        answer(r, reply);
    });
    // The screen's picture of the main window's frame, with whatever lies over it.
    addCommand("mainwin.grabArea", [](const QJsonObject& r) {
        auto* window = mainWindow();
        QScreen* screen = window ? window->window()->screen() : nullptr;
        if (!screen)
            return fail(r, "no main window");
        const QRect frame = window->window()->frameGeometry();
        const QPixmap shot = screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
        if (shot.isNull() || !shot.save(r.value("path").toString(), "PNG"))
            return fail(r, "grab failed");
        answer(r, {});
    });
    // The new-message sound switch of the open preferences window.
    addCommand("mainwin.soundSwitch", [](const QJsonObject& r) {
        auto* prefs = AppVCsWindowController::hasShared() ? AppVCsWindowController::sharedPrefsWindowController() : nullptr;
        if (!prefs || !prefs->settingWC())
            return fail(r, "no settings pane");
        QCheckBox* box = prefs->settingWC()->openSoundBtn();
        if (box->isChecked() != r.value("on").toBool())
            box->click();
        prefs->close();
        answer(r, {{"on", box->isChecked()}});
    });
    addCommand("mainwin.pages", [](const QJsonObject& r) {
        auto* window = mainWindow();
        if (!window)
            return fail(r, "no main window");
        answer(r, detailPages(window));
    });
    addCommand("mainwin.tab", [](const QJsonObject& r) {
        // A click on one of the left bar's tabs (0 messages, 1 contacts, 2 favourites).
        auto* window = mainWindow();
        if (!window)
            return fail(r, "no main window");
        const int index = r.value("index").toInt();
        const auto items = window->leftBarViewController()->items();
        if (index < 0 || index >= items.size())
            return fail(r, "no such tab");
        items.at(index)->p_selectedTheItem();
        answer(r, {{"selected", qint64(window->selectedIndexInLeftBar())}});
    });
    addCommand("mainwin.front", [](const QJsonObject& r) {
        // The user comes back from the other window to the main one.
        auto* window = mainWindow();
        if (!window)
            return fail(r, "no main window");
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->windowTitle() == QLatin1String("elsewhere"))
                top->hide();
        window->window()->raise();
        window->window()->activateWindow();
        answer(r, {});
    });
    return true;
}();

} // namespace
