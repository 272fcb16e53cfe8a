/*
 * Turns a plan and the stored daily totals into the cycle's used, remaining and projected bytes,
 * and formats those figures as the texts the screens share. status() finds the cycle for now and
 * sums its days through usedBytes(). It then derives the days left, the elapsed days and the
 * projection from that sum. The text functions read only a finished DataPlanStatus.
 */
#include "usage/DataPlanStatus.h"

#include "usage/ByteFormatter.h"

#include <QDateTime>

#include <cmath>

namespace brimly {

namespace {

constexpr double kBytesPerGB = 1073741824.0;

} // namespace

std::uint64_t DataPlanSettings::allowanceBytes() const
{
    // A zero or negative allowance gives 0 bytes; 1.5 GB rounds to 1610612736.
    return allowanceGB > 0 ? std::uint64_t(std::llround(allowanceGB * kBytesPerGB)) : 0;
}

double DataPlanStatus::usedFraction() const
{
    // With no allowance the fraction is 0 rather than a division by zero; usage past the allowance
    // gives more than 1.
    return allowanceBytes > 0 ? double(usedBytes) / double(allowanceBytes) : 0;
}

std::uint64_t DataPlanStatus::remainingBytes() const
{
    // Never wraps below zero: usage at or past the allowance leaves 0.
    return usedBytes < allowanceBytes ? allowanceBytes - usedBytes : 0;
}

bool DataPlanStatus::projectionExceedsAllowance() const
{
    return projectedBytes && *projectedBytes > allowanceBytes;
}

namespace DataPlan {

std::optional<std::uint64_t> projection(std::uint64_t usedBytes, double elapsedDays, int cycleDays)
{
    // The negated test also turns away NaN elapsed days.
    if (!(elapsedDays >= kMinimumElapsedDaysForProjection) || cycleDays <= 0)
        return std::nullopt;
    // Example: 20 GB used after 4 days of a 30-day cycle projects 150 GB.
    return std::uint64_t(std::llround(double(usedBytes) / elapsedDays * double(cycleDays)));
}

std::uint64_t usedBytes(const QList<DailyTotal> &storedDays, const DataPlanCycle &cycle, const QString &todayKey,
                        const std::optional<UsageTotals> &liveToday, bool countsUpload)
{
    const QString from = cycle.startKey();
    std::uint64_t sum = 0;
    const auto add = [&](std::uint64_t download, std::uint64_t upload) {
        // Download always counts; upload counts only when the plan says so.
        sum += download + (countsUpload ? upload : 0);
    };
    for (const DailyTotal &day : storedDays) {
        // Day keys sort as text; rows past today come only from a clock set back.
        if (day.date < from || day.date > todayKey || (liveToday && day.date == todayKey))
            continue;
        add(day.download, day.upload);
    }
    // The live totals stand in for today's stored row, which the loop skipped.
    if (liveToday)
        add(liveToday->download, liveToday->upload);
    return sum;
}

DataPlanStatus status(const DataPlanSettings &plan, std::int64_t now, const QList<DailyTotal> &storedDays,
                      const std::optional<UsageTotals> &liveToday)
{
    DataPlanStatus s;
    s.cycle = DataPlanCycle::at(now, plan.resetDay);
    s.today = QDateTime::fromSecsSinceEpoch(now).date();
    s.allowanceBytes = plan.allowanceBytes();
    // The today key comes from UsageTables::dayKey and is compared as text with the stored day
    // keys, so both must use the same format.
    s.usedBytes = usedBytes(storedDays, s.cycle, UsageTables::dayKey(now), liveToday, plan.countsUpload);
    s.daysLeft = s.cycle.daysLeft(s.today);
    s.elapsedDays = s.cycle.elapsedDays(now);
    s.projectedBytes = projection(s.usedBytes, s.elapsedDays, s.cycle.days());
    return s;
}

QString gigabytesText(double gigabytes)
{
    // Whole gigabytes from 10 on; below that one decimal, without a trailing ".0".
    const double rounded = gigabytes >= 10 ? std::round(gigabytes) : std::round(gigabytes * 10) / 10;
    if (rounded == std::floor(rounded))
        return QStringLiteral("%1 GB").arg(qint64(rounded));
    return QString::number(rounded, 'f', 1) + QStringLiteral(" GB");
}

QString daysLeftText(int days)
{
    return days == 1 ? QStringLiteral("1 day left") : QStringLiteral("%1 days left").arg(days);
}

QString percentText(const DataPlanStatus &status)
{
    // Floor, so 99.9% shows as 99%, and 100% appears only once the allowance is reached.
    return QStringLiteral("%1%").arg(qint64(std::floor(status.usedFraction() * 100)));
}

QString usedText(const DataPlanStatus &status)
{
    return QStringLiteral("%1 of %2 (%3)")
        .arg(ByteFormatter::string(status.usedBytes), gigabytesText(double(status.allowanceBytes) / kBytesPerGB),
             percentText(status));
}

QString projectionText(const DataPlanStatus &status)
{
    if (!status.projectedBytes)
        return {};
    return QStringLiteral("On pace for %1 of %2")
        .arg(gigabytesText(double(*status.projectedBytes) / kBytesPerGB),
             gigabytesText(double(status.allowanceBytes) / kBytesPerGB));
}

QString remainingText(const DataPlanStatus &status)
{
    const QString allowance = gigabytesText(double(status.allowanceBytes) / kBytesPerGB);
    // Past the allowance the excess is shown, since remainingBytes() would be 0.
    if (status.usedBytes > status.allowanceBytes)
        return QStringLiteral("%1 over %2").arg(ByteFormatter::string(status.usedBytes - status.allowanceBytes), allowance);
    return QStringLiteral("%1 left of %2").arg(ByteFormatter::string(status.remainingBytes()), allowance);
}

} // namespace DataPlan

} // namespace brimly
