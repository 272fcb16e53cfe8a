#pragma once

#include "platform/Clock.h"
#include "support/FakeLoginItem.h"
#include "ui/AppUsageSource.h"
#include "support/TestDatabase.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPalette>

#include <cstdint>

namespace brimly::test {

// Stands in for the per-application store: a settable live list, today's and the month's rows
// from the real database, icons by identifier and an ignore list in memory.
class FakeAppSource final : public AppUsageSource {
public:
    FakeAppSource(AppUsageTables &database, const Clock &clock);

    void setLiveApps(QList<LiveAppUsage> apps);
    QList<LiveAppUsage> liveApps() const override { return m_live; }
    QList<AppUsageTotal> topAppsToday(int limit) override;
    QList<AppUsageTotal> topAppsThisMonth(int limit) override;
    QImage icon(const std::optional<QString> &bundleID) override;
    QStringList ignoredAppKeys() const override;
    void setIgnored(bool ignored, const QString &appKey) override;

    QHash<QString, QImage> icons;
    int topAppsCalls = 0;

private:
    AppUsageTables &m_database;
    const Clock &m_clock;
    QList<LiveAppUsage> m_live;
    QStringList m_ignored;
};

// A dark desktop palette, for screenshots of the dark appearance.
QPalette darkPalette();

// A rounded square icon in the given colour.
QImage makeIcon(const QColor &color);

// A week of daytime-heavy hourly traffic ending at `now` with one quiet day, per-app rows for
// today and six live applications (five with icons).
void populateSampleUsage(TestDatabase &database, FakeAppSource &apps, std::int64_t now);

} // namespace brimly::test
