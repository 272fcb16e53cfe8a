/*
 * Feeds the dashboard view. refresh() pulls hourly, weekly and today's app totals, rebuilds chart
 * scales, bars, time labels and app rows as variant maps, refreshes the plan card and emits
 * historyChanged once. Live app rows follow the app source's liveAppsChanged signal instead.
 * Coachmark and interface changes are forwarded from the settings and the usage store. App icons
 * live in the shared icon cache under "live/" and "today/" key prefixes, which each rebuild and
 * the destructor clear.
 */
#include "ui/DashboardViewModel.h"

#include "platform/Clock.h"
#include "ui/AppIconCache.h"
#include "ui/AppUsageSource.h"
#include "ui/DataPlanCardModel.h"
#include "ui/RouterSectionModel.h"
#include "ui/UsageSummaryModel.h"
#include "usage/AppSettings.h"
#include "usage/ByteFormatter.h"
#include "usage/DateDisplay.h"
#include "usage/UsageStore.h"

#include <QLocale>
#include <QVariantMap>

#include <algorithm>

namespace brimly {

namespace {

constexpr qint64 kSecondsPerHour = 3600;
// The two prefixes keep each app list's icons apart in the shared cache, so either list can drop
// its own without touching the other's.
const QString kLivePrefix = QStringLiteral("live/");
const QString kTodayPrefix = QStringLiteral("today/");

QDateTime startOfHour(QDateTime t)
{
    // Keeps the hour and zeroes minutes and seconds, so 14:37:12 becomes 14:00:00.
    t.setTime(QTime(t.time().hour(), 0));
    return t;
}

QString arrows(quint64 download, quint64 upload)
{
    return QStringLiteral("↓ %1   ↑ %2").arg(ByteFormatter::string(download),
                                              ByteFormatter::string(upload));
}

} // namespace

DashboardViewModel::DashboardViewModel(UsageStore &usage, AppSettings &settings,
                                       UsageTables &database, AppUsageSource *apps,
                                       const Clock &clock, DataPlanCardModel &plan,
                                       std::shared_ptr<AppIconCache> icons,
                                       Actions actions, QObject *parent, RouterMonitor *routerMonitor)
    : QObject(parent)
    , m_usage(usage)
    , m_settings(settings)
    , m_database(database)
    , m_apps(apps)
    , m_clock(clock)
    , m_icons(std::move(icons))
    , m_actions(std::move(actions))
    , m_summary(new UsageSummaryModel(usage, this))
    , m_router(new RouterSectionModel(routerMonitor, this))
    , m_plan(&plan)
{
    // These connections only forward as this object's change signals; the view then rereads the
    // matching properties.
    connect(&m_settings, &AppSettings::hasSeenDashboardCoachmarkChanged, this,
            &DashboardViewModel::coachmarkVisibleChanged);
    connect(&m_usage, &UsageStore::activeInterfacesChanged, this,
            &DashboardViewModel::activeInterfacesChanged);
    if (m_apps)
        connect(m_apps, &AppUsageSource::liveAppsChanged, this, &DashboardViewModel::updateLiveApps);
    // Live rows and empty charts are built at once. History stays empty until the first refresh(),
    // so the hourly axis starts with 25 empty slots and both scales at 1 MB.
    updateLiveApps();
    rebuildHourlyChart();
    rebuildWeekChart();
}

DashboardViewModel::~DashboardViewModel()
{
    // The icon cache is held through a shared_ptr and can outlive this model, so both prefixes are
    // cleared here.
    m_icons->removeWithPrefix(kLivePrefix);
    m_icons->removeWithPrefix(kTodayPrefix);
}

QObject *DashboardViewModel::summaryObject() const
{
    return m_summary;
}

QObject *DashboardViewModel::routerObject() const
{
    return m_router;
}

QObject *DashboardViewModel::planObject() const
{
    return m_plan;
}

QList<HourlyPoint> DashboardViewModel::hourlyPointsFrom(const QList<HourlyTotal> &rows, int firstId)
{
    static const QString format = QStringLiteral("yyyy-MM-dd HH:mm");
    QList<HourlyPoint> points;
    int id = firstId;
    for (const HourlyTotal &row : rows) {
        // Hours that do not parse in the yyyy-MM-dd HH:mm form are skipped and use up no id.
        const QDateTime hour = QDateTime::fromString(row.hour, format);
        if (!hour.isValid())
            continue;
        // Ids count up only across kept rows. Three rows with an unparseable middle one give ids
        // firstId and firstId + 1.
        points.append({id++, hour, row.download, row.upload});
    }
    return points;
}

QList<WeekPoint> DashboardViewModel::weekPointsFrom(const QList<DailyTotal> &rows)
{
    QList<WeekPoint> points;
    for (const DailyTotal &row : rows) {
        const auto date = DateDisplay::parseDayKey(row.date);
        if (!date)
            continue;
        points.append({row.date, *date, row.download + row.upload});
    }
    return points;
}

quint64 DashboardViewModel::weekTotal(const QList<WeekPoint> &points)
{
    quint64 sum = 0;
    for (const WeekPoint &point : points)
        sum += point.combined;
    return sum;
}

double DashboardViewModel::mebibytes(quint64 bytes)
{
    // Multiplying by the reciprocal of 1048576 gives mebibytes, so 3145728 bytes is 3.0.
    return double(bytes) * (1.0 / 1048576.0);
}

QString DashboardViewModel::activeInterfacesText(const QStringList &names)
{
    if (names.isEmpty())
        return {};
    return QStringLiteral("Active interfaces: ") + names.join(QStringLiteral(", "));
}

bool DashboardViewModel::coachmarkVisible() const
{
    return !m_settings.hasSeenDashboardCoachmark();
}

QString DashboardViewModel::coachmarkText() const
{
    return QStringLiteral("Track your data usage from another device using your local network.");
}

QString DashboardViewModel::weekTotalText() const
{
    return ByteFormatter::string(weekTotal(m_weekPoints));
}

QString DashboardViewModel::hourlyEmptyText() const
{
    return QStringLiteral("Not enough data yet. Check back a little later.");
}

QString DashboardViewModel::liveAppsEmptyText() const
{
    return QStringLiteral("No active network traffic detected right now.");
}

QString DashboardViewModel::topAppsEmptyText() const
{
    return QStringLiteral("No app usage recorded yet today.");
}

QString DashboardViewModel::activeInterfacesText() const
{
    return activeInterfacesText(m_usage.activeInterfaces());
}

void DashboardViewModel::refresh()
{
    const auto hourly = m_database.hourlyTotals(kHourlyHours, m_clock.now());
    // The points must be in place before the rebuild calls below, which read them.
    m_hourlyPoints = hourlyPointsFrom(hourly, m_nextPointId);
    // Advancing by the number of kept points means no refresh hands out an id that an earlier
    // refresh used.
    m_nextPointId += int(m_hourlyPoints.size());
    m_weekPoints = weekPointsFrom(m_database.recentDailyTotals(kWeekDays));
    // Without an app source the list is reset to empty, so rebuildTopApps never reaches m_apps
    // when it is null.
    m_topAppsToday = m_apps ? m_apps->topAppsToday(kAppListLimit) : QList<AppUsageTotal> {};

    rebuildHourlyChart();
    rebuildWeekChart();
    rebuildTopApps();
    m_plan->refresh();
    // One signal covers every chart, summary and top-app property.
    Q_EMIT historyChanged();
}

QString DashboardViewModel::weekSummary() const
{
    if (m_weekPoints.isEmpty())
        return QStringLiteral("Last 7 days, no data");
    const WeekPoint *peak = &m_weekPoints.first();
    quint64 total = 0;
    for (const WeekPoint &point : m_weekPoints) {
        total += point.combined;
        // The strict comparison keeps the earliest day on ties.
        if (point.combined > peak->combined)
            peak = &point;
    }
    return QStringLiteral("Last 7 days, %1 in total, highest %2, %3")
        .arg(ByteFormatter::string(total), QLocale().toString(peak->date, QStringLiteral("dddd d MMMM")),
             ByteFormatter::string(peak->combined));
}

QString DashboardViewModel::hourlySummary() const
{
    if (m_hourlyPoints.isEmpty())
        return QStringLiteral("Last 24 hours, no data");
    const HourlyPoint *peak = &m_hourlyPoints.first();
    for (const HourlyPoint &point : m_hourlyPoints) {
        // The peak is by download plus upload; ties keep the earlier hour.
        if (point.download + point.upload > peak->download + peak->upload)
            peak = &point;
    }
    return QStringLiteral("Last 24 hours, highest at %1, %2 down and %3 up")
        .arg(peak->hour.toString(QStringLiteral("HH:mm")), ByteFormatter::string(peak->download),
             ByteFormatter::string(peak->upload));
}

void DashboardViewModel::dismissCoachmark()
{
    m_settings.setHasSeenDashboardCoachmark(true);
}

void DashboardViewModel::tapCoachmark()
{
    // Without an openDevices action, a tap neither navigates nor hides the coachmark.
    // dismissCoachmark always hides it.
    if (!m_actions.openDevices)
        return;
    m_settings.setHasSeenDashboardCoachmark(true);
    m_actions.openDevices();
}

void DashboardViewModel::openSettings()
{
    if (m_actions.openSettings)
        m_actions.openSettings();
}

void DashboardViewModel::rebuildHourlyChart()
{
    // The axis covers the 25 clock hours the 24-hour query can touch (the first and last only
    // partly), widened if a stored hour lies outside them, e.g. after the clock was set back.
    const qint64 now = m_clock.now();
    // Example: at 14:37 the axis runs from 14:00 yesterday to 14:00 today, 24 steps plus 1, so 25
    // slots. A stored 15:00 today, after the clock was set back, stretches it to 26.
    qint64 start = startOfHour(QDateTime::fromSecsSinceEpoch(now - kHourlyHours * kSecondsPerHour))
                       .toSecsSinceEpoch();
    qint64 end = startOfHour(QDateTime::fromSecsSinceEpoch(now)).toSecsSinceEpoch();
    double largest = 0;
    for (const HourlyPoint &point : m_hourlyPoints) {
        start = std::min(start, point.hour.toSecsSinceEpoch());
        end = std::max(end, point.hour.toSecsSinceEpoch());
        // Download and upload are separate bars, so the scale follows the larger single value, not
        // their sum.
        largest = std::max({largest, mebibytes(point.download), mebibytes(point.upload)});
    }
    m_hourlySlotCount = int((end - start) / kSecondsPerHour) + 1;
    m_hourlyScale = ChartScale::forMaximum(largest);

    m_hourlyBars.clear();
    for (const HourlyPoint &point : m_hourlyPoints) {
        const QString hour = point.hour.toString(QStringLiteral("HH:mm"));
        m_hourlyBars.append(QVariantMap {
            {QStringLiteral("slot"), int((point.hour.toSecsSinceEpoch() - start) / kSecondsPerHour)},
            {QStringLiteral("downloadFraction"), m_hourlyScale.fraction(mebibytes(point.download))},
            {QStringLiteral("uploadFraction"), m_hourlyScale.fraction(mebibytes(point.upload))},
            {QStringLiteral("tooltip"), hour + QStringLiteral("   ") + arrows(point.download, point.upload)},
        });
    }

    m_hourlyTimeLabels.clear();
    for (int slot = 0; slot < m_hourlySlotCount; ++slot) {
        const QDateTime t = QDateTime::fromSecsSinceEpoch(start + slot * kSecondsPerHour);
        // Only slots at 00:00, 06:00, 12:00 and 18:00 get a label.
        if (t.time().hour() % 6 == 0 && t.time().minute() == 0)
            m_hourlyTimeLabels.append(QVariantMap {{QStringLiteral("slot"), slot},
                                                   {QStringLiteral("text"), t.toString(QStringLiteral("HH:mm"))}});
    }
}

void DashboardViewModel::rebuildWeekChart()
{
    double largest = 0;
    for (const WeekPoint &point : m_weekPoints)
        largest = std::max(largest, mebibytes(point.combined));
    m_weekScale = ChartScale::forMaximum(largest);

    m_weekBars.clear();
    const QLocale locale;
    for (const WeekPoint &point : m_weekPoints) {
        const QString value = ByteFormatter::string(point.combined);
        m_weekBars.append(QVariantMap {
            {QStringLiteral("label"), locale.toString(point.date, QStringLiteral("ddd d"))},
            {QStringLiteral("valueText"), value},
            {QStringLiteral("fraction"), m_weekScale.fraction(mebibytes(point.combined))},
            {QStringLiteral("tooltip"), DateDisplay::longDate(point.date) + QStringLiteral(": ") + value},
        });
    }
}

void DashboardViewModel::rebuildTopApps()
{
    // Old icons are removed first, so apps that left the list do not keep entries in the cache.
    m_icons->removeWithPrefix(kTodayPrefix);
    m_topAppRows.clear();
    for (const AppUsageTotal &app : m_topAppsToday) {
        const QString key = kTodayPrefix + app.appName;
        // m_apps is non-null here, because m_topAppsToday is only filled when an app source
        // exists.
        const QString iconSource = m_icons->put(key, m_apps->icon(app.bundleID));
        m_topAppRows.append(appRow(key, app.appName, app.download, app.upload, iconSource));
    }
}

void DashboardViewModel::updateLiveApps()
{
    m_icons->removeWithPrefix(kLivePrefix);
    m_liveAppRows.clear();
    if (m_apps) {
        const auto live = m_apps->liveApps();
        // Only the first kAppListLimit live apps get rows and icons.
        for (const LiveAppUsage &app : live.mid(0, kAppListLimit)) {
            const QString key = kLivePrefix + app.id;
            m_liveAppRows.append(appRow(key, app.displayName, app.downloadBytes, app.uploadBytes,
                                        m_icons->put(key, app.icon)));
        }
    }
    // Emitted even without an app source, since the rows were just cleared.
    Q_EMIT liveAppsChanged();
}

QVariantMap DashboardViewModel::appRow(const QString &key, const QString &name, quint64 download,
                                       quint64 upload, const QString &iconSource) const
{
    // key is the prefixed cache key, so rows from the two lists never share one.
    return {{QStringLiteral("key"), key},
            {QStringLiteral("name"), name},
            {QStringLiteral("downloadText"), ByteFormatter::string(download)},
            {QStringLiteral("uploadText"), ByteFormatter::string(upload)},
            {QStringLiteral("iconSource"), iconSource}};
}

} // namespace brimly
