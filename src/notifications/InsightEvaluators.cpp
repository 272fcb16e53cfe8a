/*
 * Holds the insight rules. Each reads an InsightContext and returns at most one notification, and
 * rules() pairs each with its notification group. Most rules read history(), which is recentDaily
 * without its last entry. Message variants rotate by hour or by day of month. Dedup keys embed the
 * day, hour, month or week, so evaluating again within the same period produces the same key.
 */
#include "notifications/InsightEvaluators.h"

#include "usage/ByteFormatter.h"

#include <QDate>
#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace brimly::InsightEvaluators {

namespace {

const QString kTitle = QStringLiteral("Brimly");

InsightNotification make(NotificationCategory category, NotificationPriority priority, QString body,
                         NotificationRoute route, QString dedupKey)
{
    return {category, priority, kTitle, std::move(body), route, std::move(dedupKey)};
}

QString bytes(std::uint64_t value)
{
    return ByteFormatter::string(value);
}

// Day keys as "yyyy-MM-dd"; anything else is an invalid date. Parsed by hand: the rules
// read every history day on each evaluation.
QDate parseDay(const QString &text)
{
    // Only the exact 10-character shape with dashes at positions 4 and 7 is accepted.
    if (text.size() != 10 || text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-'))
        return {};
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (int i = starts[p]; i < starts[p] + lengths[p]; ++i) {
            const QChar c = text[i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return {};
            parts[p] = parts[p] * 10 + (c.unicode() - '0');
        }
    }
    // Parts that form no real date, such as month 13, give an invalid QDate.
    return QDate(parts[0], parts[1], parts[2]);
}

int localDayOfMonth(std::int64_t now)
{
    return QDateTime::fromSecsSinceEpoch(now).date().day();
}

// 1 = Sunday ... 7 = Saturday, as the rules count weekdays.
int sundayFirstWeekday(const QDate &date)
{
    // Qt counts Monday as 1 through Sunday as 7. The modulo maps Sunday to 1 and Monday to 2.
    return date.dayOfWeek() % 7 + 1;
}

QString weekdayName(int sundayFirst)
{
    static const char *const names[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
    // The argument must lie in 1..7; the table has no bounds check.
    return QString::fromLatin1(names[sundayFirst - 1]);
}

} // namespace

QList<DailyUsagePoint> history(const InsightContext &context)
{
    QList<DailyUsagePoint> days = context.recentDaily;
    // Drops the newest entry, so the rules compare against the days before it.
    if (!days.isEmpty())
        days.removeLast();
    return days;
}

std::optional<InsightNotification> dailySummary(const InsightContext &context)
{
    // Skipped if the application was brought to the foreground less than 14,400 seconds (four
    // hours) ago.
    if (context.timeSinceLastForegroundOpen && *context.timeSinceLastForegroundOpen < 14'400)
        return std::nullopt;
    const QList<DailyUsagePoint> days = history(context);
    if (days.size() < 3)
        return std::nullopt;
    // The usual day is the integer mean of the last 14 history days, or fewer if the history is
    // shorter.
    const auto recent = days.mid(qMax(0, int(days.size()) - 14));
    std::uint64_t sum = 0;
    for (const DailyUsagePoint &day : recent)
        sum += day.combinedBytes;
    const std::uint64_t usual = sum / std::uint64_t(recent.size());
    if (usual <= kUsualDayMinimum)
        return std::nullopt;

    // Ratio bands: below 0.35 and below 0.65 are quiet messages, 0.65 up to 1.3 says nothing,
    // below 1.8 is heavier, and 1.8 or more is the medium-priority message. For example, 3 GB
    // against a usual 2 GB gives 1.5, which is "heavier".
    const double x = double(context.todayCombinedBytes) / double(usual);
    const QString today = bytes(context.todayCombinedBytes);
    const QString key = QStringLiteral("dailySummary-") + context.dayKey;
    auto summary = [&](NotificationPriority priority, QString body) {
        return make(NotificationCategory::dailySummary, priority, std::move(body), NotificationRoute::analytics, key);
    };
    if (x < 0.35)
        return summary(NotificationPriority::low,
                       QStringLiteral("Awwn 🥹 You barely used any data today, just ") + today + QStringLiteral("."));
    if (x < 0.65)
        return summary(NotificationPriority::low,
                       QStringLiteral("Pretty quiet day 👀 You've used ") + today + QStringLiteral(" today."));
    if (x < 1.3)
        return std::nullopt;
    if (x < 1.8)
        return summary(NotificationPriority::low, QStringLiteral("Heavier than usual: ") + today
                                                      + QStringLiteral(" today, above your normal ") + bytes(usual)
                                                      + QStringLiteral("."));
    return summary(NotificationPriority::medium,
                   QStringLiteral("Okay… today was expensive 😂 You've already used ") + today + QStringLiteral("."));
}

std::optional<InsightNotification> usageSpike(const InsightContext &context)
{
    // The negated comparison also rejects a NaN minute count. A day younger than the window has no
    // meaningful average yet.
    if (!(context.minutesElapsedToday > context.recentWindowMinutes) || context.recentWindowBytes == 0)
        return std::nullopt;
    // Expected window bytes at today's average rate. For example, 600 MB over 600 minutes makes 15
    // MB expected in 15 minutes, so a relative spike needs at least 45 MB and at least
    // kRelativeSpikeMinimum.
    const double expected = context.recentWindowMinutes * double(context.todayCombinedBytes)
        / std::max(context.minutesElapsedToday, 1.0);
    const std::uint64_t window = context.recentWindowBytes;
    const bool spike = window >= kAbsoluteSpike
        || (expected > 0 && 3 * expected <= double(window) && window >= kRelativeSpikeMinimum);
    if (!spike)
        return std::nullopt;
    // Hours since the epoch pick the message variant and end the dedup key, allowing at most one
    // spike key per hour.
    const std::int64_t hour = context.now / 3600;
    const QString r = bytes(window);
    QString body;
    // Adding 3 before the second modulo keeps the index in 0..2 even for a negative hour.
    switch (((hour % 3) + 3) % 3) {
    case 0:
        body = QStringLiteral("Whoa. ") + r + QStringLiteral(" just disappeared.");
        break;
    case 1:
        body = QStringLiteral("Your data usage just jumped. ") + r + QStringLiteral(" in the last few minutes.");
        break;
    default:
        body = QStringLiteral("Something is using a LOT of data 👀 ") + r + QStringLiteral(" just now.");
        break;
    }
    return make(NotificationCategory::usageSpike, NotificationPriority::high, body, NotificationRoute::analytics,
                QStringLiteral("usageSpike-") + context.dayKey + QLatin1Char('-') + QString::number(hour));
}

std::optional<InsightNotification> deviceInsight(const InsightContext &context)
{
    if (context.devices.size() < 2)
        return std::nullopt;
    std::uint64_t total = 0;
    const DeviceUsagePoint *top = nullptr;
    for (const DeviceUsagePoint &device : context.devices) {
        total += device.combinedBytes;
        // Strict ">" keeps the earlier device on a tie, so the local device, listed first, wins
        // ties.
        if (!top || device.combinedBytes > top->combinedBytes)
            top = &device;
    }
    if (total < kDeviceInsightMinimum)
        return std::nullopt;
    const double share = double(top->combinedBytes) / double(total);
    // Fires only when one device carries at least 55 % of the combined total.
    if (share < 0.55)
        return std::nullopt;
    const QString p = QString::number(std::lround(share * 100));
    const QString &n = top->name;
    QString body;
    // The local day of month picks the wording, so the variant stays fixed for a whole day.
    switch (localDayOfMonth(context.now) % 3) {
    case 0:
        body = QStringLiteral("We found the biggest spender 👀 ") + n + QStringLiteral(" used ") + p
            + QStringLiteral("% of today's data.");
        break;
    case 1:
        body = n + QStringLiteral(" used ") + p + QStringLiteral("% of today's data (") + bytes(top->combinedBytes)
            + QStringLiteral(").");
        break;
    default:
        body = QStringLiteral("One device used ") + p + QStringLiteral("% of today's data. It was ") + n
            + QStringLiteral(".");
        break;
    }
    return make(NotificationCategory::deviceInsight, NotificationPriority::medium, body, NotificationRoute::devices,
                QStringLiteral("deviceInsight-") + context.dayKey);
}

std::optional<InsightNotification> appInsight(const InsightContext &context)
{
    if (!context.topAppToday || context.todayCombinedBytes == 0)
        return std::nullopt;
    const TopApp &app = *context.topAppToday;
    // Fires at the absolute size, or when one app holds at least 40 % of today's bytes.
    const bool fire = app.combinedBytes >= kTopAppAbsolute
        || double(app.combinedBytes) / double(context.todayCombinedBytes) >= 0.4;
    if (!fire)
        return std::nullopt;
    return make(NotificationCategory::appInsight, NotificationPriority::medium,
                app.name + QStringLiteral(" is already at ") + bytes(app.combinedBytes) + QStringLiteral(" today 👀"),
                NotificationRoute::apps, QStringLiteral("appInsight-") + context.dayKey);
}

std::optional<InsightNotification> overnightActivity(const InsightContext &context)
{
    if (!context.overnightWindowBytes)
        return std::nullopt;
    const std::uint64_t night = *context.overnightWindowBytes;
    const auto baseline = context.overnightBaselineAverage;
    // A baseline counts only above kOvernightBaselineIgnoredBelow. The night must then be at least
    // twice the larger of the baseline and kOvernightBaselineFloor. Without a usable baseline, the
    // absolute spike size decides.
    const bool fire = (baseline && *baseline > kOvernightBaselineIgnoredBelow)
        ? night >= 2 * std::max(*baseline, kOvernightBaselineFloor)
        : night >= kAbsoluteSpike;
    if (!fire)
        return std::nullopt;
    const QString b = bytes(night);
    QString body;
    switch (localDayOfMonth(context.now) % 3) {
    case 0:
        body = QStringLiteral("Your Wi-Fi didn't sleep 😳 ") + b + QStringLiteral(" was used overnight.");
        break;
    case 1:
        body = b + QStringLiteral(" was used while you slept.");
        break;
    default:
        body = QStringLiteral("Quite a night. ") + b + QStringLiteral(" moved overnight while you were away.");
        break;
    }
    return make(NotificationCategory::overnightActivity, NotificationPriority::medium, body,
                NotificationRoute::history, QStringLiteral("overnight-") + context.dayKey);
}

std::optional<QString> climbingTrendBody(const QList<DailyUsagePoint> &days)
{
    if (days.size() < 3)
        return std::nullopt;
    const std::uint64_t a = days[days.size() - 3].combinedBytes;
    const std::uint64_t b = days[days.size() - 2].combinedBytes;
    const std::uint64_t c = days[days.size() - 1].combinedBytes;
    // Needs three strictly rising days, with the last above 5/4 of the first in integer
    // arithmetic. For 100, 110, 126 the bound is 125, so it fires.
    if (a < b && b < c && c > (5 * a) / 4)
        return QStringLiteral("Your data usage has been climbing for 3 days straight.");
    return std::nullopt;
}

std::optional<WeekdayPattern> weekdayPatternBody(const QList<DailyUsagePoint> &days)
{
    // Indexed 1..7 Sunday first; slot 0 stays unused.
    QList<std::uint64_t> byWeekday[8];
    std::uint64_t sum = 0;
    for (const DailyUsagePoint &day : days) {
        sum += day.combinedBytes;
        const QDate date = parseDay(day.date);
        if (date.isValid())
            byWeekday[sundayFirstWeekday(date)].append(day.combinedBytes);
    }
    // The mean covers every day, including ones whose date fails to parse.
    const std::uint64_t mean = sum / std::uint64_t(std::max<qsizetype>(days.size(), 1));
    if (mean == 0)
        return std::nullopt;
    // Weekdays are examined Sunday first.
    for (int weekday = 1; weekday <= 7; ++weekday) {
        const QList<std::uint64_t> &totals = byWeekday[weekday];
        if (totals.size() < 3)
            continue;
        std::uint64_t weekdaySum = 0;
        for (std::uint64_t total : totals)
            weekdaySum += total;
        // The weekday's integer average must reach 1.4 times the overall mean.
        if (double(weekdaySum / std::uint64_t(totals.size())) < 1.4 * double(mean))
            continue;
        int high = 0;
        // Looks at no more than the four latest occurrences of that weekday. At least three must
        // reach 1.1 times the mean, so an old run of busy days alone does not qualify.
        for (qsizetype i = std::max<qsizetype>(0, totals.size() - 4); i < totals.size(); ++i) {
            if (double(totals[i]) >= 1.1 * double(mean))
                ++high;
        }
        if (high >= 3) {
            const QString name = weekdayName(weekday);
            return WeekdayPattern {name, QStringLiteral("You usually use more data on ") + name + QStringLiteral("s.")};
        }
    }
    return std::nullopt;
}

std::optional<InsightNotification> patternDiscovery(const InsightContext &context)
{
    const QList<DailyUsagePoint> days = history(context);
    // Needs at least 21 history days, three weeks of each weekday.
    if (days.size() < 21)
        return std::nullopt;
    // A climbing trend takes precedence; the weekday pattern is only tried without one.
    if (const auto body = climbingTrendBody(days))
        return make(NotificationCategory::patternDiscovery, NotificationPriority::low, *body,
                    NotificationRoute::history, QStringLiteral("pattern-climb-") + context.dayKey);
    if (const auto pattern = weekdayPatternBody(days))
        return make(NotificationCategory::patternDiscovery, NotificationPriority::low, pattern->body,
                    NotificationRoute::history,
                    QStringLiteral("pattern-weekday-") + pattern->weekday + QLatin1Char('-')
                        + UsageTables::monthKey(context.now));
    return std::nullopt;
}

QList<WeekTotal> weeklyTotals(const QList<DailyUsagePoint> &days)
{
    // Shifting each date so the locale's first weekday lands on Monday makes ISO week
    // numbering count weeks that start on that day.
    const int shift = (8 - int(QLocale().firstDayOfWeek())) % 7;
    QList<WeekTotal> weeks;
    for (const DailyUsagePoint &day : days) {
        const QDate date = parseDay(day.date);
        if (!date.isValid())
            continue;
        int year = 0;
        const int week = date.addDays(shift).weekNumber(&year);
        const QString key = QString::number(year) + QStringLiteral("-W") + QString::number(week);
        // Consecutive days usually share the last week, so that check comes before the linear
        // search, which handles days out of order.
        if (!weeks.isEmpty() && weeks.last().key == key) {
            weeks.last().total += day.combinedBytes;
            continue;
        }
        auto existing = std::find_if(weeks.begin(), weeks.end(), [&](const WeekTotal &w) { return w.key == key; });
        if (existing != weeks.end())
            existing->total += day.combinedBytes;
        else
            weeks.append({key, day.combinedBytes});
    }
    return weeks;
}

std::optional<InsightNotification> milestones(const InsightContext &context)
{
    const QList<DailyUsagePoint> days = history(context);
    if (days.isEmpty())
        return std::nullopt;

    const DailyUsagePoint &yesterday = days.last();
    // The first seven characters of the day key, the year and month, group days into the month.
    const QString month = yesterday.date.left(7);
    const DailyUsagePoint *lowest = nullptr;
    int inMonth = 0;
    for (const DailyUsagePoint &day : days) {
        if (!day.date.startsWith(month))
            continue;
        ++inMonth;
        if (!lowest || day.combinedBytes < lowest->combinedBytes)
            lowest = &day;
    }
    // Ties keep the earliest day, so yesterday must be strictly lower than every earlier day of
    // its month, with at least five days counted and a non-zero total.
    if (inMonth >= 5 && lowest == &yesterday && yesterday.combinedBytes != 0)
        return make(NotificationCategory::milestone, NotificationPriority::medium,
                    QStringLiteral("New record 🎉 Yesterday was your lowest usage day this month, just ")
                        + bytes(yesterday.combinedBytes) + QStringLiteral("."),
                    NotificationRoute::history, QStringLiteral("milestone-lowmonth-") + month);

    const QDate today = QDateTime::fromSecsSinceEpoch(context.now).date();
    // Week milestones are checked only on the locale's first day of the week.
    if (today.dayOfWeek() != int(QLocale().firstDayOfWeek()))
        return std::nullopt;
    const QList<WeekTotal> weeks = weeklyTotals(days);
    if (weeks.size() < 2)
        return std::nullopt;
    const WeekTotal &last = weeks.last();
    const std::uint64_t l = last.total;
    const std::uint64_t p = weeks[weeks.size() - 2].total;
    // The saving must exceed kUsualDayMinimum and be at least 15 % of the previous week. For
    // example, 10 GB down to 8 GB saves 2 GB, above the 1.5 GB that 15 % requires.
    if (l > 0 && l < p && p - l > kUsualDayMinimum && 0.15 * double(p) <= double(p - l))
        return make(NotificationCategory::milestone, NotificationPriority::low,
                    QStringLiteral("You used ") + bytes(p - l) + QStringLiteral(" less than last week."),
                    NotificationRoute::history, QStringLiteral("milestone-weeksaved-") + last.key);
    // A record needs more than kRelativeSpikeMinimum and a total strictly above every earlier week
    // in the history.
    bool record = l > kRelativeSpikeMinimum;
    for (qsizetype i = 0; record && i + 1 < weeks.size(); ++i)
        record = l > weeks[i].total;
    if (record)
        return make(NotificationCategory::milestone, NotificationPriority::medium,
                    QStringLiteral("You just broke your weekly usage record with ") + bytes(l)
                        + QStringLiteral(" this week."),
                    NotificationRoute::history, QStringLiteral("milestone-weekrecord-") + last.key);
    return std::nullopt;
}

std::span<const Rule> rules()
{
    // Listed in evaluation order, each with the group used to enable or filter it.
    static constexpr Rule kRules[] = {
        {dailySummary, NotificationGroup::summaries},      {usageSpike, NotificationGroup::alerts},
        {deviceInsight, NotificationGroup::insights},      {appInsight, NotificationGroup::insights},
        {overnightActivity, NotificationGroup::alerts},    {patternDiscovery, NotificationGroup::summaries},
        {milestones, NotificationGroup::summaries},
    };
    return kRules;
}

} // namespace brimly::InsightEvaluators
