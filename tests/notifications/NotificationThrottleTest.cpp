/*
 * Tests NotificationThrottle over a JSON key-value store. The tests check three rules: every post
 * must be followed by a 1200 s gap, only one low-or-medium post is allowed per local calendar day,
 * and a dedup key never posts twice. Further tests check that the key list keeps only the newest
 * 500 entries and survives a reopen, and that stored values of the wrong type read as empty and
 * are replaced on the next recordFired.
 */
#include "notifications/NotificationThrottle.h"

#include "platform/linux/JsonFileKeyValueStore.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Builds a summary notification in which only the dedup key and the priority vary between calls.
InsightNotification insight(const QString &key, NotificationPriority priority)
{
    return {NotificationCategory::dailySummary, priority, QStringLiteral("Brimly"), QStringLiteral("body"),
            NotificationRoute::analytics, key};
}

class NotificationThrottleTest : public ::testing::Test {
protected:
    TempHome home;
    ScopedTimeZone tz {"Europe/Berlin"};
    QString path = home.file(QStringLiteral("settings.json"));
    JsonFileKeyValueStore store {path};
    NotificationThrottle throttle {store};
};

} // namespace

TEST_F(NotificationThrottleTest, GapBudgetAndMidnight)
{
    const std::int64_t nine = localTime(2024, 3, 14, 9);
    throttle.recordFired(insight("a", NotificationPriority::low), nine);

    struct Case {
        const char *what;
        std::int64_t at;
        NotificationPriority priority;
        bool allowed;
    };
    // 1199 s after nine is inside the gap; the medium at 14:00 is past the gap but the 09:00 low
    // already used the day's budget; 23:59:59 is still the same day.
    const Case cases[] = {
        {"high at 09:19:59 is too soon", nine + 1199, NotificationPriority::high, false},
        {"high at 09:20", nine + 1200, NotificationPriority::high, true},
        {"medium later the same day", nine + 5 * 3600, NotificationPriority::medium, false},
        {"low at 23:59:59", localTime(2024, 3, 14, 23, 59, 59), NotificationPriority::low, false},
        {"low just after midnight", localTime(2024, 3, 15), NotificationPriority::low, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(throttle.allows(insight("b", c.priority), c.at), c.allowed);
    }
    // Key "a" is refused weeks later, whatever its priority.
    EXPECT_FALSE(throttle.allows(insight("a", NotificationPriority::high), localTime(2024, 4, 1))) << "posted keys never repeat";
}

TEST_F(NotificationThrottleTest, HighPriorityLeavesTheDailyBudget)
{
    const std::int64_t nine = localTime(2024, 3, 14, 9);
    // A high post leaves the daily budget unused, so a low post is allowed once the 1200 s gap has
    // passed.
    throttle.recordFired(insight("spike", NotificationPriority::high), nine);
    EXPECT_FALSE(throttle.lowMediumFiredToday(nine));
    EXPECT_TRUE(throttle.allows(insight("summary", NotificationPriority::low), nine + 1200));
}

TEST_F(NotificationThrottleTest, KeyListKeepsTheLast500AndSurvivesRestart)
{
    std::int64_t t = localTime(2024, 3, 14, 9);
    // Each post is 1200 s after the one before, so the gap never blocks, and the 501st push evicts
    // k0.
    for (int i = 0; i < 501; ++i)
        throttle.recordFired(insight(QStringLiteral("k%1").arg(i), NotificationPriority::high), t += 1200);
    const QStringList keys = throttle.firedDedupKeys();
    ASSERT_EQ(keys.size(), 500);
    EXPECT_EQ(keys.first(), QStringLiteral("k1"));
    EXPECT_EQ(keys.last(), QStringLiteral("k500"));

    JsonFileKeyValueStore reopened(path);
    NotificationThrottle again(reopened);
    // After the reopen the evicted k0 is allowed again while k1 is still refused, and the
    // last-fired time is the final t.
    EXPECT_TRUE(again.allows(insight("k0", NotificationPriority::high), t + 1200)) << "the dropped key may come back";
    EXPECT_FALSE(again.allows(insight("k1", NotificationPriority::high), t + 1200));
    EXPECT_EQ(again.lastFiredAt(), double(t));
}

TEST_F(NotificationThrottleTest, StoredValuesOfAnotherTypeReadAsEmpty)
{
    // A list holding a number, a string timestamp and an integer day key each read as empty, zero
    // or false.
    store.setValue(QLatin1String(NotificationThrottle::kFiredDedupKeysKey), QVariantList {"a", qint64(1)});
    store.setValue(QLatin1String(NotificationThrottle::kLastFiredAtKey), QStringLiteral("yesterday"));
    store.setValue(QLatin1String(NotificationThrottle::kLowMediumDayKeyKey), qint64(20240314));
    const std::int64_t nine = localTime(2024, 3, 14, 9);
    EXPECT_TRUE(throttle.firedDedupKeys().isEmpty());
    EXPECT_EQ(throttle.lastFiredAt(), 0);
    EXPECT_FALSE(throttle.lowMediumFiredToday(nine));
    throttle.recordFired(insight("b", NotificationPriority::low), nine);
    // recordFired writes a new list holding only the new key.
    EXPECT_EQ(throttle.firedDedupKeys(), QStringList {"b"});
}
