// New-message banners on the desktop's notification service: bodies escaped where the service
// reads markup and only there, its capabilities asked once, banners forgotten when they close.

#include "shell/main/ShellDesktop.h"
#include "support/FakeNotifications.h"
#include "support/TestUtil.h"

#include <gtest/gtest.h>

namespace velune::test {
namespace {

// A connection of the client's own to the fake's bus, as the session bus would be.
class ClientBus {
public:
    // The connection is filed under a fixed name in the process, so no two of these objects may
    // live at the same time.
    explicit ClientBus(const QString& address) : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("banner-client"))) {}
    // Dropping the name lets the next object connect anew. QtDBus hands back an existing
    // connection for a name still in use, and each fake service here has a bus address of its own.
    ~ClientBus() { QDBusConnection::disconnectFromBus(QStringLiteral("banner-client")); }
    const QDBusConnection& bus() const { return m_bus; }

private:
    QDBusConnection m_bus;
};

// The title carries a tag and an ampersand on purpose, so a test can see that the summary arrives
// unescaped even when the body is escaped.
Banner bannerWith(const QString& body, const QString& session = QStringLiteral("s1"))
{
    Banner banner;
    banner.title = QStringLiteral("<b>群</b> & 李静");
    banner.informativeText = body;
    banner.userInfo = {{QStringLiteral("sessionId"), session}};
    return banner;
}

TEST(DBusBannerSink, BodiesAreEscapedWhereTheServiceReadsMarkupAndOnlyThere)
{
    // Each pair is a body as written and as a markup-reading service must receive it. Text that
    // already looks escaped is escaped once more, "&amp;" becoming "&amp;amp;", so the reader sees
    // what the sender typed. Quotes stay as they are.
    const QList<std::pair<QString, QString>> bodies{
        {QStringLiteral("<b>x</b>"), QStringLiteral("&lt;b&gt;x&lt;/b&gt;")},
        {QStringLiteral("R&D"), QStringLiteral("R&amp;D")},
        {QStringLiteral("a < b"), QStringLiteral("a &lt; b")},
        {QStringLiteral("<a href=\"http://x\">y</a>"), QStringLiteral("&lt;a href=\"http://x\"&gt;y&lt;/a&gt;")},
        {QStringLiteral("&amp; 已转义"), QStringLiteral("&amp;amp; 已转义")},
        {QStringLiteral("纯文字"), QStringLiteral("纯文字")},
    };
    // The same bodies go to a service with body-markup and to one without. The second pass must
    // get them unchanged, or its users would read the entities.
    for (const bool markup : {true, false}) {
        SCOPED_TRACE(markup ? "body-markup" : "plain bodies");
        QStringList capabilities{QStringLiteral("body"), QStringLiteral("actions")};
        if (markup)
            capabilities << QStringLiteral("body-markup") << QStringLiteral("body-hyperlinks");
        FakeNotifications server(capabilities);
        ASSERT_TRUE(server.start());
        ClientBus client(server.address());
        ASSERT_TRUE(client.bus().isConnected());
        DBusBannerSink sink(client.bus());
        for (const auto& [body, escaped] : bodies)
            sink.deliver(bannerWith(body));
        // Delivery is asynchronous, so the fake's record is read only after every body has
        // arrived. The comparison by index below also relies on the banners arriving in the order
        // they were sent.
        ASSERT_TRUE(waitUntil([&] { return server.shown().size() == bodies.size(); }, 10000)) << server.shown().size();
        for (int i = 0; i < bodies.size(); ++i) {
            EXPECT_EQ(server.shown().at(i).body, markup ? bodies.at(i).second : bodies.at(i).first) << i;
            EXPECT_EQ(server.shown().at(i).summary, QStringLiteral("<b>群</b> & 李静")) << "the summary is never markup";
        }
        // One more banner is sent when the capabilities are long known, which shows that the
        // answer is kept beyond the first burst.
        sink.deliver(bannerWith(QStringLiteral("<i>再来</i>")));
        ASSERT_TRUE(waitUntil([&] { return server.shown().size() == bodies.size() + 1; }, 10000));
        EXPECT_EQ(server.capabilityAsks(), 1) << "asked once, not per banner";
    }
}

TEST(DBusBannerSink, AClosedBannerIsForgottenAndAClickedOneOpensItsChat)
{
    FakeNotifications server({QStringLiteral("body"), QStringLiteral("actions")});
    ASSERT_TRUE(server.start());
    ClientBus client(server.address());
    DBusBannerSink sink(client.bus());
    QList<QVariantMap> opened;
    sink.setActivationHandler([&](const QVariantMap& info) { opened << info; });
    sink.deliver(bannerWith(QStringLiteral("一"), QStringLiteral("s1")));
    sink.deliver(bannerWith(QStringLiteral("二"), QStringLiteral("s2")));
    sink.deliver(bannerWith(QStringLiteral("三"), QStringLiteral("s3")));
    // All three must be held before any is closed, since the sink can only forget a banner that it
    // already holds.
    ASSERT_TRUE(waitUntil([&] { return sink.heldBanners() == 3; }, 10000)) << sink.heldBanners();

    // Expired and dismissed banners leave the sink; a close of an id it never had changes nothing.
    ASSERT_TRUE(server.close(server.shown().at(0).id, 1));
    ASSERT_TRUE(server.close(server.shown().at(2).id, 2));
    ASSERT_TRUE(server.close(999, 1));
    // Three held less the first and the third leaves one, and the unknown id 999 takes nothing
    // away.
    ASSERT_TRUE(waitUntil([&] { return sink.heldBanners() == 1; }, 10000)) << sink.heldBanners();

    // A closed banner's late click opens nothing; the open one's click opens its chat.
    ASSERT_TRUE(server.invoke(server.shown().at(0).id, QStringLiteral("default")));
    // The live banner is clicked after the closed one, so waiting for its result also gives the
    // earlier click time to show up. The clicked banner leaves the sink too, which brings the
    // count to zero.
    ASSERT_TRUE(server.invoke(server.shown().at(1).id, QStringLiteral("default")));
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty() && sink.heldBanners() == 0; }, 10000));
    // Work still queued runs before the count is taken, so a second activation could not slip in
    // unnoticed after the check.
    drainMainQueue();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened.first().value(QStringLiteral("sessionId")).toString(), QStringLiteral("s2"));
}

} // namespace
} // namespace velune::test
