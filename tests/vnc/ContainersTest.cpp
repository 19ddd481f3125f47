/*
 * Exercises three pieces of bookkeeping for a remote connection: reuse of byte buffers, a
 * rectangle list of bounded room, and traffic counters. The metrics test runs on a fake clock, so
 * its periods end exactly when the test advances time.
 */
#include "remote/vnc/BufferPool.h"
#include "remote/vnc/ConnectionMetrics.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace velune::vnc;

TEST(BufferPool, ReusesTheFirstFreeBufferThatFits)
{
    BufferPool pool;
    uint8_t* a = pool.acquireBufferWithLength(100);
    pool.releaseBuffer(a);
    // A request for 50 fits the released 100-byte buffer; the next one, for 200, needs a new
    // buffer.
    EXPECT_EQ(pool.acquireBufferWithLength(50), a);
    uint8_t* b = pool.acquireBufferWithLength(200);
    EXPECT_NE(b, a);
    EXPECT_EQ(pool.activeCount(), 2);

    uint8_t stranger = 0;
    // Releasing a pointer the pool never handed out changes neither count.
    pool.releaseBuffer(&stranger);
    EXPECT_EQ(pool.activeCount(), 2);
    EXPECT_EQ(pool.freeCount(), 0);
    pool.releaseBuffer(a);
    pool.releaseBuffer(b);
    EXPECT_EQ(pool.freeCount(), 2);
}

// Starting with 3 grows the room from 1, and the fourth rectangle is dropped. Starting again with
// 2 empties the list but keeps room for 3.
TEST(RectangleList, DropsEntriesBeyondItsRoomAndKeepsItsArrays)
{
    RectangleList list(1);
    const float rgb[3] = {1, 0, 0};
    list.startWithNumber(3);
    for (int i = 0; i < 4; ++i)
        list.putRectangle(QRectF(i, 0, 1, 1), rgb);
    EXPECT_EQ(list.rectCount(), 3u);
    EXPECT_EQ(list.rectAtIndex(2), QRectF(2, 0, 1, 1));
    list.startWithNumber(2);
    EXPECT_EQ(list.rectCount(), 0u);
    EXPECT_EQ(list.capacity(), 3u);
}

TEST(ConnectionMetrics, CountsRectanglesAndThroughputPerPeriod)
{
    velune::test::FakeClock clock;
    ConnectionMetrics m;
    m.setBytesPerPixel(4);
    // An empty rectangle still counts as one but adds no pixels; the next adds 100 × 50 = 5000, or
    // 20000 bytes at 4 each.
    m.addRect(QRectF(0, 0, 0, 0));
    m.addRect(QRectF(0, 0, 100, 50));
    EXPECT_EQ(m.totalRects(), 2u);
    EXPECT_EQ(m.totalPixels(), 5000u);
    EXPECT_EQ(m.bytesRepresented(), 20000u);
    // Nothing has been received yet, so the ratio has no finite value.
    float ratio = m.compressionRatio();
    EXPECT_TRUE(std::isinf(ratio) || std::isnan(ratio));

    m.addBytesReceived(1'000'000);
    clock.advance(1000); // the periodic update runs from the clock's timer
    EXPECT_DOUBLE_EQ(m.throughput(), 1'000'000);
    m.addBytesReceived(500'000);
    m.addBytesSent(10);
    clock.advance(1000);
    // Throughput covers the latest period alone, while the peak keeps the earlier, higher figure.
    EXPECT_DOUBLE_EQ(m.throughput(), 500'000);
    EXPECT_DOUBLE_EQ(m.peakThroughput(), 1'000'000);
    EXPECT_DOUBLE_EQ(m.sentThroughput(), 10);
    EXPECT_EQ(m.bytesReceived(), 1'500'000u);
    EXPECT_EQ(m.totalMicroseconds(), 2'000'000'000u);
    // After closing, neither new bytes nor passing time changes the last throughput.
    m.connectionDidClose();
    m.addBytesReceived(7);
    clock.advance(5000);
    EXPECT_DOUBLE_EQ(m.throughput(), 500'000);
}
