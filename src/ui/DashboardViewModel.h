/*
 * Declares the dashboard view model and the two point types it caches: HourlyPoint for one stored
 * hour and WeekPoint for one stored day. The model's Qt properties read lists and chart scales
 * that refresh() rebuilds. They are notified through historyChanged, liveAppsChanged,
 * coachmarkVisibleChanged and activeInterfacesChanged. Static helpers turn raw database rows into
 * points and texts without an instance. The summary and router child models are created with this
 * object as parent; the plan card is only borrowed.
 */
#pragma once

#include "apps/AppUsageTables.h"
#include "ui/ChartScale.h"
#include "usage/UsageTables.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QVariantList>

#include <functional>
#include <memory>

namespace brimly {

class AppIconCache;
class AppSettings;
class AppUsageSource;
class Clock;
class DataPlanCardModel;
class RouterMonitor;
class RouterSectionModel;
class UsageStore;
class UsageSummaryModel;

// One bar of the hourly chart, made from a stored hour that parsed.
struct HourlyPoint {
    // Taken from the model's running counter, so ids stay distinct across refreshes.
    int id = 0;
    // Start of the hour, parsed from the stored yyyy-MM-dd HH:mm text.
    QDateTime hour;
    quint64 download = 0;
    quint64 upload = 0;
};

struct WeekPoint {
    // The stored key text, kept beside its parsed date.
    QString id; // day key
    QDate date;
    // Download plus upload for the day.
    quint64 combined = 0;
};

// Everything the dashboard shows: live cards and interfaces follow the usage store, the charts
// and today's app list are rebuilt by refresh() (on appearance and every 15 s), one database
// query each.
class DashboardViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject *summary READ summaryObject CONSTANT)

    Q_PROPERTY(bool coachmarkVisible READ coachmarkVisible NOTIFY coachmarkVisibleChanged)
    Q_PROPERTY(bool coachmarkTappable READ coachmarkTappable CONSTANT)
    Q_PROPERTY(QString coachmarkText READ coachmarkText CONSTANT)

    Q_PROPERTY(bool weekVisible READ weekVisible NOTIFY historyChanged)
    Q_PROPERTY(QString weekTotalText READ weekTotalText NOTIFY historyChanged)
    Q_PROPERTY(QVariantList weekBars READ weekBars NOTIFY historyChanged)
    Q_PROPERTY(QVariantList weekTicks READ weekTicks NOTIFY historyChanged)
    // The charts in words, for screen readers.
    Q_PROPERTY(QString weekSummary READ weekSummary NOTIFY historyChanged)
    Q_PROPERTY(QString hourlySummary READ hourlySummary NOTIFY historyChanged)

    Q_PROPERTY(bool hasHourlyPoints READ hasHourlyPoints NOTIFY historyChanged)
    Q_PROPERTY(QString hourlyEmptyText READ hourlyEmptyText CONSTANT)
    Q_PROPERTY(int hourlySlotCount READ hourlySlotCount NOTIFY historyChanged)
    Q_PROPERTY(QVariantList hourlyBars READ hourlyBars NOTIFY historyChanged)
    Q_PROPERTY(QVariantList hourlyTicks READ hourlyTicks NOTIFY historyChanged)
    Q_PROPERTY(QVariantList hourlyTimeLabels READ hourlyTimeLabels NOTIFY historyChanged)

    Q_PROPERTY(QVariantList liveAppRows READ liveAppRows NOTIFY liveAppsChanged)
    Q_PROPERTY(QString liveAppsEmptyText READ liveAppsEmptyText CONSTANT)
    Q_PROPERTY(QVariantList topAppRows READ topAppRows NOTIFY historyChanged)
    Q_PROPERTY(QString topAppsEmptyText READ topAppsEmptyText CONSTANT)

    Q_PROPERTY(QString activeInterfacesText READ activeInterfacesText NOTIFY activeInterfacesChanged)

    Q_PROPERTY(QObject *router READ routerObject CONSTANT)
    Q_PROPERTY(QObject *plan READ planObject CONSTANT)

public:
    // 15000 ms is the 15 s period named in the class comment; refresh() itself does not read it.
    static constexpr int kRefreshIntervalMs = 15000;
    // Hours asked of hourlyTotals, and the span the hourly axis reaches back from now.
    static constexpr int kHourlyHours = 24;
    // Days asked of recentDailyTotals.
    static constexpr int kWeekDays = 7;
    // Caps the rows of both app lists.
    static constexpr int kAppListLimit = 5;

    // An empty function marks its action as unavailable; callers test it before invoking.
    struct Actions {
        std::function<void()> openSettings;
        std::function<void()> openDevices; // absent without device sync
    };

    // apps may be null (no per-application store): both app lists stay empty. routerMonitor
    // is null without router comparison: the router section is hidden.
    DashboardViewModel(UsageStore &usage, AppSettings &settings, UsageTables &database,
                       AppUsageSource *apps, const Clock &clock, DataPlanCardModel &plan,
                       std::shared_ptr<AppIconCache> icons, Actions actions,
                       QObject *parent = nullptr, RouterMonitor *routerMonitor = nullptr);
    ~DashboardViewModel() override;

    // Screen state as the refresh leaves it.
    const QList<HourlyPoint> &hourlyPoints() const { return m_hourlyPoints; }
    const QList<WeekPoint> &weekPoints() const { return m_weekPoints; }
    const QList<AppUsageTotal> &topAppsToday() const { return m_topAppsToday; }

    // Rows that do not parse are dropped.
    static QList<HourlyPoint> hourlyPointsFrom(const QList<HourlyTotal> &rows, int firstId = 1);
    static QList<WeekPoint> weekPointsFrom(const QList<DailyTotal> &rows);
    static quint64 weekTotal(const QList<WeekPoint> &points);
    static double mebibytes(quint64 bytes);
    // "Active interfaces: en0, wlan0", or empty when there is none.
    static QString activeInterfacesText(const QStringList &names);

    UsageSummaryModel &summary() const { return *m_summary; }
    QObject *summaryObject() const;

    bool coachmarkVisible() const;
    // True exactly when an openDevices callback was given.
    bool coachmarkTappable() const { return bool(m_actions.openDevices); }
    QString coachmarkText() const;

    bool weekVisible() const { return !m_weekPoints.isEmpty(); }
    QString weekTotalText() const;
    // Returns the cached list; the rebuild happens in refresh(), not here.
    QVariantList weekBars() const { return m_weekBars; }
    // Ticks are converted from the scale on every read.
    QVariantList weekTicks() const { return m_weekScale.ticksAsVariantList(); }
    // "Last 7 days, 30.5 GB in total, highest Sunday 3 March, 12.2 GB".
    QString weekSummary() const;
    // "Last 24 hours, highest at 14:00, 1.20 GB down and 300.0 MB up".
    QString hourlySummary() const;
    const ChartScale &weekScale() const { return m_weekScale; }

    bool hasHourlyPoints() const { return !m_hourlyPoints.isEmpty(); }
    QString hourlyEmptyText() const;
    int hourlySlotCount() const { return m_hourlySlotCount; }
    QVariantList hourlyBars() const { return m_hourlyBars; }
    QVariantList hourlyTicks() const { return m_hourlyScale.ticksAsVariantList(); }
    QVariantList hourlyTimeLabels() const { return m_hourlyTimeLabels; }
    const ChartScale &hourlyScale() const { return m_hourlyScale; }

    QVariantList liveAppRows() const { return m_liveAppRows; }
    QString liveAppsEmptyText() const;
    QVariantList topAppRows() const { return m_topAppRows; }
    QString topAppsEmptyText() const;

    QString activeInterfacesText() const;

    RouterSectionModel &router() const { return *m_router; }
    QObject *routerObject() const;
    DataPlanCardModel &plan() const { return *m_plan; }
    QObject *planObject() const;

public Q_SLOTS:
    void refresh();
    // The coachmark's close button.
    void dismissCoachmark();
    // Tapping the coachmark; does nothing without device sync.
    void tapCoachmark();
    void openSettings();

Q_SIGNALS:
    void coachmarkVisibleChanged();
    void historyChanged();
    void liveAppsChanged();
    void activeInterfacesChanged();

private:
    void rebuildHourlyChart();
    void rebuildWeekChart();
    void rebuildTopApps();
    void updateLiveApps();
    QVariantMap appRow(const QString &key, const QString &name, quint64 download, quint64 upload,
                       const QString &iconSource) const;

    UsageStore &m_usage;
    AppSettings &m_settings;
    UsageTables &m_database;
    // May be null; every use is guarded or reached only with a non-empty top list.
    AppUsageSource *m_apps;
    const Clock &m_clock;
    // Shared with other holders; this model removes only keys under its own two prefixes.
    std::shared_ptr<AppIconCache> m_icons;
    Actions m_actions;
    // Created with this object as parent, so they are deleted with it.
    UsageSummaryModel *m_summary;
    RouterSectionModel *m_router;
    // Not owned; refresh() also refreshes it.
    DataPlanCardModel *m_plan; // shared with the tray

    // Next id for an hourly point; it only grows.
    int m_nextPointId = 1;
    QList<HourlyPoint> m_hourlyPoints;
    QList<WeekPoint> m_weekPoints;
    QList<AppUsageTotal> m_topAppsToday;

    ChartScale m_weekScale;
    QVariantList m_weekBars;
    ChartScale m_hourlyScale;
    // Set by rebuildHourlyChart; it is 25 when no stored hour falls outside the normal window.
    int m_hourlySlotCount = 0;
    QVariantList m_hourlyBars;
    QVariantList m_hourlyTimeLabels;
    QVariantList m_liveAppRows;
    QVariantList m_topAppRows;
};

} // namespace brimly
