/*
 * Tests AppsViewModel, which groups app usage from world.apps into three sections: live traffic,
 * today and this month. Rows are filtered through an ignore (paused) list, a fixed list of Linux
 * service names treated as noise, and a case-insensitive substring search. The static filtered and
 * rowsFrom functions are tested directly. Pausing and resuming go through the model and show up
 * both in sections() and in the flat list() rows that carry a kind and a title.
 */
#include "ui/AppsViewModel.h"

#include "ui/AppIconCache.h"

#include "UiTestSupport.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace brimly;
using namespace brimly::test;

namespace {

// Collects the display names so whole result lists can be compared at once.
QStringList names(const QList<AppDisplayRow> &rows)
{
    QStringList out;
    for (const AppDisplayRow &row : rows)
        out.append(row.name);
    return out;
}

// Uses the name as the key too, so ignore lists in these cases match names directly.
QList<AppDisplayRow> named(const QStringList &list)
{
    QList<AppDisplayRow> rows;
    for (const QString &name : list)
        rows.append({name, name, std::nullopt, 1, 1, {}});
    return rows;
}

// Puts the bytes in the download field and uses the name as the key.
LiveAppUsage live(const QString &name, quint64 bytes)
{
    return {name, name, std::nullopt, bytes, 0, {}};
}

class AppsViewModelTest : public ::testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
    std::unique_ptr<AppsViewModel> makeModel()
    {
        auto model = std::make_unique<AppsViewModel>(&world.apps, icons, AppsViewModel::Actions {[this] { ++settingsCalls; }});
        model->refresh();
        return model;
    }

    UiWorld world;
    std::shared_ptr<AppIconCache> icons = std::make_shared<AppIconCache>();
    int settingsCalls = 0;
};

} // namespace

TEST_F(AppsViewModelTest, FilterAppliesIgnoreListNoiseAndSearch)
{
    const auto rows = named({"Mail", "Thunderbird Mailer", "Firefox", "systemd-resolved", "systemd-resolve",
                             "systemd-resolvedHelper", "NetworkManager", "avahi-daemon", "Signal"});
    struct Case {
        const char *what;
        QStringList ignored;
        bool system;
        const char *search;
        QStringList expected;
    };
    // Noise is matched by whole name: systemd-resolved, systemd-resolve, NetworkManager and
    // avahi-daemon go, while systemd-resolvedHelper stays. In the paused case, noise is still
    // hidden as well.
    const Case cases[] = {
        {"noise hidden, whole names only", {}, false, "",
         {"Mail", "Thunderbird Mailer", "Firefox", "systemd-resolvedHelper", "Signal"}},
        {"noise shown", {}, true, "", names(rows)},
        {"search ignores case", {}, false, "mail", {"Mail", "Thunderbird Mailer"}},
        {"search in the middle", {}, true, "RESOLVE", {"systemd-resolved", "systemd-resolve", "systemd-resolvedHelper"}},
        {"paused keys", {"Firefox", "Mail"}, false, "", {"Thunderbird Mailer", "systemd-resolvedHelper", "Signal"}},
        {"nothing matches", {}, true, "zzz", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(names(AppsViewModel::filtered(rows, c.ignored, c.system, QString::fromLatin1(c.search))), c.expected)
            << c.what;
}

// Linux shortens task names to 15 characters, so the list carries the cut forms such as
// "tracker-miner-f" and "unattended-upgr" next to the full ones. Names from other platforms and
// ordinary apps are absent.
TEST_F(AppsViewModelTest, NoiseListNamesLinuxServicesAsTheKernelShortensThem)
{
    const auto &noise = AppsViewModel::systemNoiseNames();
    for (const char *name : {"NetworkManager", "systemd-resolved", "systemd-resolve", "tracker-miner-fs-3",
                             "tracker-miner-f", "baloo_file", "unattended-upgr", "packagekitd", "fwupd", "snapd",
                             "avahi-daemon", "cupsd", "apt"})
        EXPECT_TRUE(noise.contains(QString::fromLatin1(name))) << name;
    EXPECT_FALSE(noise.contains(QStringLiteral("mDNSResponder")));
    EXPECT_FALSE(noise.contains(QStringLiteral("firefox")));
}

TEST_F(AppsViewModelTest, RightNowShowsAtMostFifteen)
{
    QList<LiveAppUsage> many;
    // Twenty apps with 100 down to 81 bytes, plus NetworkManager inserted at position 3.
    for (int i = 0; i < 20; ++i)
        many.append(live(QStringLiteral("app%1").arg(i), quint64(100 - i)));
    many.insert(3, live(QStringLiteral("NetworkManager"), 99));
    world.apps.setLiveApps(many);
    auto model = makeModel();
    // Section 0 is "Right Now". The noise entry is removed before the 15-row cap, so app14 still
    // makes it in.
    const auto rightNow = model->sections().at(0);
    ASSERT_EQ(rightNow.rows.size(), 15);
    EXPECT_EQ(rightNow.rows.first().name, QStringLiteral("app0"));
    EXPECT_EQ(rightNow.rows.last().name, QStringLiteral("app14")); // the hidden service made room
}

TEST_F(AppsViewModelTest, EmptyTextsDependOnTheSearch)
{
    auto model = makeModel();
    auto sections = model->sections();
    // An empty world still yields all three sections, each with its own empty text.
    ASSERT_EQ(sections.size(), 3);
    EXPECT_EQ(sections[0].title, QStringLiteral("Right Now"));
    EXPECT_EQ(sections[0].subtitle, QStringLiteral("Updates roughly every 20 seconds"));
    EXPECT_EQ(sections[0].emptyText, QStringLiteral("No active network traffic detected right now."));
    EXPECT_EQ(sections[1].emptyText, QStringLiteral("No app usage recorded yet today."));
    EXPECT_EQ(sections[2].emptyText, QStringLiteral("No app usage recorded yet this month."));
    // Any non-empty search swaps every section's empty text for the no-match message.
    model->setSearchText(QStringLiteral("x"));
    for (const AppSection &section : model->sections())
        EXPECT_EQ(section.emptyText, QStringLiteral("No apps match your search.")) << section.title.toStdString();
}

TEST_F(AppsViewModelTest, PausingMovesTheKeyToPausedAndResumingBringsTheRowsBack)
{
    // populate() fills the store so that Firefox appears once in each of the three sections.
    world.populate();
    auto model = makeModel();
    const auto count = [&](const QString &name) {
        int n = 0;
        for (const AppSection &section : model->sections())
            n += int(names(section.rows).count(name));
        return n;
    };
    EXPECT_EQ(count(QStringLiteral("Firefox")), 3); // right now, today, this month
    EXPECT_TRUE(model->pausedKeys().isEmpty());

    // Pausing takes the bundle key, and every section drops the matching rows at once.
    model->pause(QStringLiteral("org.mozilla.firefox"));
    EXPECT_EQ(count(QStringLiteral("Firefox")), 0);
    EXPECT_EQ(model->pausedKeys(), QStringList {QStringLiteral("org.mozilla.firefox")});
    QStringList kinds;
    // The flat list gains a "Paused" header row and one "paused" row whose title is the key
    // itself.
    for (const KeyedListModel::Row &row : model->list().rows())
        kinds.append(row.values.value(QStringLiteral("kind")).toString() + QLatin1Char(':')
                     + row.values.value(QStringLiteral("title")).toString());
    EXPECT_TRUE(kinds.contains(QStringLiteral("header:Paused")));
    EXPECT_TRUE(kinds.contains(QStringLiteral("paused:org.mozilla.firefox")));

    model->resume(QStringLiteral("org.mozilla.firefox"));
    EXPECT_EQ(count(QStringLiteral("Firefox")), 3);
    EXPECT_TRUE(model->pausedKeys().isEmpty());
    model->openSettings();
    EXPECT_EQ(settingsCalls, 1);
}

TEST_F(AppsViewModelTest, StoredRowsAreKeyedByBundleElseName)
{
    // The key is the bundle id when there is one, otherwise the process name.
    const auto rows = AppsViewModel::rowsFrom(QList<AppUsageTotal> {
        {QStringLiteral("Firefox"), QStringLiteral("org.mozilla.firefox"), 1, 2},
        {QStringLiteral("rsync"), std::nullopt, 3, 4},
    });
    EXPECT_EQ(rows[0].key, QStringLiteral("org.mozilla.firefox"));
    EXPECT_EQ(rows[1].key, QStringLiteral("rsync"));
}
