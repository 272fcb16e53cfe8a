/*
 * Checks the devices screen's view model in two layers. The first layer is static rules that turn
 * a peer, its optional report for today and a time into row texts, symbols, platform names and the
 * summary line. The second is a fixture model built over a fake sync source on a real database.
 * The fixture adds peers and reports to the source, which reloads them and signals, and the model
 * must pick up those changes along with this computer's own usage samples from the world. Detail
 * sheets open by device id, and settings open only through the injected action, which the fixture
 * counts in settingsOpened.
 */
#include "ui/DevicesViewModel.h"

#include "ui/AppIconCache.h"
#include "ui/PeerDetailViewModel.h"

#include "FakeDeviceSyncSource.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Fixed device ids for the two peers the tests pair; kPhone is used only in the summary test.
const QString kLaptop = QStringLiteral("2f0e6c1a-7d3b-4e59-8a41-c6b2d9e0f713");
const QString kPhone = QStringLiteral("9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d");

class DevicesViewModelTest : public ::testing::Test {
protected:
    // Builds a fresh model on each call, reading whatever the source and database hold at that
    // moment; the settings action only bumps settingsOpened so a test can see it ran.
    std::unique_ptr<DevicesViewModel> makeModel()
    {
        return std::make_unique<DevicesViewModel>(source, *world.usage, world.database, world.clock,
                                                  std::make_shared<AppIconCache>(),
                                                  DevicesViewModel::Actions {[this] { ++settingsOpened; }});
    }
    // Starts from the source's peer, whose pairedAt is the fake clock's current time, and
    // overrides only lastSeenAt; with std::nullopt such a peer counts as just paired, and the
    // summary test expects the phone to be waiting for its first sync.
    TrustedPeer peer(const QString &id, const QString &name, const QString &platform,
                     std::optional<std::int64_t> lastSeenAt)
    {
        TrustedPeer p = source.makePeer(id, name, platform);
        p.lastSeenAt = lastSeenAt;
        return p;
    }
    // Day key of the fake clock's now, the same key the source uses when it reloads today's
    // reports, so a report filed under it counts as today's.
    QString today() const { return UsageTables::dayKey(world.clock.now()); }

    UiWorld world;
    // Declared after world so its constructor can take world's database and clock; members are
    // built in declaration order, and swapping them would hand over references to objects not yet
    // constructed.
    FakeDeviceSyncSource source {world.database, world.clock};
    int settingsOpened = 0;
};

} // namespace

TEST(DevicesViewModelRules, RowsFollowLastSeenAndTodaysReport)
{
    // All cases share this fixed now so the relative texts come out exact; pairedAgo defaults to
    // one hour, and none of the cases using that default expects the waiting text.
    const std::int64_t now = 1'700'000'000;
    struct Case {
        const char *what;
        std::optional<std::int64_t> lastSeenAt;
        bool reported;
        // Positional DeviceRow: the three empty leading fields are filled from the peer in the
        // loop, followed by waitingForFirstSync, statusText, offline, usageText and syncing, the
        // names the fixture tests read.
        DeviceRow expected;
        std::int64_t pairedAgo = 3600;
    };
    const QString waiting = QStringLiteral("Waiting for first sync… can take up to a minute");
    const QString notYet = QStringLiteral("Not yet reporting");
    // Worked boundaries: 120 s and exactly 600 s count as online and syncing, while 660 s counts
    // as offline. A zero lastSeenAt is about 53.9 years before now, shown as 53 years and still
    // not offline. A report shows on the right whether or not the peer was ever seen.
    const Case cases[] = {
        // One indicator only, and only while a first sync can still be on its way.
        {"just paired, never heard from", std::nullopt, false, {{}, {}, {}, true, waiting, false, {}, false}, 30},
        {"paired 57 days ago, never heard from", std::nullopt, false, {{}, {}, {}, false, notYet, false, {}, false},
         57 * 86400},
        {"never heard from, yet a report", std::nullopt, true,
         {{}, {}, {}, false, notYet, false, QStringLiteral("320.0 MB"), false}},
        {"seen 2 minutes ago, no report: syncing", now - 120, false,
         {{}, {}, {}, false, QStringLiteral("Last seen 2 minutes ago"), false, {}, true}},
        {"seen 11 minutes ago, no report: offline, nothing on the right", now - 660, false,
         {{}, {}, {}, false, QStringLiteral("Last seen 11 minutes ago"), true, {}, false}},
        {"offline with a report shows the report", now - 660, true,
         {{}, {}, {}, false, QStringLiteral("Last seen 11 minutes ago"), true, QStringLiteral("320.0 MB"), false}},
        {"exactly 600 s is still online", now - 600, false,
         {{}, {}, {}, false, QStringLiteral("Last seen 10 minutes ago"), false, {}, true}},
        {"a zero time never counts as offline", 0, false,
         {{}, {}, {}, false, QStringLiteral("Last seen 53 years ago"), false, {}, true}},
    };
    for (const Case &c : cases) {
        TrustedPeer peer;
        peer.deviceId = kLaptop;
        peer.deviceName = QStringLiteral("Quobel's Laptop");
        peer.platform = QStringLiteral("linux");
        peer.lastSeenAt = c.lastSeenAt;
        peer.pairedAt = now - c.pairedAgo;
        std::optional<PeerDailyUsage> today;
        // 300ull << 20 is 300 MiB and 20ull << 20 is 20 MiB; their sum of 320 MiB is the 320.0 MB
        // the reporting cases expect.
        if (c.reported)
            today = PeerDailyUsage {kLaptop, QStringLiteral("2023-11-14"), 300ull << 20, 20ull << 20};
        // Only the fields that come from the peer are patched in, so a mismatch points at the
        // per-case part; a linux peer maps to the laptopcomputer symbol.
        DeviceRow expected = c.expected;
        expected.deviceId = kLaptop;
        expected.name = peer.deviceName;
        expected.symbol = QStringLiteral("laptopcomputer");
        // row is static and takes now as an argument, so no clock is involved in these cases.
        EXPECT_EQ(DevicesViewModel::row(peer, today, now), expected) << c.what;
    }
}

// Each case is a number of seconds before a fixed now. The expected texts use the largest whole
// unit and round down, so 3599 s is 59 minutes, 40 days is 1 month and 400 days is 1 year. A time
// 5 s after now reads as a future time.
TEST(DevicesViewModelRules, RelativeDescriptionsUseTheLargestWholeUnit)
{
    const struct {
        std::int64_t ago;
        const char *expected;
    } cases[] = {
        {0, "0 seconds ago"},     {1, "1 second ago"},        {59, "59 seconds ago"},
        {60, "1 minute ago"},     {180, "3 minutes ago"},     {3599, "59 minutes ago"},
        {3600, "1 hour ago"},     {2 * 86400, "2 days ago"},  {7 * 86400, "1 week ago"},
        {40 * 86400, "1 month ago"}, {400 * 86400, "1 year ago"}, {-5, "in 5 seconds"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DevicesViewModel::relativeDescription(1'700'000'000 - c.ago, 1'700'000'000),
                  QString::fromUtf8(c.expected))
            << c.ago;
    // A default peer has no lastSeenAt, which gives the same text as a row that has never been
    // heard from.
    TrustedPeer never;
    EXPECT_EQ(DevicesViewModel::lastSeenText(never, 1'700'000'000), QStringLiteral("Not yet reporting"));
}

// macos, linux and an empty platform all fall back to laptopcomputer.
TEST(DevicesViewModelRules, PlatformSymbols)
{
    const struct {
        const char *platform;
        const char *symbol;
    } cases[] = {{"ios", "iphone"},
                 {"android", "candybarphone"},
                 {"windows", "desktopcomputer"},
                 {"macos", "laptopcomputer"},
                 {"linux", "laptopcomputer"},
                 {"", "laptopcomputer"}};
    for (const auto &c : cases)
        EXPECT_EQ(DevicesViewModel::platformSymbol(QString::fromLatin1(c.platform)), QString::fromLatin1(c.symbol))
            << c.platform;
}

// Known platforms map to display names, and a capitalised input matches too; an unknown one such
// as haiku passes through unchanged, and empty stays empty.
TEST(DevicesViewModelRules, PlatformsShowTheirDisplayNames)
{
    const struct {
        const char *platform;
        const char *name;
    } cases[] = {{"ios", "iOS"},         {"android", "Android"}, {"linux", "Linux"}, {"macos", "macOS"},
                 {"windows", "Windows"}, {"Windows", "Windows"}, {"haiku", "haiku"}, {"", ""}};
    for (const auto &c : cases)
        EXPECT_EQ(DevicesViewModel::platformName(QString::fromLatin1(c.platform)), QString::fromLatin1(c.name))
            << c.platform;
}

// Only a paired count of exactly 1 takes the singular; 0 of 0 still reads devices.
TEST(DevicesViewModelRules, SummaryLineCountsReportingOfPaired)
{
    const struct {
        int reporting;
        int paired;
        const char *expected;
    } cases[] = {{1, 2, "This Computer + 1 of 2 paired devices"},
                 {0, 1, "This Computer + 0 of 1 paired device"},
                 {1, 1, "This Computer + 1 of 1 paired device"},
                 {0, 0, "This Computer + 0 of 0 paired devices"}};
    for (const auto &c : cases)
        EXPECT_EQ(DevicesViewModel::summaryLine(c.reporting, c.paired), QString::fromLatin1(c.expected));
}

TEST_F(DevicesViewModelTest, NoPairedDevicesShowsTheEmptyState)
{
    auto model = makeModel();
    EXPECT_FALSE(model->hasPeers());
    EXPECT_EQ(model->emptyTitle(), QStringLiteral("No devices paired yet"));
    EXPECT_EQ(model->emptyText(), QStringLiteral("Add another computer, iPhone, or Android device to see their usage here."));
    EXPECT_EQ(model->note(), QStringLiteral("Your devices only share their daily data total with each other. Never "
                                            "what you browsed or downloaded."));
}

// This computer's sample of 100 MiB down and 10 MiB up, plus the laptop's 300 and 20 MiB, gives
// 400 MiB down, 30 MiB up and 430.0 MB combined. The phone's report is filed under another day, so
// only one of the two peers counts as reporting.
TEST_F(DevicesViewModelTest, SummaryAddsOnlyTheReportingDevicesToThisComputer)
{
    world.tick(100ull << 20, 10ull << 20);
    source.addPeer(peer(kLaptop, QStringLiteral("Quobel's Laptop"), QStringLiteral("linux"), world.clock.now() - 60));
    source.addPeer(peer(kPhone, QStringLiteral("Quobel's iPhone"), QStringLiteral("ios"), std::nullopt));
    source.report(kLaptop, today(), 300ull << 20, 20ull << 20);
    // Yesterday's report of the phone is not today's.
    source.report(kPhone, QStringLiteral("2024-03-06"), 1ull << 30, 1ull << 30);
    auto model = makeModel();

    EXPECT_EQ(model->summary(), (DevicesSummary {400ull << 20, 30ull << 20, 1, 2}));
    EXPECT_EQ(model->combinedText(), QStringLiteral("430.0 MB"));
    EXPECT_EQ(model->downloadText(), QStringLiteral("400.0 MB"));
    EXPECT_EQ(model->uploadText(), QStringLiteral("30.0 MB"));
    EXPECT_EQ(model->summaryLine(), QStringLiteral("This Computer + 1 of 2 paired devices"));
    ASSERT_EQ(model->rows().size(), 2);
    EXPECT_EQ(model->rows()[0].name, QStringLiteral("Quobel's Laptop"));
    EXPECT_EQ(model->rows()[0].usageText, QStringLiteral("320.0 MB"));
    EXPECT_EQ(model->rows()[1].symbol, QStringLiteral("iphone"));
    EXPECT_TRUE(model->rows()[1].waitingForFirstSync);

    // The store's next sample and a removal show at once.
    world.tick(200ull << 20, 10ull << 20);
    // 500 MiB is the laptop's 300 MiB plus 200 MiB for this computer after the second sample, read
    // without any refresh call.
    EXPECT_EQ(model->summary().download, 500ull << 20);
    // Removing trust through the source deletes the laptop and reloads, leaving only the phone,
    // which never reported: 0 of 1, singular.
    source.removeTrust(kLaptop);
    EXPECT_EQ(model->summaryLine(), QStringLiteral("This Computer + 0 of 1 paired device"));
}

TEST_F(DevicesViewModelTest, RefreshMovesTheLastSeenTextsOnWithTheClock)
{
    source.addPeer(peer(kLaptop, QStringLiteral("Quobel's Laptop"), QStringLiteral("linux"), world.clock.now() - 120));
    auto model = makeModel();
    EXPECT_EQ(model->rows()[0].statusText, QStringLiteral("Last seen 2 minutes ago"));
    EXPECT_TRUE(model->rows()[0].syncing);
    // 120 s plus 9 minutes is 660 s, past the 600 s limit the static cases pin down, so the row
    // should turn offline and stop syncing.
    world.clock.advance(9 * 60);
    // The test refreshes explicitly after moving the clock and expects texts recomputed for the
    // new time.
    model->refresh();
    EXPECT_EQ(model->rows()[0].statusText, QStringLiteral("Last seen 11 minutes ago"));
    EXPECT_TRUE(model->rows()[0].offline);
    EXPECT_FALSE(model->rows()[0].syncing);
}

TEST_F(DevicesViewModelTest, SelectingADeviceOpensItsDetailAndSettingsOpenThroughTheAction)
{
    source.addPeer(peer(kLaptop, QStringLiteral("Quobel's Laptop"), QStringLiteral("linux"), world.clock.now()));
    auto model = makeModel();
    // An id with no matching peer leaves the detail empty instead of opening a sheet.
    model->selectPeer(QStringLiteral("unknown"));
    EXPECT_EQ(model->detail(), nullptr);
    model->selectPeer(kLaptop);
    ASSERT_NE(model->detail(), nullptr);
    EXPECT_EQ(model->detail()->peer().deviceId, kLaptop);
    model->closeDetail();
    EXPECT_EQ(model->detail(), nullptr);
    // openSettings runs the injected action once, which the fixture counts.
    model->openSettings();
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(DevicesViewModelTest, RemovingFromTheDetailSheetClosesItAndDropsTheRow)
{
    source.addPeer(peer(kLaptop, QStringLiteral("Quobel's Laptop"), QStringLiteral("linux"), world.clock.now()));
    auto model = makeModel();
    model->selectPeer(kLaptop);
    ASSERT_NE(model->detail(), nullptr);
    // Removal takes two steps: askRemove only raises the confirmation, and confirmRemove goes
    // through the source's removeTrust, after which the model drops both the detail and the row.
    model->detail()->askRemove();
    EXPECT_TRUE(model->detail()->showRemoveConfirm());
    model->detail()->confirmRemove();
    EXPECT_EQ(model->detail(), nullptr);
    EXPECT_FALSE(model->hasPeers());
    // The fake logs every call, so this entry shows the removal went through the source.
    EXPECT_TRUE(source.calls.contains(QStringLiteral("removeTrust:") + kLaptop));
}
