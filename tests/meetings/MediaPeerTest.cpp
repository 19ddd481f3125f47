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
#include <thread>

namespace {

// Sees every element GStreamer makes and counts the playback volumes made and freed.
std::atomic<int> g_volumesMade{0};
std::atomic<int> g_volumesFreed{0};

void volumeFreed(gpointer, GObject*)
{
    ++g_volumesFreed;
}

void elementMade(GstTracer*, guint64, GstElement* element)
{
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

#endif
