/*
 * Runs a meeting over two Janus rooms of the same number: the audio bridge, which sends back one
 * mix of the voices, and the video room, where each feed is a shared screen. enterRoom() opens the
 * session and joins both; the lists and events that come back fill m_remote and m_feeds, and the
 * delegate hears of the changes. Voice, the own screen and each watched screen have a WebRtcPeer,
 * whose descriptions travel in plugin messages. Answers come later, so request callbacks hold a
 * copy of m_alive and test it before they touch the engine.
 */
#include "meetings/media/MediaRtcEngine.h"

#include "core/MainQueue.h"
#include "meetings/media/JanusClient.h"
#include "meetings/media/WebRtcPeer.h"

#include <QEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace velune::media {

namespace {
const QString kBridge = QStringLiteral("janus.plugin.audiobridge");
const QString kVideoRoom = QStringLiteral("janus.plugin.videoroom");
// Codes for the delegate's onError(): the first when another member's screen blocks ours, the
// second for a voice room that can't be joined and for peers that fail to start or fail later.
constexpr qint32 kShareRefused = -102016;
constexpr qint32 kMediaFailed = -1;

// A missing key or a value that isn't a string gives an empty text; participants() and
// publishers() skip a member whose name comes out so.
QString text(const QJsonObject& o, const char* key) { return o.value(QLatin1String(key)).toString(); }
} // namespace

// ---- the surface

VideoSurface::VideoSurface(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("videoSurface"));
    // paintEvent() fills the whole area itself, so Qt need not erase it first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (parent) {
        setGeometry(parent->rect());
        // No layout is involved: the surface covers its parent and follows the parent's size
        // through eventFilter().
        parent->installEventFilter(this);
    }
    // A child added to a window already on screen stays hidden until it is shown itself.
    show();
}

void VideoSurface::setFrame(const QImage& frame)
{
    m_frame = frame;
    // update() only schedules a repaint, so frames that arrive faster than the window paints
    // replace one another.
    update();
}

bool VideoSurface::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void VideoSurface::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(45, 45, 45));
    if (m_frame.isNull())
        return;
    // The whole picture, fitted in and centred.
    const QSize size = m_frame.size().scaled(this->size(), Qt::KeepAspectRatio);
    // A 1920 x 1080 picture in an 800 x 600 surface is scaled to 800 x 450 and drawn at (0, 75),
    // which leaves grey bars above and below.
    const QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, m_frame);
}

// ---- the engine

bool MediaRtcEngine::available(QString* missing) { return WebRtcPeer::available(missing); }

MediaRtcEngine::MediaRtcEngine(const Options& options) : m_options(options) {}

MediaRtcEngine::~MediaRtcEngine()
{
    *m_alive = false;
    // The client that exitRoom() lets go can outlast the engine, and its late callbacks then read
    // the flag cleared above. Without a delegate nothing is reported during the teardown.
    m_delegate = nullptr;
    exitRoom();
}

void MediaRtcEngine::fail(qint32 code, const QString& reason)
{
    qWarning("meetings: media: %s", qPrintable(reason));
    if (m_delegate)
        m_delegate->onError(code, reason, {});
}

void MediaRtcEngine::enterRoom(const rtc::TRTCParams& params, qint64)
{
    // Leaves a former room first, so the tables and handles start empty. The microphone and
    // mute-all choices are not reset and carry over into the new room.
    exitRoom();
    m_params = params;
    m_entering.start();
    auto alive = m_alive;
    if (!m_options.server.isValid() || params.userSig.isEmpty() || params.roomId == 0) {
        // Queued, so the caller gets its result after enterRoom() has returned, as it does with a
        // real connection.
        MainQueue::async([this, alive] {
            if (*alive && m_delegate)
                m_delegate->onEnterRoom(-3316);
        });
        return;
    }
    m_janus = std::make_unique<JanusClient>(m_options.server);
    m_janus->connectSession([this, alive](bool ok) {
        if (!*alive)
            return;
        if (!ok) {
            if (m_delegate)
                m_delegate->onEnterRoom(-3308);
            return;
        }
        // The two joins run independently of each other; onEnterRoom() reports the voice join
        // alone.
        joinVoice();
        joinScreens();
    });
}

void MediaRtcEngine::joinVoice()
{
    auto alive = m_alive;
    m_janus->attach(kBridge, [this, alive](quint64 handle) {
        if (!*alive)
            return;
        m_voiceHandle = handle;
        // This handler tests no alive flag: exitRoom(), which the destructor calls too, ends the
        // client through closeAndDelete(), and that clears the handlers.
        m_janus->setEventHandler(handle, [this](const QJsonObject& data, const QJsonObject&) { voiceEvent(data); });
        const QJsonObject create{{"request", "create"}, {"room", qint64(m_params.roomId)}, {"sampling_rate", 48000}, {"default_prebuffering", 2},
                                 {"permanent", false}};
        // Runs after the create request whether that succeeded or failed, hence one lambda for
        // both callbacks.
        auto join = [this, alive](const QJsonObject&, const QJsonObject&) {
            if (!*alive)
                return;
            // The microphone may have been switched on before the join, so its present state goes
            // along as the muted flag.
            const QJsonObject request{{"request", "join"}, {"room", qint64(m_params.roomId)}, {"display", m_params.userId},
                                      {"muted", !m_localAudio}};
            m_janus->message(
                m_voiceHandle, request, {},
                [this, alive](const QJsonObject& data, const QJsonObject&) {
                    if (!*alive)
                        return;
                    // Set before the delegate is called, because startLocalAudio() or
                    // startScreenCapture() from within onEnterRoom() depends on it.
                    m_inRoom = true;
                    // Success is a positive number, the milliseconds since enterRoom(), and
                    // failures are negative. The lower bound turns an elapsed 0 into 1.
                    if (m_delegate)
                        m_delegate->onEnterRoom(std::max<qint64>(1, m_entering.elapsed()));
                    participants(data.value("participants").toArray());
                    WebRtcPeer::Options options;
                    options.testTone = m_options.testTone;
                    options.playback = m_options.playback;
                    options.levelIntervalMs = m_options.levelIntervalMs;
                    options.measurement = m_options.measurement;
                    m_voice = std::make_unique<WebRtcPeer>(WebRtcPeer::Kind::Voice, options);
                    QString error;
                    // A failure here comes after the entry was reported: the member stays in the
                    // room with its participants and events, but without a voice peer.
                    if (!m_voice->start(error)) {
                        m_voice.reset();
                        return fail(kMediaFailed, error);
                    }
                    // Brings in a choice made while there was no peer, when startLocalAudio()
                    // could only store it.
                    m_voice->setSending(m_localAudio);
                    connect(m_voice.get(), &WebRtcPeer::failed, this, [this](const QString& reason) { fail(kMediaFailed, reason); });
                    m_voice->createOffer([this, alive](const QString& sdp) {
                        if (!*alive)
                            return;
                        // The measurement hooks, where set, may replace the description in either
                        // direction; unset, the text passes unchanged.
                        const auto& offer = m_options.measurement.offer;
                        m_janus->message(m_voiceHandle, {{"request", "configure"}, {"muted", !m_localAudio}},
                                         {{"type", "offer"}, {"sdp", offer ? offer(sdp) : sdp}}, [this, alive](const QJsonObject&, const QJsonObject& jsep) {
                                             if (!*alive || !m_voice || jsep.isEmpty())
                                                 return;
                                             const QString sdp = text(jsep, "sdp");
                                             const auto& answer = m_options.measurement.answer;
                                             m_voice->setRemoteDescription(text(jsep, "type"), answer ? answer(sdp) : sdp);
                                         });
                    });
                    // participants() has called this already, but before m_voice existed, so the
                    // setting has to be applied again.
                    updatePlayback();
                },
                [this, alive](const QString& reason) {
                    if (!*alive)
                        return;
                    fail(kMediaFailed, reason);
                    if (m_delegate)
                        m_delegate->onEnterRoom(-3301);
                });
        };
        // The room exists already when another member came first.
        m_janus->message(handle, create, {}, join, [join](const QString&) { join({}, {}); });
    });
}

void MediaRtcEngine::joinScreens()
{
    auto alive = m_alive;
    m_janus->attach(kVideoRoom, [this, alive](quint64 handle) {
        if (!*alive)
            return;
        m_screensHandle = handle;
        // The server's description for our publish can come with the reply or in a separate event,
        // so it is accepted here as well as in startScreenCapture().
        m_janus->setEventHandler(handle, [this](const QJsonObject& data, const QJsonObject& jsep) {
            if (data.contains("configured") && !jsep.isEmpty() && m_share)
                m_share->setRemoteDescription(text(jsep, "type"), text(jsep, "sdp"));
            screensEvent(data);
        });
        const QJsonObject create{{"request", "create"}, {"room", qint64(m_params.roomId)}, {"publishers", 30},
                                 {"videocodec", "vp8"}, {"bitrate", 4000000}, {"permanent", false}};
        auto join = [this, alive](const QJsonObject&, const QJsonObject&) {
            if (!*alive)
                return;
            // Joining as a publisher sends no picture yet. It brings the list of screens already
            // shared, the events about later ones, and a handle on which startScreenCapture() can
            // publish.
            m_janus->message(m_screensHandle,
                             {{"request", "join"}, {"ptype", "publisher"}, {"room", qint64(m_params.roomId)}, {"display", m_params.userId}},
                             {}, [this, alive](const QJsonObject& data, const QJsonObject&) {
                                 if (*alive)
                                     publishers(data.value("publishers").toArray());
                             });
        };
        m_janus->message(handle, create, {}, join, [join](const QString&) { join({}, {}); });
    });
}

void MediaRtcEngine::participants(const QJsonArray& list)
{
    // Nobody is removed here, since an event may list only some of the members; departures come
    // through voiceEvent(). For an unknown member with sound on, the delegate gets the entry and
    // then audio true. A later list with that member muted gives audio false, and the same list
    // again gives nothing.
    for (const QJsonValue& value : list) {
        const QJsonObject p = value.toObject();
        const QString uid = text(p, "display");
        if (uid.isEmpty() || uid == m_params.userId)
            continue;
        const bool muted = p.value("muted").toBool();
        auto it = m_remote.find(uid);
        if (it == m_remote.end()) {
            // A newcomer falls under a mute-all already in force.
            m_remote.insert(uid, Remote{quint64(p.value("id").toInteger()), muted, m_muteAll});
            if (m_delegate) {
                m_delegate->onRemoteUserEnterRoom(uid);
                m_delegate->onUserAudioAvailable(uid, !muted);
            }
        } else if (it->muted != muted) {
            it->muted = muted;
            if (m_delegate)
                m_delegate->onUserAudioAvailable(uid, !muted);
        }
    }
    updatePlayback();
}

void MediaRtcEngine::voiceEvent(const QJsonObject& data)
{
    if (data.contains("participants"))
        participants(data.value("participants").toArray());
    // An event names the leaver by number while m_remote is keyed by display name, so the entry is
    // searched by value. An event with neither key gives 0 and ends here.
    const quint64 gone = quint64((data.contains("leaving") ? data.value("leaving") : data.value("kicked")).toInteger());
    if (gone == 0)
        return;
    for (auto it = m_remote.begin(); it != m_remote.end(); ++it)
        if (it->id == gone) {
            // The name is copied before erase() destroys the key, and the entry is gone before the
            // delegate hears of it. The loop then has to end, as its iterator is no longer valid.
            const QString uid = it.key();
            m_remote.erase(it);
            if (m_delegate)
                m_delegate->onRemoteUserLeaveRoom(uid, 0);
            break;
        }
}

void MediaRtcEngine::publishers(const QJsonArray& list)
{
    for (const QJsonValue& value : list) {
        const QJsonObject p = value.toObject();
        const QString uid = text(p, "display");
        if (uid.isEmpty() || uid == m_params.userId || m_feeds.contains(uid))
            continue;
        // Stored before the delegate is told, since startRemoteSubStreamView() called from its
        // handler looks the feed up here.
        m_feeds.insert(uid, quint64(p.value("id").toInteger()));
        if (m_delegate)
            m_delegate->onUserSubStreamAvailable(uid, true);
    }
}

void MediaRtcEngine::screensEvent(const QJsonObject& data)
{
    if (data.contains("publishers"))
        publishers(data.value("publishers").toArray());
    for (const char* key : {"unpublished", "leaving"}) {
        // A key that is absent or holds no integer gives 0 and is skipped. If both keys name one
        // feed, the first removes it and the second finds nothing, so the delegate is told once.
        const quint64 gone = quint64(data.value(QLatin1String(key)).toInteger());
        if (gone == 0)
            continue;
        for (auto it = m_feeds.begin(); it != m_feeds.end(); ++it)
            if (it.value() == gone) {
                const QString uid = it.key();
                // Only the feed goes; a view opened on it stays in m_watching until
                // stopRemoteSubStreamView().
                m_feeds.erase(it);
                if (m_delegate)
                    m_delegate->onUserSubStreamAvailable(uid, false);
                break;
            }
    }
}

void MediaRtcEngine::exitRoom()
{
    if (m_volumeTimer)
        m_volumeTimer->stop();
    // The names are collected first because stopRemoteSubStreamView() erases from m_watching,
    // which would break a loop over it. This runs while m_janus is still there to carry the leave
    // requests.
    QStringList watched;
    for (const auto& [uid, watch] : m_watching)
        watched << uid;
    for (const QString& uid : watched)
        stopRemoteSubStreamView(uid);
    m_share.reset();
    m_sharing = false;
    m_voice.reset();
    if (m_janus) {
        if (m_voiceHandle)
            m_janus->message(m_voiceHandle, {{"request", "leave"}}, {}, {});
        // release() gives up ownership, because the client deletes itself once its requests are
        // out, the leave request above included.
        m_janus.release()->closeAndDelete();
    }
    // 0 stands for a handle not attached, which the checks before sending rely on.
    m_voiceHandle = m_screensHandle = m_shareHandle = 0;
    m_remote.clear();
    m_feeds.clear();
    m_inRoom = false;
}

void MediaRtcEngine::configureMuted()
{
    // Before the join there is nothing to configure, and the join request reads m_localAudio
    // itself.
    if (m_janus && m_voiceHandle && m_inRoom)
        m_janus->message(m_voiceHandle, {{"request", "configure"}, {"muted", !m_localAudio}}, {}, {});
}

void MediaRtcEngine::startLocalAudio()
{
    // Stored first, as configureMuted() and a later join read it. The peer controls what is sent,
    // while the bridge has to be told the muted flag separately.
    m_localAudio = true;
    if (m_voice)
        m_voice->setSending(true);
    configureMuted();
}

void MediaRtcEngine::stopLocalAudio()
{
    m_localAudio = false;
    if (m_voice)
        m_voice->setSending(false);
    configureMuted();
}

void MediaRtcEngine::muteRemoteAudio(const QString& userId, bool mute)
{
    // A member not in the table is passed over, and nothing is remembered for a later entry.
    if (auto it = m_remote.find(userId); it != m_remote.end())
        it->mutedHere = mute;
    updatePlayback();
}

void MediaRtcEngine::muteAllRemoteAudio(bool mute)
{
    m_muteAll = mute;
    // Overwrites the flags of single members in both directions: once mute-all is lifted, a member
    // muted singly before is audible again.
    for (auto& remote : m_remote)
        remote.mutedHere = mute;
    updatePlayback();
}

void MediaRtcEngine::updatePlayback()
{
    // The bridge sends one mix: it plays while anybody audible is not muted here.
    bool audible = false;
    for (const auto& remote : std::as_const(m_remote))
        audible = audible || (!remote.muted && !remote.mutedHere);
    // m_muteAll outweighs the single flags. With member A audible and B muted here the mix plays
    // on; once A mutes as well, playback stops.
    if (m_voice)
        m_voice->setPlaybackMuted(m_muteAll || !audible);
}

void MediaRtcEngine::enableAudioVolumeEvaluation(int intervalMs)
{
    // exitRoom() stops this timer, and enterRoom() goes through exitRoom(), so the evaluation has
    // to be switched on after enterRoom().
    if (!m_volumeTimer) {
        m_volumeTimer = new QTimer(this);
        connect(m_volumeTimer, &QTimer::timeout, this, &MediaRtcEngine::reportVolumes);
    }
    if (intervalMs <= 0) {
        m_volumeTimer->stop();
        return;
    }
    m_volumeTimer->start(intervalMs);
}

void MediaRtcEngine::reportVolumes()
{
    if (!m_delegate || !m_inRoom)
        return;
    QList<rtc::TRTCVolumeInfo> report;
    int total = 0;
    const int own = m_voice && m_localAudio ? m_voice->sentLevel() : 0;
    // The empty name marks our own entry, which comes first; its level is 0 while the microphone
    // is off.
    report.append({QString(), quint32(own)});
    // Everybody's voice comes mixed: whoever is not muted is heard in it.
    const int mix = m_voice ? m_voice->receivedLevel() : 0;
    for (auto it = m_remote.cbegin(); it != m_remote.cend(); ++it) {
        const int level = it->muted ? 0 : mix;
        report.append({it.key(), quint32(level)});
        total = std::max(total, level);
    }
    // The total is the loudest level and not a sum. An own level of 10 and a mix of 40, with one
    // member muted and one not, give entries of 10, 0 and 40 and a total of 40.
    m_delegate->onUserVoiceVolume(report, std::max(total, own));
}

void MediaRtcEngine::startSpeedTest(quint32, const QString&, const QString&, std::function<void()> completion)
{
    // The completion runs from the main queue, after this call has returned, and is dropped if the
    // engine is gone by then.
    auto alive = m_alive;
    if (completion)
        MainQueue::async([alive, completion] {
            if (*alive)
                completion();
        });
}

QList<rtc::TRTCScreenCaptureSourceInfo> MediaRtcEngine::getScreenCaptureSources(QSize thumbnailSize, QSize)
{
    QList<rtc::TRTCScreenCaptureSourceInfo> sources;
    for (QScreen* screen : QGuiApplication::screens()) {
        rtc::TRTCScreenCaptureSourceInfo info;
        info.type = 1;
        info.sourceId = screen->name();
        info.name = screen->name();
        // The screen is grabbed only when both sides asked for exceed 1. A 1920 x 1080 screen
        // asked for at 160 x 160 comes out as 160 x 90.
        if (thumbnailSize.width() > 1 && thumbnailSize.height() > 1)
            info.thumbnail = screen->grabWindow(0).toImage().scaled(thumbnailSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        sources.append(info);
    }
    return sources;
}

void MediaRtcEngine::selectScreenCaptureTarget(const rtc::TRTCScreenCaptureSourceInfo& source, QRect, bool, bool)
{
    // A negative type means no source and clears the choice.
    if (source.type >= 0)
        m_target = source;
    else
        m_target.reset();
}

void MediaRtcEngine::startScreenCapture(QWidget*)
{
    if (!m_inRoom || !m_janus || !m_screensHandle)
        return;
    // publishers() leaves our own name out, so an entry here means that somebody else is sharing.
    // The refusal is queued and arrives after this call has returned.
    if (!m_feeds.isEmpty()) {
        // One shared screen per room.
        auto alive = m_alive;
        MainQueue::async([this, alive] {
            if (*alive && m_delegate)
                m_delegate->onError(kShareRefused, QStringLiteral("another member shares a screen"), {});
        });
        return;
    }
    if (m_share)
        return;
    m_share = std::make_unique<WebRtcPeer>(WebRtcPeer::Kind::ScreenOut, WebRtcPeer::Options{});
    QString error;
    if (!m_share->start(error)) {
        m_share.reset();
        return fail(kMediaFailed, error);
    }
    m_sharing = true;
    connect(m_share.get(), &WebRtcPeer::failed, this, [this](const QString& reason) { fail(kMediaFailed, reason); });
    auto alive = m_alive;
    m_share->createOffer([this, alive](const QString& sdp) {
        // The offer comes later, and stopScreenCapture() may have dropped the peer by then. A live
        // m_share also implies m_janus, as exitRoom() drops both.
        if (!*alive || !m_share)
            return;
        m_janus->message(m_screensHandle, {{"request", "publish"}, {"audio", false}, {"video", true}},
                         {{"type", "offer"}, {"sdp", sdp}}, [this, alive](const QJsonObject&, const QJsonObject& jsep) {
                             if (*alive && m_share && !jsep.isEmpty())
                                 m_share->setRemoteDescription(text(jsep, "type"), text(jsep, "sdp"));
                         });
    });
}

void MediaRtcEngine::stopScreenCapture()
{
    if (!m_share)
        return;
    // The handle stays joined after unpublish, so events about other screens keep coming and a new
    // share needs no new join.
    if (m_janus && m_screensHandle)
        m_janus->message(m_screensHandle, {{"request", "unpublish"}}, {}, {});
    m_share.reset();
    m_sharing = false;
}

void MediaRtcEngine::startRemoteSubStreamView(const QString& userId, QWidget* view)
{
    if (!m_janus || !m_feeds.contains(userId))
        return;
    // For a screen already watched only the surface changes to the new view, while the connection
    // runs on. A null view leaves the surface as it is.
    if (auto it = m_watching.find(userId); it != m_watching.end()) {
        if (view && (!it->second.surface || it->second.surface->parentWidget() != view)) {
            delete it->second.surface.data();
            it->second.surface = new VideoSurface(view);
        }
        return;
    }
    // Entered before the request goes out: the attach callback looks the entry up again to see
    // whether the screen is still wanted.
    Watch& watch = m_watching[userId];
    // Without a view no surface is made, and the pictures can be had through lastFrameOf() only.
    if (view)
        watch.surface = new VideoSurface(view);
    const quint64 feed = m_feeds.value(userId);
    auto alive = m_alive;
    m_janus->attach(kVideoRoom, [this, alive, userId, feed](quint64 handle) {
        if (!*alive)
            return;
        auto it = m_watching.find(userId);
        if (it == m_watching.end()) {
            m_janus->detach(handle);
            return;
        }
        // From here on stopRemoteSubStreamView() has a handle to leave and detach; while it is 0,
        // only the entry is dropped.
        it->second.handle = handle;
        m_janus->message(
            handle, {{"request", "join"}, {"ptype", "subscriber"}, {"room", qint64(m_params.roomId)}, {"feed", qint64(feed)}}, {},
            [this, alive, userId, handle](const QJsonObject&, const QJsonObject& jsep) {
                if (!*alive || jsep.isEmpty())
                    return;
                auto it = m_watching.find(userId);
                // Stopping and starting again makes a new entry with another handle. The
                // comparison keeps a reply to the earlier request away from it.
                if (it == m_watching.end() || it->second.handle != handle)
                    return;
                Watch& watch = it->second;
                // A subscriber gets the offer from the server and answers it, the reverse of voice
                // and publishing.
                watch.peer = std::make_unique<WebRtcPeer>(WebRtcPeer::Kind::ScreenIn, WebRtcPeer::Options{});
                QString error;
                if (!watch.peer->start(error)) {
                    watch.peer.reset();
                    return fail(kMediaFailed, error);
                }
                connect(watch.peer.get(), &WebRtcPeer::frame, this, [this, userId](const QImage& picture) {
                    // Looked up for each frame, because the entry can be gone or its surface
                    // replaced since the connection was made.
                    if (auto w = m_watching.find(userId); w != m_watching.end() && w->second.surface)
                        w->second.surface->setFrame(picture);
                });
                WebRtcPeer* peer = watch.peer.get();
                // An answer can be created only once the offer is applied, hence the nesting; the
                // start request then carries it back.
                peer->setRemoteDescription(text(jsep, "type"), text(jsep, "sdp"), [this, alive, handle, peer] {
                    peer->createAnswer([this, alive, handle](const QString& sdp) {
                        if (*alive && m_janus)
                            m_janus->message(handle, {{"request", "start"}, {"room", qint64(m_params.roomId)}},
                                             {{"type", "answer"}, {"sdp", sdp}}, {});
                    });
                });
            });
    });
}

void MediaRtcEngine::stopRemoteSubStreamView(const QString& userId)
{
    auto it = m_watching.find(userId);
    if (it == m_watching.end())
        return;
    if (m_janus && it->second.handle) {
        // Posted before the detach, which ends the very handle this request is addressed to.
        m_janus->message(it->second.handle, {{"request", "leave"}}, {}, {});
        m_janus->detach(it->second.handle);
    }
    if (it->second.surface)
        it->second.surface->deleteLater();
    // Erasing the entry also destroys its peer, which it owns.
    m_watching.erase(it);
}

QImage MediaRtcEngine::lastFrameOf(const QString& userId) const
{
    // A null image stands for a member who isn't watched and for one whose peer doesn't exist yet.
    const auto it = m_watching.find(userId);
    return it != m_watching.end() && it->second.peer ? it->second.peer->lastFrame() : QImage();
}

} // namespace velune::media
