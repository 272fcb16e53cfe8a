/*
 * Tests the detail view of one paired device: history parsing, the calendar and 30-day chart built
 * from stored daily rows, the ios platform's refusal to sync, sync success and failure, renaming
 * and removal. The fixture pairs one linux laptop with FakeDeviceSyncSource and opens a
 * PeerDetailViewModel on it. The model's close callback counts closings, and the model is
 * refreshed before use. storeDays writes rows straight into the database under the same device id.
 */
#include "ui/PeerDetailViewModel.h"

#include "ui/UsageCalendarModel.h"

#include "FakeDeviceSyncSource.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

const QString kLaptop = QStringLiteral("2f0e6c1a-7d3b-4e59-8a41-c6b2d9e0f713");

class PeerDetailViewModelTest : public ::testing::Test {
protected:
    // The peer is marked as seen one minute before the test clock's time.
    TrustedPeer pairLaptop(const QString &platform = QStringLiteral("linux"))
    {
        TrustedPeer peer = source.makePeer(kLaptop, QStringLiteral("Quobel's Laptop"), platform);
        peer.lastSeenAt = world.clock.now() - 60;
        source.addPeer(peer);
        return peer;
    }
    // refresh() is called here so that each test starts from loaded data.
    std::unique_ptr<PeerDetailViewModel> open(const TrustedPeer &peer)
    {
        auto model = std::make_unique<PeerDetailViewModel>(source, *world.usage, world.database, world.clock, peer,
                                                           [this] { ++closed; });
        model->refresh();
        return model;
    }
    // Stored days ending today, 1 MB more each day.
    void storeDays(int count)
    {
        const QDate today = QDateTime::fromSecsSinceEpoch(world.clock.now()).date();
        // For day i of count, the key is today minus (count - 1 - i) days and the download is (i +
        // 1) MiB, so with 45 days the oldest has 1 MiB and today 45 MiB; uploads are 0.
        for (int i = 0; i < count; ++i)
            world.database.upsertPeerUsageDaily(kLaptop, today.addDays(i - count + 1).toString(Qt::ISODate),
                                                quint64(i + 1) << 20, 0);
    }
    static int daysWithUsage(UsageCalendarModel &calendar)
    {
        int days = 0;
        // Counts the cells of the displayed month that have any usage.
        for (const CalendarCell &cell : calendar.cells())
            days += cell.total > 0;
        return days;
    }

    // world is declared before source, so the database and clock already exist when source is
    // built from them.
    UiWorld world;
    FakeDeviceSyncSource source {world.database, world.clock};
    int closed = 0;
};

} // namespace

TEST(PeerDetailViewModelRules, HistoryLeavesOutKeysThatAreNotDates)
{
    const QList<PeerDailyUsage> rows {
        {kLaptop, QStringLiteral("2024-03-05"), 10, 1},
        {kLaptop, QStringLiteral("2024-02-30"), 20, 2},
        {kLaptop, QStringLiteral("yesterday"), 30, 3},
        {kLaptop, QStringLiteral("2024-03-07"), 40, 4},
    };
    const QList<PeerDayPoint> expected {
        {QStringLiteral("2024-03-05"), QDate(2024, 3, 5), 10, 1},
        {QStringLiteral("2024-03-07"), QDate(2024, 3, 7), 40, 4},
    };
    // 2024-02-30 is not a real date and "yesterday" is not a date at all; both are dropped, and
    // the rest keep their order.
    EXPECT_EQ(PeerDetailViewModel::historyFrom(rows), expected);
}

TEST_F(PeerDetailViewModelTest, FortyFiveStoredDaysFillTheCalendarAndTheLastThirtyTheChart)
{
    const TrustedPeer peer = pairLaptop();
    storeDays(45);
    auto model = open(peer);
    ASSERT_EQ(model->history().size(), 45);
    // 23 January to 7 March 2024.
    int calendarDays = daysWithUsage(model->calendar());
    // shiftMonth(-1) moves the calendar back one month; the three months together hold all 45
    // days.
    model->calendar().shiftMonth(-1);
    calendarDays += daysWithUsage(model->calendar());
    model->calendar().shiftMonth(-1);
    calendarDays += daysWithUsage(model->calendar());
    EXPECT_EQ(calendarDays, 45);

    const QVariantList bars = model->chartBars();
    ASSERT_EQ(bars.size(), 30);
    EXPECT_EQ(model->chartSlotCount(), 30);
    for (int i = 0; i < bars.size(); ++i)
        EXPECT_EQ(bars[i].toMap().value(QStringLiteral("today")).toBool(), i == 29) << i;
    // Today's 45 MiB is the last bar, and the scale rounds its top up to a 50 MB tick.
    EXPECT_DOUBLE_EQ(bars.last().toMap().value(QStringLiteral("fraction")).toDouble(),
                     model->chartScale().fraction(45));
    EXPECT_EQ(model->chartScale().ticks.last().label, QStringLiteral("50 MB"));
}

TEST_F(PeerDetailViewModelTest, PhonesOfTheIosPlatformCannotBeSyncedFromHere)
{
    const struct {
        const char *platform;
        bool canSync;
    } cases[] = {{"ios", false}, {"android", true}, {"linux", true}, {"macos", true}};
    for (const auto &c : cases) {
        // pairLaptop reuses the same device id for every platform, and each model opens on the
        // peer just returned.
        auto model = open(pairLaptop(QString::fromLatin1(c.platform)));
        EXPECT_EQ(model->canSync(), c.canSync) << c.platform;
        // An explanation is present exactly when syncing is not possible.
        EXPECT_EQ(model->syncExplanation().isEmpty(), c.canSync) << c.platform;
        source.calls.clear();
        model->runSyncNow();
        // The calls are cleared first, so only this runSyncNow is counted.
        EXPECT_EQ(source.calls.size(), c.canSync ? 1 : 0) << c.platform;
    }
    auto phone = open(pairLaptop(QStringLiteral("ios")));
    EXPECT_EQ(phone->syncExplanation(),
              QStringLiteral("This device only syncs when it's opened. There's nothing to trigger from here."));
}

TEST_F(PeerDetailViewModelTest, SyncNowRefreshesOnSuccessAndExplainsAFailure)
{
    // Local usage of 100 MiB down and 10 MiB up; syncNow passes both to the source, as the
    // recorded call shows.
    world.tick(100ull << 20, 10ull << 20);
    auto model = open(pairLaptop());
    EXPECT_FALSE(model->hasHistory());
    EXPECT_FALSE(model->hasToday());

    source.syncSucceeds = false;
    model->runSyncNow();
    EXPECT_EQ(source.calls.last(), QStringLiteral("syncNow:%1,%2,%3").arg(kLaptop).arg(100ull << 20).arg(10ull << 20));
    // A failed attempt leaves no sync in progress and no history.
    EXPECT_FALSE(model->isSyncing());
    EXPECT_TRUE(model->syncFailed());
    EXPECT_TRUE(model->syncFailedText().startsWith(QStringLiteral("Couldn't reach this device.")));
    EXPECT_FALSE(model->hasHistory());

    source.syncSucceeds = true;
    // After a successful sync the model reloads: one day of history, one bar and today's total.
    model->runSyncNow();
    EXPECT_FALSE(model->syncFailed());
    ASSERT_TRUE(model->hasHistory());
    EXPECT_EQ(model->chartBars().size(), 1);
    EXPECT_TRUE(model->hasToday());
    EXPECT_EQ(model->todayTotalText(), QStringLiteral("320.0 MB"));
    EXPECT_EQ(model->calendar().monthTotalText(), QStringLiteral("320.0 MB"));
}

TEST_F(PeerDetailViewModelTest, RenameFollowsThePeersAndBlanksChangeNothing)
{
    auto model = open(pairLaptop());
    const struct {
        const char *typed;
        const char *shown;
    } cases[] = {{"  Study Laptop  ", "Study Laptop"}, {"   ", "Study Laptop"}, {"", "Study Laptop"}, {"Attic", "Attic"}};
    // Names are trimmed, and a blank or empty entry ends the rename but keeps the previous name,
    // so the cases build on each other.
    for (const auto &c : cases) {
        model->beginRename();
        EXPECT_TRUE(model->isRenaming());
        model->setRenameText(QString::fromLatin1(c.typed));
        model->saveRename();
        EXPECT_FALSE(model->isRenaming());
        EXPECT_EQ(model->name(), QString::fromLatin1(c.shown)) << c.typed;
    }
    model->beginRename();
    // beginRename starts from the current name.
    EXPECT_EQ(model->renameText(), QStringLiteral("Attic"));
    model->cancelRename();
    EXPECT_EQ(model->name(), QStringLiteral("Attic"));
}

TEST_F(PeerDetailViewModelTest, RemovalAsksFirstThenClosesAndKeepsTheOpenedName)
{
    auto model = open(pairLaptop());
    EXPECT_EQ(model->removeMessage(),
              QStringLiteral("Remove trust for this device? It will no longer be able to share or receive usage data."));
    model->askRemove();
    // Cancelling closes nothing and keeps the peer; confirming removes the peer and runs the close
    // callback.
    model->cancelRemove();
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(source.peers().size(), 1);
    model->askRemove();
    model->confirmRemove();
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(source.peers().isEmpty());
    // The model keeps showing the name it was opened with after the peer is gone.
    EXPECT_EQ(model->name(), QStringLiteral("Quobel's Laptop"));
}
