/*
 * Backs the analytics screen: it loads recent and all-time daily byte totals from UsageTables,
 * keeps the recent days as sorted DailyPoints, and derives chart, tick, threshold and summary
 * values for QML. refresh must run to load data; the section, range and style setters, and the
 * settings threshold signal, only re-emit displayChanged so that QML re-reads the computed
 * properties. Chart geometry is expressed as fractions of a plot maximum in megabytes, and x
 * positions as day slots counted from the first point in the range. The all-time totals and the
 * alert threshold are pushed into the owned UsageCalendarModel.
 */
#include "ui/AnalyticsViewModel.h"

#include "platform/Clock.h"
#include "ui/ChartScale.h"
#include "ui/MonotoneCurve.h"
#include "ui/UsageCalendarModel.h"
#include "usage/AppSettings.h"
#include "usage/ByteFormatter.h"
#include "usage/DateDisplay.h"

#include <QDateTime>
#include <QLocale>
#include <QVariantMap>

#include <algorithm>
#include <cmath>

namespace brimly {

namespace {

// Binary units: one megabyte is 2^20 bytes and one gigabyte is 2^30 bytes.
constexpr double kBytesPerMegabyte = 1048576.0;
constexpr double kBytesPerGigabyte = 1073741824.0;

double megabytes(quint64 bytes)
{
    return double(bytes) / kBytesPerMegabyte;
}

// Maps each enum value to the label QML shows and sends back. The label tables below drive the
// options lists, the current labels and the label setters.
template<typename E>
struct Labels {
    E value;
    const char *label;
};

constexpr Labels<AnalyticsSection> kSections[] = {{AnalyticsSection::trends, "Trends"}, {AnalyticsSection::calendar, "Calendar"}};
// The ranges are the most recent days that have data, not calendar weeks or months.
constexpr Labels<TimeRange> kRanges[] = {{TimeRange::week, "7 Days"}, {TimeRange::month, "30 Days"}};
constexpr Labels<ChartStyle> kStyles[] = {{ChartStyle::bar, "Bar"}, {ChartStyle::line, "Line"}};

// An enum value missing from the table gives an empty label.
template<typename E, std::size_t N>
QString labelOf(const Labels<E> (&table)[N], E value)
{
    for (const auto &entry : table) {
        if (entry.value == value)
            return QString::fromLatin1(entry.label);
    }
    return {};
}

template<typename E, std::size_t N>
QStringList labelsOf(const Labels<E> (&table)[N])
{
    QStringList labels;
    for (const auto &entry : table)
        labels.append(QString::fromLatin1(entry.label));
    return labels;
}

// An unknown label gives nothing, so the label setters ignore it.
template<typename E, std::size_t N>
std::optional<E> valueOf(const Labels<E> (&table)[N], const QString &label)
{
    for (const auto &entry : table) {
        if (label == QLatin1String(entry.label))
            return entry.value;
    }
    return std::nullopt;
}

} // namespace

// The calendar model receives today() as a callback, so it reads the same clock as this view
// model.
AnalyticsViewModel::AnalyticsViewModel(UsageTables &database, AppSettings &settings, const Clock &clock,
                                       Actions actions, QObject *parent)
    : QObject(parent)
    , m_database(database)
    , m_settings(settings)
    , m_clock(clock)
    , m_actions(std::move(actions))
    , m_calendar(new UsageCalendarModel([this] { return today(); }, this))
{
    m_calendar->setThresholdBytes(threshold());
    // A threshold change in settings updates the calendar and the chart's threshold line without a
    // reload.
    connect(&m_settings, &AppSettings::dailyThresholdsGBChanged, this, [this] {
        m_calendar->setThresholdBytes(threshold());
        Q_EMIT displayChanged();
    });
}

// Rows whose date key fails to parse are dropped, not kept with an invalid date.
QList<DailyPoint> AnalyticsViewModel::pointsFrom(const QList<DailyTotal> &rows)
{
    QList<DailyPoint> points;
    for (const DailyTotal &row : rows) {
        if (const auto date = DateDisplay::parseDayKey(row.date))
            points.append({row.date, *date, row.download, row.upload});
    }
    return points;
}

// The range is the last 7 or 30 points, not days. For example, 12 points with the week range gives
// points 5 through 11; 3 points with the month range gives all 3.
QList<DailyPoint> AnalyticsViewModel::rangePoints(const QList<DailyPoint> &points, TimeRange range)
{
    const int count = range == TimeRange::week ? 7 : 30;
    return points.mid(std::max<qsizetype>(0, points.size() - count));
}

std::optional<DailyPoint> AnalyticsViewModel::pointOn(const QList<DailyPoint> &points, const QDate &day)
{
    for (const DailyPoint &point : points) {
        if (point.date == day)
            return point;
    }
    return std::nullopt;
}

// The change is relative to yesterday. For example, 150 MB today against 100 MB yesterday gives
// 0.5. It is absent if either day has no data or yesterday's total is zero.
std::optional<double> AnalyticsViewModel::change(const std::optional<DailyPoint> &today,
                                                 const std::optional<DailyPoint> &yesterday)
{
    if (!today || !yesterday || yesterday->total() == 0)
        return std::nullopt;
    return (double(today->total()) - double(yesterday->total())) / double(yesterday->total());
}

double AnalyticsViewModel::averageMegabytes(const QList<DailyPoint> &range)
{
    if (range.isEmpty())
        return 0;
    double sum = 0;
    for (const DailyPoint &point : range)
        sum += megabytes(point.total());
    return sum / double(range.size());
}

// On a tie, the earliest day wins, because only a strictly larger total replaces the peak.
std::optional<DailyPoint> AnalyticsViewModel::peakDay(const QList<DailyPoint> &range)
{
    std::optional<DailyPoint> peak;
    for (const DailyPoint &point : range) {
        if (!peak || point.total() > peak->total())
            peak = point;
    }
    return peak;
}

double AnalyticsViewModel::chartMaximum(const QList<DailyPoint> &range)
{
    double largest = 0;
    for (const DailyPoint &point : range)
        largest = std::max(largest, megabytes(point.total()));
    return largest;
}

// The smallest configured daily threshold is the one alerted against. For example, {2, 0.5} GB
// gives 536870912 bytes. Negative values clamp to 0.
std::optional<quint64> AnalyticsViewModel::alertThreshold(const QList<double> &thresholdsGB)
{
    if (thresholdsGB.isEmpty())
        return std::nullopt;
    const double smallest = *std::min_element(thresholdsGB.cbegin(), thresholdsGB.cend());
    return quint64(std::max(0.0, smallest * kBytesPerGigabyte));
}

// The line is shown only when it fits within 2.5 times the tallest day. For example, at a 400 MB
// peak a 1 GB (1024 MB) threshold is hidden, while at a 500 MB peak it is shown.
bool AnalyticsViewModel::thresholdShown(std::optional<quint64> threshold, double chartMaximumMB)
{
    return threshold && chartMaximumMB > 0 && megabytes(*threshold) <= 2.5 * chartMaximumMB;
}

// This adds 15% headroom above the tallest day, with a 1 MB floor, so an empty chart still gets a
// maximum of 1.15.
double AnalyticsViewModel::axisMaximum(double chartMaximumMB)
{
    return std::max(chartMaximumMB, 1.0) * 1.15;
}

// For example, with a 500 MB peak and a 1 GB threshold, top is 575, but the plot grows to 1024 *
// 1.05 = 1075.2 so the line has room above it.
double AnalyticsViewModel::plotMaximum(double chartMaximumMB, std::optional<quint64> threshold)
{
    const double top = axisMaximum(chartMaximumMB);
    if (!thresholdShown(threshold, chartMaximumMB))
        return top;
    return std::max(top, megabytes(*threshold) * 1.05);
}

// day is an offset in days from the range's first date, so gaps between data days are respected.
// It returns -1 for an empty range, and ties keep the earlier index.
int AnalyticsViewModel::nearestIndex(const QList<DailyPoint> &range, double day)
{
    int best = -1;
    double bestDistance = 0;
    for (int i = 0; i < range.size(); ++i) {
        const double distance = std::abs(double(range.first().date.daysTo(range[i].date)) - day);
        if (best < 0 || distance < bestDistance) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

QObject *AnalyticsViewModel::calendarObject() const
{
    return m_calendar;
}

void AnalyticsViewModel::setSection(AnalyticsSection section)
{
    m_section = section;
    Q_EMIT displayChanged();
}

// Changing the range clears the selection, because a selected index would point at a different day
// in the new range.
void AnalyticsViewModel::setTimeRange(TimeRange range)
{
    m_timeRange = range;
    clearSelection();
    Q_EMIT displayChanged();
}

void AnalyticsViewModel::setChartStyle(ChartStyle style)
{
    m_chartStyle = style;
    Q_EMIT displayChanged();
}

QString AnalyticsViewModel::sectionLabel() const { return labelOf(kSections, m_section); }
QString AnalyticsViewModel::timeRangeLabel() const { return labelOf(kRanges, m_timeRange); }
QString AnalyticsViewModel::chartStyleLabel() const { return labelOf(kStyles, m_chartStyle); }

void AnalyticsViewModel::setSectionLabel(const QString &label)
{
    if (const auto value = valueOf(kSections, label))
        setSection(*value);
}

void AnalyticsViewModel::setTimeRangeLabel(const QString &label)
{
    if (const auto value = valueOf(kRanges, label))
        setTimeRange(*value);
}

void AnalyticsViewModel::setChartStyleLabel(const QString &label)
{
    if (const auto value = valueOf(kStyles, label))
        setChartStyle(*value);
}

QString AnalyticsViewModel::todayText() const
{
    const auto point = pointOn(m_points, today());
    return ByteFormatter::string(point ? point->total() : 0);
}

QString AnalyticsViewModel::yesterdayText() const
{
    const auto point = pointOn(m_points, today().addDays(-1));
    return ByteFormatter::string(point ? point->total() : 0);
}

QString AnalyticsViewModel::changeText() const
{
    const auto value = change(pointOn(m_points, today()), pointOn(m_points, today().addDays(-1)));
    if (!value)
        return {};
    // The sign is dropped from the text. For example, -0.25 becomes "25% vs yesterday", and
    // changeUp carries the direction.
    return QStringLiteral("%1% vs yesterday").arg(QString::asprintf("%.0f", std::abs(*value) * 100));
}

bool AnalyticsViewModel::changeUp() const
{
    const auto value = change(pointOn(m_points, today()), pointOn(m_points, today().addDays(-1)));
    // With no comparable change, the direction reads as up.
    return !value || *value >= 0;
}

QStringList AnalyticsViewModel::sectionOptions() const { return labelsOf(kSections); }
QStringList AnalyticsViewModel::timeRangeOptions() const { return labelsOf(kRanges); }
QStringList AnalyticsViewModel::chartStyleOptions() const { return labelsOf(kStyles); }

QString AnalyticsViewModel::chartCaption() const
{
    return QStringLiteral("Last %1 days with data").arg(m_timeRange == TimeRange::week ? 7 : 30);
}

QString AnalyticsViewModel::chartSummary() const
{
    const auto peak = peakDay(rangePoints());
    if (!peak)
        return chartCaption() + QStringLiteral(", no data");
    return QStringLiteral("%1, %2 days, highest %3, %4")
        .arg(chartCaption())
        .arg(rangePoints().size())
        .arg(QLocale().toString(peak->date, QStringLiteral("dddd d MMMM")), ByteFormatter::string(peak->total()));
}

QString AnalyticsViewModel::thresholdText() const
{
    const auto value = threshold();
    return value ? QStringLiteral("Alert threshold: ") + ByteFormatter::string(*value) : QString();
}

// Slots span calendar days from the first to the last point, so 7 points spread over 10 days give
// 10 slots.
int AnalyticsViewModel::slotCount() const
{
    const QList<DailyPoint> range = rangePoints();
    return range.isEmpty() ? 0 : int(range.first().date.daysTo(range.last().date)) + 1;
}

QVariantList AnalyticsViewModel::chartPoints() const
{
    const QList<DailyPoint> range = rangePoints();
    const double top = plotMaximum(chartMaximum(range), threshold());
    const QDate now = today();
    const QLocale locale;
    // Few enough day labels that they never run into each other.
    const int labelStep = std::max<int>(1, int(std::ceil(double(range.size()) / 7.0)));
    QList<QPointF> curvePoints;
    for (const DailyPoint &point : range)
        curvePoints.append(QPointF(double(range.first().date.daysTo(point.date)), megabytes(point.total()) / top));
    const QList<CurveSegment> curve = MonotoneCurve::segments(curvePoints);
    QVariantList list;
    for (int i = 0; i < range.size(); ++i) {
        const DailyPoint &point = range[i];
        const bool labelled = (range.size() - 1 - i) % labelStep == 0;
        QVariantMap entry {
            {QStringLiteral("slot"), int(range.first().date.daysTo(point.date))},
            {QStringLiteral("fraction"), curvePoints[i].y()},
            {QStringLiteral("today"), point.date == now},
            {QStringLiteral("label"), labelled ? locale.toString(point.date, QStringLiteral("d MMM")) : QString()},
        };
        // The line's segment that ends here, in slots and fractions like the point itself.
        if (i > 0) {
            const CurveSegment &segment = curve[i - 1];
            entry.insert(QStringLiteral("c1Slot"), segment.control1.x());
            entry.insert(QStringLiteral("c1Fraction"), segment.control1.y());
            entry.insert(QStringLiteral("c2Slot"), segment.control2.x());
            entry.insert(QStringLiteral("c2Fraction"), segment.control2.y());
        }
        list.append(entry);
    }
    return list;
}

QVariantList AnalyticsViewModel::ticks() const
{
    const double top = plotMaximum(chartMaximum(rangePoints()), threshold());
    QVariantList list;
    // Dividing by 1.15 removes the axis headroom, so the scale's ticks fit the data. Any tick
    // above the plot maximum is skipped.
    for (const ChartScale::Tick &tick : ChartScale::forMaximum(top / 1.15, 4).ticks) {
        if (tick.value > top)
            continue;
        list.append(QVariantMap {{QStringLiteral("fraction"), tick.value / top}, {QStringLiteral("label"), tick.label}});
    }
    return list;
}

bool AnalyticsViewModel::thresholdVisible() const
{
    return thresholdShown(threshold(), chartMaximum(rangePoints()));
}

double AnalyticsViewModel::thresholdFraction() const
{
    const auto value = threshold();
    // The fraction is capped at 1, and it is 0 when no threshold is configured.
    return value ? std::min(1.0, megabytes(*value) / plotMaximum(chartMaximum(rangePoints()), value)) : 0;
}

void AnalyticsViewModel::setSelectedIndex(int index)
{
    m_selectedIndex = index;
    Q_EMIT selectionChanged();
}

QString AnalyticsViewModel::selectedText() const
{
    const QList<DailyPoint> range = rangePoints();
    // An index from an older range or from clearSelection (-1) gives empty text.
    if (m_selectedIndex < 0 || m_selectedIndex >= range.size())
        return {};
    const DailyPoint &point = range[m_selectedIndex];
    return DateDisplay::shortDate(point.date) + QStringLiteral(": ") + ByteFormatter::string(point.total());
}

QString AnalyticsViewModel::averageText() const
{
    // The average is converted back from megabytes to bytes, truncating any fraction of a byte.
    return ByteFormatter::string(quint64(averageMegabytes(rangePoints()) * kBytesPerMegabyte));
}

QString AnalyticsViewModel::peakText() const
{
    const auto peak = peakDay(rangePoints());
    if (!peak)
        return {};
    return DateDisplay::shortDate(peak->date) + QStringLiteral(" \u00B7 ") + ByteFormatter::string(peak->total());
}

QString AnalyticsViewModel::daysTrackedText() const
{
    return QString::number(rangePoints().size());
}

// The recent points feed the chart and the summaries. The all-time map feeds the calendar as
// download plus upload per day key.
void AnalyticsViewModel::refresh()
{
    m_points = pointsFrom(m_database.recentDailyTotals(kRecentDays));
    m_allTime.clear();
    const QList<DailyTotal> all = m_database.allDailyTotals();
    m_allTime.reserve(all.size());
    for (const DailyTotal &row : all)
        m_allTime.insert(row.date, row.download + row.upload);
    m_calendar->setDailyTotals(m_allTime);
    m_calendar->setThresholdBytes(threshold());
    // A reload invalidates the selected index, and m_animateIn is set so the chart animates in
    // again.
    m_selectedIndex = -1;
    m_animateIn = true;
    Q_EMIT displayChanged();
    Q_EMIT selectionChanged();
}

void AnalyticsViewModel::selectAt(double fraction)
{
    const int days = slotCount();
    if (days == 0)
        return;
    // The subtraction of 0.5 centres each slot. For example, with 7 slots a tap at 0.5 gives 3.0,
    // which selects the point on day 3.
    setSelectedIndex(nearestIndex(rangePoints(), std::clamp(fraction, 0.0, 1.0) * days - 0.5));
}

void AnalyticsViewModel::clearSelection()
{
    setSelectedIndex(-1);
}

void AnalyticsViewModel::openHistory()
{
    if (m_actions.openHistory)
        m_actions.openHistory();
}

void AnalyticsViewModel::openSettings()
{
    if (m_actions.openSettings)
        m_actions.openSettings();
}

QDate AnalyticsViewModel::today() const
{
    // The clock's seconds are converted to a QDateTime in local time, so "today" follows the local
    // calendar day.
    return QDateTime::fromSecsSinceEpoch(m_clock.now()).date();
}

std::optional<quint64> AnalyticsViewModel::threshold() const
{
    return alertThreshold(m_settings.dailyThresholdsGB());
}

} // namespace brimly
