#include "core/crypto/Rc4.h"
#include "files/DownloadKeystream.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

using namespace velune;

namespace {

const QByteArray kKey("user-file-key-of-32-hex-digits..");

std::unique_ptr<rc4_cryptor> cipher()
{
    return rc4_cryptor_new(reinterpret_cast<const std::uint8_t*>(kKey.constData()), std::int32_t(kKey.size()));
}

// The stream's first n bytes the plain way.
QByteArray stream(qint64 n)
{
    QByteArray zeros(n, '\0');
    rc4_cryptor_process_at(cipher().get(), reinterpret_cast<std::uint8_t*>(zeros.data()), 0, quint64(n));
    return zeros;
}

bool eventually(const std::function<bool()>& condition)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

constexpr DownloadKeystream::Bounds kSmall{/*block*/ 1024, /*lead*/ 16 * 1024, /*slowAfter*/ 8, /*ahead*/ 4 * 1024,
                                           /*spares*/ 2, /*beforeLength*/ 2048};

// A keystream with its producer thread, stopped and joined at the end.
struct Running {
    explicit Running(qint64 expected) : keystream(expected, kSmall), state(cipher())
    {
        producer = std::thread([this] { keystream.produce(state.get()); });
    }
    ~Running()
    {
        keystream.stop();
        producer.join();
    }
    DownloadKeystream keystream;
    std::unique_ptr<rc4_cryptor> state;
    std::thread producer;
};

} // namespace

TEST(DownloadKeystream, PiecesOfAnySizeAreDecipheredAcrossBlocks)
{
    const qint64 total = 40 * 1024 + 5;
    const QByteArray expected = stream(total);
    Running run(total);
    QByteArray got(total, '\0');
    // Within a block, across one, several at once, and the unaligned tail.
    const qint64 pieces[] = {1, 7, 1016, 1023, 3, 2049, 5000, 1, 8 * 1024};
    qint64 at = 0;
    for (qint64 size : pieces) {
        ASSERT_TRUE(run.keystream.apply(got.data() + at, size));
        at += size;
    }
    ASSERT_TRUE(run.keystream.apply(got.data() + at, total - at));
    EXPECT_EQ(got, expected);
}

TEST(DownloadKeystream, TheLeadIsLongUntilTheConsumerProvesSlowerThenShort)
{
    Running run(10 * 1024 * 1024);
    DownloadKeystream& ks = run.keystream;
    qint64 consumed = 0;
    const auto use = [&](qint64 size) {
        QByteArray data(size, '\0');
        consumed += size;
        return ks.apply(data.data(), size);
    };
    // Before the first byte arrives: the whole long lead, and no more.
    ASSERT_TRUE(eventually([&] { return ks.ahead() == kSmall.lead; }));

    // A block used up while the lead is full is made again at once; only a run of such refills
    // shows the consumer to be the slower side and shortens the lead.
    for (int n = 1; n < kSmall.slowAfter; ++n) {
        ASSERT_TRUE(use(kSmall.block));
        ASSERT_TRUE(eventually([&] { return ks.ahead() == kSmall.lead; }));
        EXPECT_EQ(ks.allowedLead(), kSmall.lead) << n;
    }
    ASSERT_TRUE(use(kSmall.block));
    ASSERT_TRUE(eventually([&] { return ks.allowedLead() == kSmall.ahead; }));
    // The long lead is used up and not made again.
    ASSERT_TRUE(use(kSmall.lead));
    ASSERT_TRUE(eventually([&] { return ks.ahead() == kSmall.ahead; }));

    // Still the same stream after all that.
    QByteArray next(16, '\0');
    ASSERT_TRUE(ks.apply(next.data(), next.size()));
    EXPECT_EQ(next, stream(consumed + 16).mid(consumed));
}

TEST(DownloadKeystream, NothingIsMadeBeyondTheLengthAndStopReleasesBothSides)
{
    Running run(-1); // length unknown: a little is made ahead, the rest once it is told
    DownloadKeystream& ks = run.keystream;
    ASSERT_TRUE(eventually([&] { return ks.ahead() == kSmall.beforeLength; }));
    ks.setLimit(3 * 1024 + 1);
    ASSERT_TRUE(eventually([&] { return ks.ahead() == 4 * 1024; })); // whole blocks, up to the length
    QByteArray data(4 * 1024, '\0');
    ASSERT_TRUE(ks.apply(data.data(), data.size()));
    EXPECT_EQ(data, stream(4 * 1024));

    // A consumer waiting for a stream that never comes is released by stop().
    bool result = true;
    std::thread consumer([&] { result = ks.apply(data.data(), 1); });
    ks.stop();
    consumer.join();
    EXPECT_FALSE(result);
}
