/*
 * Checks the clock that follows the server: local time plus a stored difference in seconds, and
 * the date labels built on it. A fake clock sets the local time. The keeper of the difference is
 * one object for the process, so a value set by one test stays until another changes it.
 */
#include "ImTestSupport.h"

#include "core/util/UtilHooks.h"
#include "im/GKTimeManager.h"

#include <gtest/gtest.h>

using namespace velune;
using namespace velune::test;

namespace {

// Built in the machine's own time zone, as the labels are, so the expected texts hold in any zone.
qint64 localMs(int y, int mo, int d, int h, int mi)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi)).toMSecsSinceEpoch();
}

} // namespace

TEST(ServerTimeTest, CorrectedTimeAddsTheDifferenceToRoundedLocalTime)
{
    FakeClock clock(1'700'000'000'500); // x.5 s rounds to the even neighbour
    auto& keeper = GKTimeManager::instance(); // offline: asks nothing
    EXPECT_EQ(keeper.timeDifference(), 0);
    EXPECT_EQ(GKTimeManager::getTimeIntervalSince(), 1'700'000'000);
    // Now at 1.5 s, whose even neighbour is 2, not 1.
    clock.advance(1000);
    EXPECT_EQ(GKTimeManager::getTimeIntervalSince(), 1'700'000'002);
    keeper.setTimeDifference(2);
    // The millisecond form is not rounded: 1500 + 2000 gives 3500, while the form in seconds gives
    // 2 + 2 = 4.
    EXPECT_EQ(keeper.getcheckTimeWithServiceTimeMillisecond(), 1'700'000'001'500 + 2000);
    EXPECT_EQ(keeper.getcheckTimeWithServiceTime(), 1'700'000'004);
    // Core's utilities read the corrected time through their hook.
    EXPECT_EQ(UtilTools::serverTimeMillisecond(), 1'700'000'001'500 + 2000);
}

TEST(ServerTimeTest, FailedServerTimeRequestResetsTheDifference)
{
    ImSession session;
    ASSERT_TRUE(session.login());
    ASSERT_TRUE(waitUntil([] { return GKTimeManager::instance().timeDifference() == 100; }));
    session.peer.dropRequests(3, 773);
    GKTimeManager::instance().getServiceTimeDiff();
    // The first of the two packets was sent at login, the second by the call above.
    ASSERT_TRUE(session.peer.waitForPacket(3, 773, 2));
    // Reaches the request's time-out; the failure sets the difference from 100 back to 0.
    session.advance(5000);
    EXPECT_TRUE(waitUntil([] { return GKTimeManager::instance().timeDifference() == 0; }));
}

TEST(ServerTimeTest, FuzzyDateLabels)
{
    struct Case {
        const char* name;
        qint64 nowMs;
        qint64 dateMs;
        int yearLength;
        QString label;
    };
    const qint64 friday = localMs(2024, 3, 15, 10, 0); // a Friday
    // Calendar days decide, not hours: 23:00 seen at 01:00 is two hours old and already yesterday.
    // Within the week the weekday is shown, then month and day, and the year once it differs.
    const Case cases[] = {
        {"ten minutes ago", friday, localMs(2024, 3, 15, 9, 50), 2, QStringLiteral("09:50")},
        {"yesterday late, seen early", localMs(2024, 3, 15, 1, 0), localMs(2024, 3, 14, 23, 0), 2, QStringLiteral("昨天")},
        {"four days ago", friday, localMs(2024, 3, 11, 12, 0), 2, QStringLiteral("星期一")},
        {"six days ago on a Saturday", friday, localMs(2024, 3, 9, 12, 0), 2, QStringLiteral("星期六")},
        {"three weeks ago", friday, localMs(2024, 2, 23, 12, 0), 2, QStringLiteral("02-23")},
        {"last year, short", friday, localMs(2023, 12, 31, 12, 0), 2, QStringLiteral("23/12/31")},
        {"last year, long", friday, localMs(2023, 12, 31, 12, 0), 4, QStringLiteral("2023/12/31")},
    };
    FakeClock clock(friday);
    auto& keeper = GKTimeManager::instance();
    // Clears what an earlier test may have left, which would shift the current time.
    keeper.setTimeDifference(0);
    for (const auto& c : cases) {
        clock.setNowMs(c.nowMs);
        EXPECT_EQ(GKAddition::transformToFuzzyDateByYearLength(QDateTime::fromMSecsSinceEpoch(c.dateMs), c.yearLength), c.label)
            << c.name;
    }
    clock.setNowMs(friday);
    // The two short forms differ only in the year, two digits here and four below.
    EXPECT_EQ(GKAddition::transformToFuzzyDate(QDateTime::fromMSecsSinceEpoch(localMs(2023, 1, 2, 3, 4))),
              QStringLiteral("23/01/02"));
    EXPECT_EQ(GKAddition::transformToFuzzyDateYearIsyyyy(QDateTime::fromMSecsSinceEpoch(localMs(2023, 1, 2, 3, 4))),
              QStringLiteral("2023/01/02"));
}
