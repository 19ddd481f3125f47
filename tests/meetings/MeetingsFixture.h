// The meetings' test doubles: an engine that records every call and lets the test play the
// kit's reports, a back end that records the web calls and answers when told, a chat pane's
// meeting bar that records what the controller asks of it, and the fixture that installs them.
#pragma once

#include "chat/pane/ChatMeetingBar.h"
#include "core/GKClientState.h"
#include "meetings/TRTCApp.h"
#include "meetings/rtc/RtcEngine.h"
#include "model/MTMessageEntity.h"
#include "model/MTSessionEntity.h"
#include "model/MTUserEntity.h"
#include "support/FakeClock.h"
#include "support/TestUtil.h"

#include <QJsonDocument>
#include <QStringList>
#include <QWidget>

#include <gtest/gtest.h>

namespace velune::test {

// Every override does its work by appending one line of text through rec(), so a test checks both
// the arguments and the order of calls by comparing strings. Flags passed to arg() print as
// numbers: muteAllRemoteAudio(true) is logged as "muteAllRemoteAudio(1)". Changing a format here
// breaks each expectation that spells it out.
class RecordingRtcEngine : public rtc::RtcEngine {
public:
    // Logs to the caller's list when one is given, otherwise to the engine's own. A shared list
    // must outlive the engine, and it keeps its lines after the engine is destroyed.
    explicit RecordingRtcEngine(QStringList* shared = nullptr) : m_log(shared ? shared : &m_own) {}

    // Not owned. Tests call the kit's reports through this pointer, and it goes back to null when
    // the controller clears its delegate.
    rtc::RtcEngineDelegate* delegate = nullptr;
    QStringList& calls() { return *m_log; }

    void setLogLevel(int level) override { rec(QStringLiteral("setLogLevel(%1)").arg(level)); }
    void setLogCompressEnabled(bool on) override { rec(QStringLiteral("setLogCompressEnabled(%1)").arg(on)); }
    void setDelegate(rtc::RtcEngineDelegate* d) override
    {
        delegate = d;
        rec(d ? QStringLiteral("setDelegate") : QStringLiteral("setDelegate(null)"));
    }
    void enterRoom(const rtc::TRTCParams& p, qint64 scene) override
    {
        // The two-argument arg() fills %2 and %3 in one pass, so a user id that itself contains
        // "%3" is not overwritten by the signature.
        rec(QStringLiteral("enterRoom(%1,%2,%3,%4,%5,%6)").arg(p.sdkAppId).arg(p.userId, p.userSig).arg(p.roomId).arg(p.role).arg(scene));
    }
    void exitRoom() override { rec(QStringLiteral("exitRoom")); }
    void startLocalAudio() override { rec(QStringLiteral("startLocalAudio")); }
    void stopLocalAudio() override { rec(QStringLiteral("stopLocalAudio")); }
    void muteRemoteAudio(const QString& u, bool m) override { rec(QStringLiteral("muteRemoteAudio(%1,%2)").arg(u).arg(m)); }
    void muteAllRemoteAudio(bool m) override { rec(QStringLiteral("muteAllRemoteAudio(%1)").arg(m)); }
    void setDefaultStreamRecvMode(bool a, bool v) override { rec(QStringLiteral("setDefaultStreamRecvMode(%1,%2)").arg(a).arg(v)); }
    void callExperimentalAPI(const QString& json) override { rec(QStringLiteral("callExperimentalAPI ") + json); }
    void enableAudioVolumeEvaluation(int ms) override { rec(QStringLiteral("enableAudioVolumeEvaluation(%1)").arg(ms)); }
    // The completion callback is dropped, so nothing that waits for the speed test to end will
    // run.
    void startSpeedTest(quint32 app, const QString& u, const QString& sig, std::function<void()>) override
    {
        rec(QStringLiteral("startSpeedTest(%1,%2,%3)").arg(app).arg(u, sig));
    }
    // What the engine offers to share.
    QList<rtc::TRTCScreenCaptureSourceInfo> sources;
    // The view from the latest startRemoteSubStreamView. Stopping a view does not clear it, and it
    // is not owned here.
    QWidget* lastView = nullptr;
    QList<rtc::TRTCScreenCaptureSourceInfo> getScreenCaptureSources(QSize thumb, QSize icon) override
    {
        rec(QStringLiteral("getScreenCaptureSources(%1x%2,%3x%4)").arg(thumb.width()).arg(thumb.height()).arg(icon.width()).arg(icon.height()));
        return sources;
    }
    void selectScreenCaptureTarget(const rtc::TRTCScreenCaptureSourceInfo& source, QRect rect, bool cursor, bool highlight) override
    {
        // The rectangle is logged only as whether it is null: 1 for a null one, 0 for a region.
        rec(QStringLiteral("selectScreenCaptureTarget(%1,%2,%3,%4)").arg(source.sourceId).arg(rect.isNull()).arg(cursor).arg(highlight));
    }
    void startScreenCapture(QWidget*) override { rec(QStringLiteral("startScreenCapture")); }
    void stopScreenCapture() override { rec(QStringLiteral("stopScreenCapture")); }
    void startRemoteSubStreamView(const QString& user, QWidget* view) override
    {
        lastView = view;
        rec(QStringLiteral("startRemoteSubStreamView(%1)").arg(user));
    }
    void stopRemoteSubStreamView(const QString& user) override { rec(QStringLiteral("stopRemoteSubStreamView(%1)").arg(user)); }
    void setRemoteSubStreamViewFillMode(const QString& user, rtc::TRTCVideoFillMode mode) override
    {
        rec(QStringLiteral("setRemoteSubStreamViewFillMode(%1,%2)").arg(user).arg(int(mode)));
    }

private:
    void rec(const QString& call) { m_log->append(call); }
    QStringList m_own;
    QStringList* m_log;
};

// One web call as the controller made it, answered later by the test.
struct PostedCall {
    QString path;
    QJsonObject request;
    // Nothing here calls either callback. The test picks success or failure and invokes it, which
    // is how it controls when and in what order answers arrive.
    WebSuccess success;
    WebFailure failure;
};

// The getters return whatever the test put in the public fields. The widget is a real QWidget, so
// a QApplication has to exist before the fixture is constructed.
class FakeBar : public ChatMeetingBar {
public:
    QString sessionId;
    MTSessionEntityPtr paneSession;
    QStringList log;
    QWidget widget;
    QString paneSessionID() const override { return sessionId; }
    MTSessionEntityPtr session() const override { return paneSession; }
    void checkConferenceStatus() override { log << QStringLiteral("checkConferenceStatus"); }
    void hideConferenceBar() override { log << QStringLiteral("hideConferenceBar"); }
    void setMeettingMTemp(const std::optional<QJsonObject>& info) override
    {
        // Only presence is logged. A test that cares about the content of the info cannot see it
        // from this log.
        log << (info ? QStringLiteral("setMeettingMTemp") : QStringLiteral("setMeettingMTemp(null)"));
    }
    void stopIndicator() override { log << QStringLiteral("stopIndicator"); }
    QWidget* paneWidget() override { return &widget; }
};

// Replaces the outside world of TRTCApp for one test: engine factory, clock and the shell's hooks.
// Tests steer it by changing the fields at the bottom, which the hooks read again on each call.
class MeetingsTest : public ::testing::Test {
protected:
    static constexpr const char* kOwn = "20001";
    static constexpr const char* kGroupSession = "group_30002";

    void SetUp() override
    {
        GKClientState::shareInstance().setUserID(QString::fromLatin1(kOwn));
        // The caller owns the engine and the fixture keeps a raw pointer to it. All engines write
        // to engineCalls, so one list shows the order of calls across a re-created engine.
        rtc::RtcEngines::setFactory([this] {
            auto engine = std::make_unique<RecordingRtcEngine>(&engineCalls);
            engines.append(engine.get());
            ++enginesMade;
            return engine;
        });
        // The old instance is dropped before the clock and hooks are set, so that state from an
        // earlier test does not leak in and app() below configures the new one.
        TRTCApp::resetInstance();
        TRTCApp::setClock(&clock);
        session = MTSessionEntity::initWithOriginID(QStringLiteral("30002"), 2);
        bar.sessionId = QString::fromLatin1(kGroupSession);
        bar.paneSession = session;
        MeetingShell& shell = app().shell();
        // Stores the request and returns without answering. The controller stays in its waiting
        // state until the test runs one of the stored callbacks.
        shell.post = [this](const QString& path, const QJsonObject& request, WebSuccess ok, WebFailure failed) {
            posted.append({path, request, std::move(ok), std::move(failed)});
        };
        shell.hud = [this](const QString& text, QWidget*, bool orange) { huds << (orange ? QStringLiteral("orange:") : QString()) + text; };
        shell.currentPane = [this]() -> ChatMeetingBar* { return paneShown ? &bar : nullptr; };
        // Succeeds at once, inside the call itself, and ignores the failure callback. A test of
        // failed sending has to install its own hook.
        shell.sendText = [this](const MTMessageEntityPtr& m, const MTSessionEntityPtr&, auto ok, auto) {
            sent << m->messageContent();
            ok(m);
        };
        shell.sessionById = [this](const QString& id) { return id == session->sessionID() ? session : nullptr; };
        shell.mutedSessionIds = [this] { return muted; };
        // Ids under 20000 are unknown users, and so is text that is not a number, since
        // toLongLong() gives 0 for it. "20002" yields a user named "用户02".
        shell.userById = [](const QString& imId) -> MTUserEntityPtr {
            if (imId.toLongLong() < 20000)
                return nullptr;
            auto user = std::make_shared<MTUserEntity>();
            user->setID(imId);
            user->setRealName(QStringLiteral("用户") + imId.right(2));
            return user;
        };
        // Fixed, so moving the fake clock does not move the server's time.
        shell.serverSeconds = [] { return quint64(1'700'000'000); };
        shell.userCenterId = [] { return QStringLiteral("100001"); };
        shell.realName = [] { return QStringLiteral("王晓明"); };
        shell.mobile = [] { return QStringLiteral("13800000001"); };
    }

    // The instance goes first, while the clock and factory it may use are still in place. The
    // clock is a member of this fixture, so its pointer must be cleared before the fixture dies;
    // queued work is then drained while the members still exist.
    void TearDown() override
    {
        TRTCApp::resetInstance();
        TRTCApp::setClock(nullptr);
        rtc::RtcEngines::setFactory({});
        drainMainQueue();
    }

    static TRTCApp& app() { return TRTCApp::shareInstance(); }

    static QJsonObject okReply(const QJsonObject& data)
    {
        // The result is the string "true", not a JSON boolean.
        return {{QStringLiteral("result"), QStringLiteral("true")}, {QStringLiteral("data"), data}};
    }
    static QJsonObject roomInfo(const QJsonArray& others, const QString& meetingId = QStringLiteral("m1"))
    {
        return {{QStringLiteral("roomType"), QStringLiteral("1")}, {QStringLiteral("otherids"), others},
                {QStringLiteral("meetingId"), meetingId},     {QStringLiteral("uimid"), QStringLiteral("20002")},
                {QStringLiteral("heartbeat"), 30},            {QStringLiteral("meetingName"), QStringLiteral("周会")}};
    }
    static MTUserEntityPtr user(const QString& id)
    {
        auto u = std::make_shared<MTUserEntity>();
        u->setID(id);
        u->setRealName(QStringLiteral("用户") + id.right(2));
        return u;
    }

    // The last posted call to a path, or none.
    PostedCall* lastCall(const QString& path)
    {
        // The index is signed so that an empty list starts at -1 and skips the loop. The returned
        // pointer leads into posted, and another web call may move the elements, so look it up
        // again after each step.
        for (qsizetype i = posted.size() - 1; i >= 0; --i)
            if (posted[i].path == path)
                return &posted[i];
        return nullptr;
    }
    QStringList paths() const
    {
        QStringList list;
        for (const auto& call : posted)
            list << call.path.section(u'/', -1);
        return list;
    }

    // A running meeting of the group that this client joined: signature taken, room entered.
    void joinRunningMeeting(const QJsonArray& others = {QStringLiteral("20002"), QStringLiteral("20003")})
    {
        app().joinAudioMeeting(RTCMeettingModel::joinModel(roomInfo(others), session));
        PostedCall* signature = lastCall(QStringLiteral("velune/allow/multivideo/room/token.do"));
        // A failed ASSERT returns from this helper only, and the calling test runs on unless it
        // checks for the failure itself.
        ASSERT_TRUE(signature);
        signature->success(okReply({{QStringLiteral("userSig"), QStringLiteral("sig")}, {QStringLiteral("appid"), QStringLiteral("1400000001")}}));
        ASSERT_TRUE(app().meettingModel());
        // The recording engine only logs enterRoom, so the kit's report of having entered has to
        // be played by hand.
        app().onEnterRoom(12);
    }

    FakeClock clock;
    QStringList engineCalls;
    // Entries are not removed when an engine is destroyed, so use one only while the controller
    // still holds it.
    QList<RecordingRtcEngine*> engines;
    int enginesMade = 0;
    QList<PostedCall> posted;
    QStringList huds;
    QStringList sent;
    QStringList muted;
    FakeBar bar;
    bool paneShown = true;
    MTSessionEntityPtr session;
};

} // namespace velune::test
