// Two media peers of this client talking to each other on loopback: what a peer hands to the
// main thread from GStreamer's threads outlives nothing it should not.
#ifdef VELUNE_HAS_MEDIA

#include "meetings/media/WebRtcPeer.h"
#include "support/TestUtil.h"

#include <QDeadlineTimer>

#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// Sees every element GStreamer makes and counts the playback volumes made and freed.
std::atomic<int> g_volumesMade{0};
std::atomic<int> g_volumesFreed{0};

void volumeFreed(gpointer, GObject*)
{
    ++g_volumesFreed;
}

// The clock waits made on the way out, kept to be looked at once the voice flows.
std::mutex g_clockSyncsLock;
std::vector<GstElement*> g_clockSyncs;

void elementMade(GstTracer*, guint64, GstElement* element)
{
    GstElementFactory* factory = gst_element_get_factory(element);
    if (factory && qstrcmp(GST_OBJECT_NAME(factory), "clocksync") == 0) {
        std::lock_guard<std::mutex> hold(g_clockSyncsLock);
        g_clockSyncs.push_back(GST_ELEMENT(gst_object_ref(element)));
    }
    if (qstrcmp(GST_OBJECT_NAME(element), "playvolume") != 0)
        return;
    ++g_volumesMade;
    g_object_weak_ref(G_OBJECT(element), &volumeFreed, nullptr);
}

struct ElementWatch {
    GstTracer parent;
};
struct ElementWatchClass {
    GstTracerClass parent;
};
G_DEFINE_TYPE(ElementWatch, element_watch, GST_TYPE_TRACER)
void element_watch_class_init(ElementWatchClass*) {}
void element_watch_init(ElementWatch*) {}

void watchElements()
{
    static const bool once = [] {
        gst_init(nullptr, nullptr);
        auto* watch = GST_TRACER(g_object_new(element_watch_get_type(), nullptr));
        gst_tracing_register_hook(watch, "element-new", G_CALLBACK(&elementMade));
        return true;
    }();
    (void)once;
}

using velune::media::WebRtcPeer;

// Two voice peers offering and answering each other, their voice flowing both ways.
bool talking(WebRtcPeer& offerer, WebRtcPeer& answerer)
{
    bool answered = false;
    offerer.createOffer([&](const QString& offer) {
        answerer.setRemoteDescription("offer", offer, [&] {
            answerer.createAnswer([&](const QString& answer) {
                offerer.setRemoteDescription("answer", answer);
                answered = true;
            });
        });
    });
    return velune::test::waitUntil([&] { return answered; }, 20000) &&
           velune::test::waitUntil([&] { return offerer.receivedAt() != 0 && answerer.receivedAt() != 0; }, 20000);
}

std::unique_ptr<WebRtcPeer> voicePeer()
{
    WebRtcPeer::Options options;
    options.testTone = true;
    options.playback = false;
    auto peer = std::make_unique<WebRtcPeer>(WebRtcPeer::Kind::Voice, options);
    QString error;
    EXPECT_TRUE(peer->start(error)) << error.toStdString();
    return peer;
}

} // namespace

TEST(MediaPeer, APeerEndedBeforeItsReceivedVoiceReachedTheMainThreadFreesItsPlayback)
{
    QString missing;
    if (!WebRtcPeer::available(&missing))
        GTEST_SKIP() << "GStreamer lacks " << missing.toStdString();
    watchElements();
    const int madeBefore = g_volumesMade, freedBefore = g_volumesFreed;

    auto offerer = voicePeer();
    auto answerer = voicePeer();
    bool answered = false;
    offerer->createOffer([&](const QString& offer) {
        answerer->setRemoteDescription("offer", offer, [&] {
            answerer->createAnswer([&](const QString& answer) {
                offerer->setRemoteDescription("answer", answer);
                answered = true;
            });
        });
    });
    ASSERT_TRUE(velune::test::waitUntil([&] { return answered; }, 20000));

    // From here the main thread runs nothing: each peer's received voice is linked and its
    // playback volume handed to the main thread, where it waits while the peers end.
    QDeadlineTimer deadline(20000);
    while ((offerer->receivedAt() == 0 || answerer->receivedAt() == 0) && !deadline.hasExpired())
        std::this_thread::yield();
    ASSERT_NE(offerer->receivedAt(), 0) << "no voice reached the offerer";
    ASSERT_NE(answerer->receivedAt(), 0) << "no voice reached the answerer";
    ASSERT_EQ(g_volumesMade - madeBefore, 2);
    offerer.reset();
    answerer.reset();
    velune::test::drainMainQueue();
    EXPECT_EQ(g_volumesFreed - freedBefore, 2);
}

TEST(MediaPeer, TheVoiceGoesOutAsItIsEncodedWithoutWaitingForTheClock)
{
    // webrtcbin holds each outgoing packet until its capture time plus the latency upstream,
    // about 20 ms of mouth-to-ear delay that the live source's own pacing makes needless.
    QString missing;
    if (!WebRtcPeer::available(&missing))
        GTEST_SKIP() << "GStreamer lacks " << missing.toStdString();
    watchElements();
    {
        std::lock_guard<std::mutex> hold(g_clockSyncsLock);
        for (GstElement* element : g_clockSyncs)
            gst_object_unref(element);
        g_clockSyncs.clear();
    }
    auto offerer = voicePeer();
    auto answerer = voicePeer();
    ASSERT_TRUE(talking(*offerer, *answerer));

    std::lock_guard<std::mutex> hold(g_clockSyncsLock);
    if (g_clockSyncs.empty())
        GTEST_SKIP() << "this webrtcbin waits for no clock on the way out";
    for (GstElement* element : g_clockSyncs) {
        gboolean sync = TRUE;
        g_object_get(element, "sync", &sync, nullptr);
        EXPECT_FALSE(sync) << GST_OBJECT_NAME(element) << " holds the voice for the clock";
        gst_object_unref(element);
    }
    g_clockSyncs.clear();
}

#endif
