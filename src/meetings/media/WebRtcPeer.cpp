/*
 * Runs one WebRTC connection over a GStreamer pipeline: the voice both ways, an own screen out, or
 * another's screen in. start builds the pipeline for its kind and has to come first, since the
 * description calls work on its webrtcbin. An offer or answer is set as the local description at
 * once, but the waiting callback gets its text only when ICE gathering is complete. Incoming media
 * meets a branch built as its pad appears; pictures are copied out and voice loudness is kept in
 * atomics. GStreamer calls back on its own threads, so peer state such as the waiting callback,
 * the last picture and the playback volume is changed through calls queued for the main thread,
 * which are dropped once the peer has ended.
 */
#include "meetings/media/WebRtcPeer.h"

#include <QCoreApplication>
#include <QTimer>

#include <chrono>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#define GST_USE_UNSTABLE_API
#include <gst/webrtc/webrtc.h>

#include <openssl/crypto.h>

#include <cmath>

namespace velune::media {

namespace {

// The DTLS handshakes run OpenSSL on GStreamer's pooled streaming threads, which may end while
// the process exits. OpenSSL's exit handler deletes the keys of its per-thread state, so a
// thread ending after it never frees its random generators and error queue, and a DTLS timer
// firing then meets a library already torn down. The process ends anyway: OpenSSL is told to
// leave that handler out, before main, ahead of every other use of it.
[[maybe_unused]] const bool openSslKeptUntilExit = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;

// The static's initialiser runs once even when several threads arrive together, so both available
// and each constructor may call this freely.
void ensureInit()
{
    static const bool done = [] {
        gst_init(nullptr, nullptr);
        return true;
    }();
    (void)done;
}

// A measure older than this means nothing arrives any more: silence.
constexpr qint64 kLevelStaleMs = 600;

// Tells whether a device element really works here, not just whether its plugin is installed:
// going to READY is the step at which a sound element opens its device or reaches its server.
bool canOpen(const char* factory)
{
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element)
        return false;
    const bool ok = gst_element_set_state(element, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    // GStreamer wants an element back in NULL before its last reference goes, also after a failed
    // change of state.
    gst_element_set_state(element, GST_STATE_NULL);
    gst_object_unref(element);
    return ok;
}

// A GStreamer reference carried by a call queued for the main thread: released with the call,
// whether it runs or is dropped because its peer has ended meanwhile.
std::shared_ptr<GstElement> carried(GstElement* owned)
{
    // Null is let through because a lookup by name, whose result is handed in here, may find
    // nothing.
    return std::shared_ptr<GstElement>(owned, [](GstElement* element) {
        if (element)
            gst_object_unref(element);
    });
}

// What a promise's answer needs; freed by the promise.
struct PromiseContext {
    // A plain pointer that may outlive its peer: it may be followed only on the main thread, after
    // alive has been seen to hold true.
    WebRtcPeer* peer;
    std::weak_ptr<bool> alive;
    // An own reference, so the callback can still set a description on the element while the peer
    // is being taken down.
    GstElement* webrtc;
    std::function<void(PromiseContext*, GstPromise*)> then;
};

// Runs on whichever thread settles the promise. The unref gives back the reference from
// promiseWith; when the last one goes, freeContext releases the context.
void promiseChanged(GstPromise* promise, gpointer data)
{
    auto* context = static_cast<PromiseContext*>(data);
    if (context->then)
        context->then(context, promise);
    gst_promise_unref(promise);
}

void freeContext(gpointer data)
{
    auto* context = static_cast<PromiseContext*>(data);
    gst_object_unref(context->webrtc);
    delete context;
}

// The caller hands the result to a webrtcbin signal and must not unref it, because promiseChanged
// does. The context takes its own reference on webrtc, which freeContext returns.
GstPromise* promiseWith(WebRtcPeer* peer, const std::shared_ptr<bool>& alive, GstElement* webrtc,
                        std::function<void(PromiseContext*, GstPromise*)> then)
{
    auto* context = new PromiseContext{peer, alive, GST_ELEMENT(gst_object_ref(webrtc)), std::move(then)};
    return gst_promise_new_with_change_func(promiseChanged, context, freeContext);
}

// Nobody waits for the outcome: the promise is interrupted and let go at once, and progress shows
// later through the gathering state. The description stays the caller's to free.
void setLocal(GstElement* webrtc, GstWebRTCSessionDescription* description)
{
    GstPromise* done = gst_promise_new();
    g_signal_emit_by_name(webrtc, "set-local-description", description, done);
    gst_promise_interrupt(done);
    gst_promise_unref(done);
}

} // namespace

// Looks only into the plugin registry and opens no device; the first name not found is reported.
// The list also holds elements that webrtcbin makes for itself, such as nicesrc and dtlssrtpenc.
// The PulseAudio elements are left out because start and linkIncoming have substitutes for them.
bool WebRtcPeer::available(QString* missing)
{
    ensureInit();
    for (const char* name : {"webrtcbin", "nicesrc", "opusenc", "opusdec", "rtpopuspay", "rtpopusdepay", "vp8enc", "vp8dec",
                             "rtpvp8pay", "rtpvp8depay", "ximagesrc", "audiotestsrc", "level", "appsink", "videoconvert",
                             "audioconvert", "audioresample", "dtlssrtpenc", "srtpenc"}) {
        GstElementFactory* factory = gst_element_factory_find(name);
        if (!factory) {
            if (missing)
                *missing = QString::fromLatin1(name);
            return false;
        }
        gst_object_unref(factory);
    }
    return true;
}

// A monotonic clock, so a change of the system time cannot make a level look stale or fresh. Only
// differences between two values mean anything.
qint64 WebRtcPeer::steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Spreads -50 to 0 dB evenly over 0 to 100: -25 dB gives 25 / 50 * 100 = 50. Anything just above
// the floor is held at 1 at least, so -49.9 dB, which rounds to 0, still differs from silence.
int WebRtcPeer::levelFromDb(double db)
{
    // Digital silence measures as minus infinity, which must not reach the rounding below.
    if (!std::isfinite(db) || db <= -50.0)
        return 0;
    if (db >= 0.0)
        return 100;
    return std::max(1, int(std::lround((db + 50.0) / 50.0 * 100.0)));
}

WebRtcPeer::WebRtcPeer(Kind kind, const Options& options, QObject* parent) : QObject(parent), m_kind(kind), m_options(options)
{
    ensureInit();
}

// The order matters. Clearing the flag first makes calls still queued for the main thread do
// nothing. NULL then stops the streaming threads, whose callbacks hold this object as a plain
// pointer, and only afterwards are handlers and references given up. It also cleans up after a
// start that failed halfway, hence the null checks.
WebRtcPeer::~WebRtcPeer()
{
    *m_alive = false;
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        if (m_webrtc) {
            g_signal_handlers_disconnect_by_data(m_webrtc, this);
            gst_object_unref(m_webrtc);
        }
        if (m_sendVolume)
            gst_object_unref(m_sendVolume);
        if (m_playVolume)
            gst_object_unref(m_playVolume);
        if (m_bus) {
            gst_bus_set_sync_handler(m_bus, nullptr, nullptr, nullptr);
            gst_object_unref(m_bus);
        }
        gst_object_unref(m_pipeline);
    }
}

// Always queues, even when called on the main thread, so fn never runs inside its caller. The flag
// is checked when the call is delivered, not when it is posted, because the peer may end in
// between.
void WebRtcPeer::onMain(std::function<void()> fn)
{
    std::weak_ptr<bool> alive = m_alive;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [alive, fn] {
            if (const auto on = alive.lock(); on && *on)
                fn();
        },
        Qt::QueuedConnection);
}

namespace {
// The receive jitter buffers. Voice is heard at once and so keeps its buffer short: the server's
// mixer already smooths each speaker's packets; a shared screen may wait longer for a whole frame.
constexpr int kVoiceLatencyMs = 60;
constexpr int kScreenLatencyMs = 100;
} // namespace

// On false, error holds the reason and whatever was built stays in the members until the
// destructor releases it.
bool WebRtcPeer::start(QString& error)
{
    QString description = QStringLiteral("webrtcbin name=webrtc bundle-policy=max-bundle latency=%1 ")
                              .arg(m_kind == Kind::Voice ? kVoiceLatencyMs : kScreenLatencyMs);
    if (m_kind == Kind::Voice) {
        // Where pulsesrc cannot be opened the tone takes its place, so the pipeline still has a
        // live source to negotiate with.
        const bool tone = m_options.testTone || !canOpen("pulsesrc");
        const QString source = tone ? QStringLiteral("audiotestsrc is-live=true wave=sine freq=440 volume=0.4")
                                    : QStringLiteral("pulsesrc");
        // The meter sits behind sendvolume, so a muted microphone reads as silence while packets
        // keep flowing. Its interval is in nanoseconds: 100 ms becomes 100000000. The
        // multiplication is done in 64 bits, since from 2148 ms on it would overflow an int.
        description += source + QStringLiteral(
                                    " ! audioconvert ! audioresample ! audio/x-raw,rate=48000,channels=2 ! volume name=sendvolume"
                                    " ! level name=sentlevel interval=%1 post-messages=true ! audioconvert"
                                    " ! opusenc frame-size=20 ! rtpopuspay pt=111"
                                    " ! application/x-rtp,media=audio,encoding-name=OPUS,payload=111 ! webrtc.")
                                    .arg(qint64(m_options.levelIntervalMs) * 1000000);
    } else if (m_kind == Kind::ScreenOut) {
        QString capture = QStringLiteral("ximagesrc use-damage=false show-pointer=true");
        // Without a name ximagesrc takes the default display of the environment.
        if (!m_options.display.isEmpty())
            capture += QStringLiteral(" display-name=") + m_options.display;
        // At 5 pictures a second, a key frame at least every 15 frames means one every 3 seconds,
        // which bounds how long a viewer who joins late or loses packets waits for a whole
        // picture. The leaky queue throws away its oldest picture when the encoder falls behind,
        // so delay does not build up.
        description += capture + QStringLiteral(
                                     " ! video/x-raw,framerate=5/1 ! videoconvert ! queue max-size-buffers=2 leaky=downstream"
                                     " ! vp8enc deadline=1 cpu-used=8 target-bitrate=3000000 keyframe-max-dist=15 end-usage=cbr"
                                     " ! rtpvp8pay pt=96 ! application/x-rtp,media=video,encoding-name=VP8,payload=96 ! webrtc.");
    }
    GError* parseError = nullptr;
    if (m_kind == Kind::ScreenIn) {
        // webrtcbin alone: parsing would hand back the element, not a pipeline around it.
        m_pipeline = gst_pipeline_new(nullptr);
        GstElement* webrtc = gst_element_factory_make("webrtcbin", "webrtc");
        if (!webrtc) {
            error = QStringLiteral("GStreamer has no webrtcbin");
            return false;
        }
        // Variadic arguments are not converted to the property's type, hence the explicit guint.
        g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, "latency", guint(kScreenLatencyMs), nullptr);
        gst_bin_add(GST_BIN(m_pipeline), webrtc);
    } else {
        m_pipeline = gst_parse_launch(description.toUtf8().constData(), &parseError);
    }
    // gst_parse_launch can return a pipeline and an error together, for instance when only part of
    // the description could be built. That counts as failure too.
    if (!m_pipeline || parseError) {
        error = parseError ? QString::fromUtf8(parseError->message) : QStringLiteral("cannot build the media pipeline");
        if (parseError)
            g_error_free(parseError);
        return false;
    }
    // The lookup returns a new reference, which the destructor gives back.
    m_webrtc = gst_bin_get_by_name(GST_BIN(m_pipeline), "webrtc");
    if (!m_webrtc) {
        error = QStringLiteral("the media pipeline has no WebRTC element");
        return false;
    }
    // Only the voice pipeline has this element; for the other kinds the member stays null and
    // setSending does nothing.
    m_sendVolume = gst_bin_get_by_name(GST_BIN(m_pipeline), "sendvolume");
    if (m_kind == Kind::Voice)
        g_signal_connect(m_pipeline, "deep-element-added", G_CALLBACK(&WebRtcPeer::onElementAdded), nullptr);
    // Connected before the pipeline leaves NULL, so that no pad, gathering change or request for
    // negotiation is missed.
    g_signal_connect(m_webrtc, "pad-added", G_CALLBACK(&WebRtcPeer::onPadAdded), this);
    g_signal_connect(m_webrtc, "notify::ice-gathering-state", G_CALLBACK(&WebRtcPeer::onGatheringChanged), this);
    g_signal_connect(m_webrtc, "on-negotiation-needed", G_CALLBACK(&WebRtcPeer::onNegotiationNeeded), this);
    if (m_kind == Kind::ScreenIn) {
        // Only what the server offers comes in.
        GstWebRTCRTPTransceiver* transceiver = nullptr;
        // The payload number 96 is the one the outgoing screen pipeline uses as well; 90000 is the
        // RTP clock rate of video.
        GstCaps* caps = gst_caps_from_string("application/x-rtp,media=video,encoding-name=VP8,payload=96,clock-rate=90000");
        g_signal_emit_by_name(m_webrtc, "add-transceiver", GST_WEBRTC_RTP_TRANSCEIVER_DIRECTION_RECVONLY, caps, &transceiver);
        gst_caps_unref(caps);
        if (transceiver)
            gst_object_unref(transceiver);
    }
    m_bus = gst_element_get_bus(m_pipeline);
    // The handler sees each message on the thread that posts it. What it passes on queues on the
    // bus until the timer below fetches it, within about 50 ms, so no GLib main loop is needed.
    gst_bus_set_sync_handler(m_bus, reinterpret_cast<GstBusSyncHandler>(&WebRtcPeer::onBusSync), this, nullptr);
    m_busTimer = new QTimer(this);
    connect(m_busTimer, &QTimer::timeout, this, &WebRtcPeer::pollBus);
    m_busTimer->start(50);
    // Only an outright failure is caught here. A change that is still under way counts as started,
    // and later errors arrive over the bus as failed.
    if (gst_element_set_state(m_pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        error = QStringLiteral("the media pipeline does not start");
        return false;
    }
    return true;
}

void WebRtcPeer::onElementAdded(GstBin*, GstBin*, GstElement* element, void*)
{
    // webrtcbin holds each outgoing packet until its capture time plus the latency upstream of
    // it (about 20 ms of the voice's delay); the live source paces the voice already.
    auto unpace = [](GstElement* made) {
        GstElementFactory* factory = gst_element_get_factory(made);
        if (factory && qstrcmp(GST_OBJECT_NAME(factory), "clocksync") == 0)
            g_object_set(made, "sync", FALSE, nullptr);
    };
    unpace(element);
    // A bin added whole brings its elements without telling of each.
    if (!GST_IS_BIN(element))
        return;
    GstIterator* inside = gst_bin_iterate_recurse(GST_BIN(element));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(inside, &item) == GST_ITERATOR_OK) {
        unpace(GST_ELEMENT(g_value_get_object(&item)));
        // The value holds a reference to the element, which has to be dropped before the next
        // round fills it again.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(inside);
}

// Negotiation can be wanted before or after createOffer is called. Each side sets its flag on the
// main thread, and whichever comes second starts the offer.
void WebRtcPeer::onNegotiationNeeded(GstElement*, void* self)
{
    auto* peer = static_cast<WebRtcPeer*>(self);
    peer->onMain([peer] {
        peer->m_negotiationNeeded = true;
        if (peer->m_offerAsked)
            peer->makeOffer();
    });
}

// done is kept until gathering is complete and then gets the full description, not the bare offer.
// It shares its slot with createAnswer, so a second request replaces one still waiting.
void WebRtcPeer::createOffer(std::function<void(const QString&)> done)
{
    m_waiting = std::move(done);
    m_offerAsked = true;
    if (m_negotiationNeeded)
        makeOffer();
}

void WebRtcPeer::makeOffer()
{
    // Cleared so that a later request for negotiation makes no offer by itself; another one needs
    // a new createOffer.
    m_offerAsked = false;
    GstPromise* promise = promiseWith(this, m_alive, m_webrtc, [](PromiseContext* context, GstPromise* answered) {
        const GstStructure* reply = gst_promise_get_reply(answered);
        GstWebRTCSessionDescription* offer = nullptr;
        // The reply belongs to the promise, but this call hands out a copy of the offer, which is
        // freed below.
        if (reply)
            gst_structure_get(reply, "offer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &offer, nullptr);
        if (!offer)
            return;
        // Setting the local description is what starts ICE gathering, and so leads on to
        // gatheringDone.
        setLocal(context->webrtc, offer);
        gst_webrtc_session_description_free(offer);
    });
    g_signal_emit_by_name(m_webrtc, "create-offer", nullptr, promise);
}

// Every type other than "offer" is taken as an answer. With an unreadable text, failed is emitted
// and then is not called.
void WebRtcPeer::setRemoteDescription(const QString& type, const QString& sdp, std::function<void()> then)
{
    GstSDPMessage* message = nullptr;
    gst_sdp_message_new(&message);
    const QByteArray text = sdp.toUtf8();
    if (gst_sdp_message_parse_buffer(reinterpret_cast<const guint8*>(text.constData()), guint(text.size()), message) != GST_SDP_OK) {
        gst_sdp_message_free(message);
        emit failed(QStringLiteral("unreadable session description"));
        return;
    }
    // The description takes over the parsed message, so from here on freeing it frees both.
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(
        type == QLatin1String("offer") ? GST_WEBRTC_SDP_TYPE_OFFER : GST_WEBRTC_SDP_TYPE_ANSWER, message);
    // Never waited for here: applying it may need the main thread's help.
    GstPromise* done = promiseWith(this, m_alive, m_webrtc, [then](PromiseContext* context, GstPromise*) {
        if (!then)
            return;
        WebRtcPeer* peer = context->peer;
        std::weak_ptr<bool> alive = context->alive;
        // Spelled out instead of using onMain: on this thread the peer may already be gone, and
        // calling a member would read its flag from freed memory. The context's copy of the flag
        // is good either way.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [peer, alive, then] {
                if (const auto on = alive.lock(); on && *on && peer)
                    then();
            },
            Qt::QueuedConnection);
    });
    g_signal_emit_by_name(m_webrtc, "set-remote-description", description, done);
    gst_webrtc_session_description_free(description);
}

// Needs the remote offer to be applied already, so the place to call it is the callback of
// setRemoteDescription. Unlike an offer, it does not wait for webrtcbin to want negotiation.
void WebRtcPeer::createAnswer(std::function<void(const QString&)> done)
{
    m_waiting = std::move(done);
    GstPromise* promise = promiseWith(this, m_alive, m_webrtc, [](PromiseContext* context, GstPromise* answered) {
        const GstStructure* reply = gst_promise_get_reply(answered);
        GstWebRTCSessionDescription* answer = nullptr;
        if (reply)
            gst_structure_get(reply, "answer", GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &answer, nullptr);
        if (!answer)
            return;
        setLocal(context->webrtc, answer);
        gst_webrtc_session_description_free(answer);
    });
    g_signal_emit_by_name(m_webrtc, "create-answer", nullptr, promise);
}

void WebRtcPeer::onGatheringChanged(GstElement* webrtc, void*, void* self)
{
    GstWebRTCICEGatheringState state = GST_WEBRTC_ICE_GATHERING_STATE_NEW;
    g_object_get(webrtc, "ice-gathering-state", &state, nullptr);
    // Candidates are not sent one by one. Waiting for the end of gathering means that the one
    // description handed out contains them all.
    if (state != GST_WEBRTC_ICE_GATHERING_STATE_COMPLETE)
        return;
    auto* peer = static_cast<WebRtcPeer*>(self);
    peer->onMain([peer] { peer->gatheringDone(); });
}

void WebRtcPeer::gatheringDone()
{
    // Nothing waits when the description has already been delivered.
    if (!m_waiting)
        return;
    GstWebRTCSessionDescription* local = nullptr;
    // Read back from the element, because the offer or answer made earlier lacks the candidates
    // gathered since.
    g_object_get(m_webrtc, "local-description", &local, nullptr);
    if (!local)
        return;
    gchar* text = gst_sdp_message_as_text(local->sdp);
    const QString sdp = QString::fromUtf8(text);
    g_free(text);
    gst_webrtc_session_description_free(local);
    // Taken out of the member before it is called, so that done may itself ask for the next offer
    // or answer without its callback being cleared afterwards.
    const auto done = std::move(m_waiting);
    m_waiting = {};
    done(sdp);
}

void WebRtcPeer::onPadAdded(GstElement*, GstPad* pad, void* self)
{
    // webrtcbin also announces the sink pads through which media is sent; only source pads carry
    // something received.
    if (GST_PAD_DIRECTION(pad) != GST_PAD_SRC)
        return;
    static_cast<WebRtcPeer*>(self)->linkIncoming(pad);
}

void WebRtcPeer::linkIncoming(GstPad* pad)
{
    // Runs on a streaming thread: builds the receiving branch and links it.
    QString branch;
    if (m_kind == Kind::Voice) {
        // Without playback the voice runs into a fakesink that keeps to the clock, so it is still
        // decoded and measured at its natural pace.
        const bool play = m_options.playback && canOpen("pulsesink");
        // Here the meter comes before the volume, the other way round from sending: a voice muted
        // by this listener still reports its loudness.
        branch = QStringLiteral("queue ! rtpopusdepay ! opusdec ! audioconvert ! audioresample"
                                " ! level name=recvlevel interval=%1 post-messages=true ! volume name=playvolume ! ")
                     .arg(qint64(m_options.levelIntervalMs) * 1000000) +
                 (play ? QStringLiteral("pulsesink") : QStringLiteral("fakesink sync=true"));
    } else if (m_kind == Kind::ScreenIn) {
        // BGRx is the byte layout of QImage's RGB32 on little-endian machines. The appsink holds
        // one picture and drops the older one, so a slow reader gets the newest, and without sync
        // it is handed over on arrival.
        branch = QStringLiteral("queue ! rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=BGRx"
                                " ! appsink name=frames emit-signals=true max-buffers=1 drop=true sync=false");
    } else {
        branch = QStringLiteral("fakesink");
    }
    GError* error = nullptr;
    // TRUE gives the bin a ghost pad for its unlinked end, which is the "sink" fetched below.
    GstElement* bin = gst_parse_bin_from_description(branch.toUtf8().constData(), TRUE, &error);
    if (!bin) {
        const QString reason = error ? QString::fromUtf8(error->message) : QStringLiteral("cannot build the receiving branch");
        if (error)
            g_error_free(error);
        onMain([this, reason] { emit failed(reason); });
        return;
    }
    gst_bin_add(GST_BIN(m_pipeline), bin);
    if (m_kind == Kind::ScreenIn)
        if (GstElement* sink = gst_bin_get_by_name(GST_BIN(bin), "frames")) {
            // Connected before the branch starts, so the first picture is not missed. The bin
            // keeps the element alive after the reference is dropped.
            g_signal_connect(sink, "new-sample", G_CALLBACK(&WebRtcPeer::onNewFrame), this);
            gst_object_unref(sink);
        }
    if (m_kind == Kind::Voice) {
        const auto volume = carried(gst_bin_get_by_name(GST_BIN(bin), "playvolume"));
        // m_playVolume is changed on the main thread, where setPlaybackMuted reads it. The carried
        // reference goes with the queued call, so the member takes one of its own and first
        // releases that of an earlier branch.
        onMain([this, volume] {
            if (m_playVolume)
                gst_object_unref(m_playVolume);
            m_playVolume = volume ? GST_ELEMENT(gst_object_ref(volume.get())) : nullptr;
        });
    }
    // A bin added to a running pipeline does not take on its state by itself. This comes before
    // the link, so the branch is already started when the first packets reach it.
    gst_element_sync_state_with_parent(bin);
    GstPad* sink = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, sink);
    gst_object_unref(sink);
}

// Runs on a streaming thread. It answers OK even for a picture it cannot use, so that one bad
// frame is skipped and the stream goes on.
int WebRtcPeer::onNewFrame(GstElement* appsink, void* self)
{
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(appsink));
    if (!sample)
        return GST_FLOW_OK;
    GstCaps* caps = gst_sample_get_caps(sample);
    const GstStructure* shape = caps ? gst_caps_get_structure(caps, 0) : nullptr;
    int width = 0, height = 0;
    if (shape) {
        gst_structure_get_int(shape, "width", &width);
        gst_structure_get_int(shape, "height", &height);
    }
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (width > 0 && height > 0 && buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // The bytes per line follow from the mapped size: 1280 x 720 has 3686400 bytes, and
        // 3686400 / 720 = 5120, which is 1280 * 4. A buffer with fewer than four bytes per pixel
        // is passed over, as reading it would run past its end.
        const int stride = int(map.size / gsize(height));
        if (stride >= width * 4) {
            // The inner QImage only borrows the mapped memory, which is gone after the unmap
            // below; the copy is what may travel to the main thread.
            const QImage picture = QImage(map.data, width, height, stride, QImage::Format_RGB32).copy();
            auto* peer = static_cast<WebRtcPeer*>(self);
            peer->onMain([peer, picture] {
                peer->m_lastFrame = picture;
                emit peer->frame(picture);
            });
        }
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

// Muting turns the samples to silence and leaves the pipeline running, so speaking again needs no
// new negotiation.
void WebRtcPeer::setSending(bool on)
{
    if (m_sendVolume)
        g_object_set(m_sendVolume, "mute", on ? FALSE : TRUE, nullptr);
}

void WebRtcPeer::setPlaybackMuted(bool muted)
{
    if (m_playVolume)
        g_object_set(m_playVolume, "mute", muted ? TRUE : FALSE, nullptr);
}

// May be called while a streaming thread measures. A measure 500 ms old still counts, one 700 ms
// old reads as 0.
int WebRtcPeer::sentLevel() const { return steadyMs() - m_sentAt.load() > kLevelStaleMs ? 0 : m_sentLevel.load(); }

int WebRtcPeer::receivedLevel() const { return steadyMs() - m_receivedAt.load() > kLevelStaleMs ? 0 : m_receivedLevel.load(); }

// Runs on the thread that posts the message, so it touches only the atomics and the measurement
// callback.
int WebRtcPeer::onBusSync(GstBus*, GstMessage* message, void* self)
{
    // Loudness is taken as it is measured; the rest waits for the main thread.
    if (GST_MESSAGE_TYPE(message) != GST_MESSAGE_ELEMENT)
        return GST_BUS_PASS;
    const GstStructure* s = gst_message_get_structure(message);
    if (!s || !gst_structure_has_name(s, "level"))
        return GST_BUS_PASS;
    const GValue* rms = gst_structure_get_value(s, "rms");
    // Far below the floor of levelFromDb, so a message without readable values comes out as level
    // 0.
    double loudest = -700.0;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    if (rms && G_VALUE_HOLDS(rms, g_value_array_get_type()))
        if (auto* values = static_cast<GValueArray*>(g_value_get_boxed(rms)))
            for (guint i = 0; i < values->n_values; ++i)
                loudest = std::max(loudest, g_value_get_double(g_value_array_get_nth(values, i)));
    G_GNUC_END_IGNORE_DEPRECATIONS
    auto* peer = static_cast<WebRtcPeer*>(self);
    // The loudest channel decides: -60 and -25 dB give 50, not an average.
    const int level = levelFromDb(loudest);
    const qint64 now = steadyMs();
    if (qstrcmp(GST_MESSAGE_SRC_NAME(message), "sentlevel") == 0) {
        // The level is stored before its time and read after it, so a fresh time is never paired
        // with the level of an earlier measure.
        peer->m_sentLevel = level;
        peer->m_sentAt = now;
    } else {
        peer->m_receivedLevel = level;
        peer->m_receivedAt = now;
        // Called right here on the streaming thread, so a callback that takes long holds up the
        // sound.
        if (peer->m_options.measurement.receivedLevels)
            peer->m_options.measurement.receivedLevels(now, level);
    }
    // With DROP the bus leaves the message to its handler, which therefore has to release it.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void WebRtcPeer::pollBus()
{
    if (!m_bus)
        return;
    // Popping does not block and gives null once the bus is empty, so each tick clears everything
    // that has gathered. Every popped message is owned here.
    while (GstMessage* message = gst_bus_pop(m_bus)) {
        handleMessage(message);
        gst_message_unref(message);
    }
}

void WebRtcPeer::handleMessage(GstMessage* message)
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        const QString reason = error ? QString::fromUtf8(error->message) : QStringLiteral("media error");
        if (error)
            g_error_free(error);
        emit failed(reason);
        break;
    }
    // Everything else, such as state changes and warnings, is taken off the bus and ignored.
    default:
        break;
    }
}

} // namespace velune::media
