#pragma once

#include "usage/UsageTables.h"

#include <QDate>
#include <QHash>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>

namespace brimly {

class AppSettings;
class Clock;
class UsageCalendarModel;

struct DailyPoint {
    QString id; // day key
    QDate date;
    quint64 download = 0;
    quint64 upload = 0;
    quint64 total() const { return download + upload; }
    bool operator==(const DailyPoint &) const = default;
};

enum class AnalyticsSection { trends, calendar };
enum class TimeRange { week, month };
enum class ChartStyle { bar, line };

// The analytics screen: today against yesterday, a chart of the last week or month of days with
// data, three summary figures and the month calendar. refresh() reads the database (on
// appearance and every 60 s); switching section, range or style only redraws.
class AnalyticsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString section READ sectionLabel WRITE setSectionLabel NOTIFY displayChanged)
    Q_PROPERTY(QString timeRange READ timeRangeLabel WRITE setTimeRangeLabel NOTIFY displayChanged)
    Q_PROPERTY(QString chartStyle READ chartStyleLabel WRITE setChartStyleLabel NOTIFY displayChanged)
    Q_PROPERTY(bool hasHistoryAction READ hasHistoryAction CONSTANT)
    Q_PROPERTY(bool hasSettingsAction READ hasSettingsAction CONSTANT)
    Q_PROPERTY(bool hasPoints READ hasPoints NOTIFY displayChanged)
    Q_PROPERTY(bool animateIn READ animateIn NOTIFY displayChanged)
    Q_PROPERTY(QString todayText READ todayText NOTIFY displayChanged)
    Q_PROPERTY(QString yesterdayText READ yesterdayText NOTIFY displayChanged)
    Q_PROPERTY(QString changeText READ changeText NOTIFY displayChanged)
    Q_PROPERTY(bool changeUp READ changeUp NOTIFY displayChanged)
    Q_PROPERTY(QStringList sectionOptions READ sectionOptions CONSTANT)
    Q_PROPERTY(QStringList timeRangeOptions READ timeRangeOptions CONSTANT)
    Q_PROPERTY(QStringList chartStyleOptions READ chartStyleOptions CONSTANT)
    Q_PROPERTY(QString chartCaption READ chartCaption NOTIFY displayChanged)
    // The chart in words, for screen readers: "Last 7 days with data, 7 days, highest Sunday
    // 3 March, 12.2 GB".
    Q_PROPERTY(QString chartSummary READ chartSummary NOTIFY displayChanged)
    Q_PROPERTY(QString thresholdText READ thresholdText NOTIFY displayChanged)
    Q_PROPERTY(int slotCount READ slotCount NOTIFY displayChanged)
    Q_PROPERTY(QVariantList chartPoints READ chartPoints NOTIFY displayChanged)
    Q_PROPERTY(QVariantList ticks READ ticks NOTIFY displayChanged)
    Q_PROPERTY(bool thresholdVisible READ thresholdVisible NOTIFY displayChanged)
    Q_PROPERTY(double thresholdFraction READ thresholdFraction NOTIFY displayChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex WRITE setSelectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectionChanged)
    Q_PROPERTY(QString averageText READ averageText NOTIFY displayChanged)
    Q_PROPERTY(QString peakText READ peakText NOTIFY displayChanged)
    Q_PROPERTY(QString daysTrackedText READ daysTrackedText NOTIFY displayChanged)
    Q_PROPERTY(QObject *calendar READ calendarObject CONSTANT)

public:
    static constexpr int kRefreshIntervalMs = 60000;
    static constexpr int kRecentDays = 30;

    struct Actions {
        std::function<void()> openHistory;
        std::function<void()> openSettings;
    };

    AnalyticsViewModel(UsageTables &database, AppSettings &settings, const Clock &clock, Actions actions,
                       QObject *parent = nullptr);

    // Rows whose key does not parse are skipped.
    static QList<DailyPoint> pointsFrom(const QList<DailyTotal> &rows);
    static QList<DailyPoint> rangePoints(const QList<DailyPoint> &points, TimeRange range);
    static std::optional<DailyPoint> pointOn(const QList<DailyPoint> &points, const QDate &day);
    static std::optional<double> change(const std::optional<DailyPoint> &today, const std::optional<DailyPoint> &yesterday);
    static double averageMegabytes(const QList<DailyPoint> &range);
    static std::optional<DailyPoint> peakDay(const QList<DailyPoint> &range);
    static double chartMaximum(const QList<DailyPoint> &range);
    static std::optional<quint64> alertThreshold(const QList<double> &thresholdsGB);
    static bool thresholdShown(std::optional<quint64> threshold, double chartMaximumMB);
    // Top of the value axis in megabytes: max(chart maximum, 1) x 1.15.
    static double axisMaximum(double chartMaximumMB);
    // The axis drawn: axisMaximum, raised to show a threshold rule that lies above it.
    static double plotMaximum(double chartMaximumMB, std::optional<quint64> threshold);
    // The point whose date is nearest to `day` (days after the first point's date, fractional);
    // ties go to the earlier point. -1 for no points.
    static int nearestIndex(const QList<DailyPoint> &range, double day);

    const QList<DailyPoint> &dailyPoints() const { return m_points; }
    const QHash<QString, quint64> &allTimeTotals() const { return m_allTime; }
    QList<DailyPoint> rangePoints() const { return rangePoints(m_points, m_timeRange); }
    UsageCalendarModel &calendar() const { return *m_calendar; }
    QObject *calendarObject() const;

    AnalyticsSection section() const { return m_section; }
    TimeRange timeRange() const { return m_timeRange; }
    ChartStyle chartStyle() const { return m_chartStyle; }
    void setSection(AnalyticsSection section);
    void setTimeRange(TimeRange range);
    void setChartStyle(ChartStyle style);
    QString sectionLabel() const;
    QString timeRangeLabel() const;
    QString chartStyleLabel() const;
    void setSectionLabel(const QString &label);
    void setTimeRangeLabel(const QString &label);
    void setChartStyleLabel(const QString &label);

    bool hasHistoryAction() const { return bool(m_actions.openHistory); }
    bool hasSettingsAction() const { return bool(m_actions.openSettings); }
    bool hasPoints() const { return !m_points.isEmpty(); }
    bool animateIn() const { return m_animateIn; }
    QString todayText() const;
    QString yesterdayText() const;
    // "25% vs yesterday", or empty when there is no change to show.
    QString changeText() const;
    bool changeUp() const;
    QStringList sectionOptions() const;
    QStringList timeRangeOptions() const;
    QStringList chartStyleOptions() const;
    // "Last 7 days with data": the range holds the most recent days that have data.
    QString chartCaption() const;
    QString chartSummary() const;
    // "Alert threshold: 10.0 GB", or empty without a threshold.
    QString thresholdText() const;
    int slotCount() const;
    QVariantList chartPoints() const;
    QVariantList ticks() const;
    bool thresholdVisible() const;
    double thresholdFraction() const;
    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);
    QString selectedText() const;
    QString averageText() const;
    // Empty when there is no peak day (the card is left out).
    QString peakText() const;
    QString daysTrackedText() const;

public Q_SLOTS:
    void refresh();
    // Selects the point nearest to the pointer at `fraction` of the plot's width.
    void selectAt(double fraction);
    void clearSelection();
    void openHistory();
    void openSettings();

Q_SIGNALS:
    void displayChanged();
    void selectionChanged();

private:
    QDate today() const;
    std::optional<quint64> threshold() const;

    UsageTables &m_database;
    AppSettings &m_settings;
    const Clock &m_clock;
    Actions m_actions;
    UsageCalendarModel *m_calendar;
    QList<DailyPoint> m_points;
    QHash<QString, quint64> m_allTime;
    AnalyticsSection m_section = AnalyticsSection::trends;
    TimeRange m_timeRange = TimeRange::week;
    ChartStyle m_chartStyle = ChartStyle::bar;
    int m_selectedIndex = -1;
    bool m_animateIn = false;
};

} // namespace brimly
