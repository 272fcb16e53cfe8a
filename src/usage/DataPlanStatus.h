#pragma once

#include "usage/DataPlanCycle.h"
#include "usage/UsageTables.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace brimly {

// A data plan as the user set it; allowance in gigabytes of 2^30 bytes, as the alerts count.
struct DataPlanSettings {
    double allowanceGB = 0;
    int resetDay = 1;
    bool countsUpload = true;

    std::uint64_t allowanceBytes() const;
    bool operator==(const DataPlanSettings &) const = default;
};

// Where the current cycle stands at one moment.
struct DataPlanStatus {
    DataPlanCycle cycle = DataPlanCycle::containing(QDate(2000, 1, 1), 1);
    QDate today;
    std::uint64_t usedBytes = 0;
    std::uint64_t allowanceBytes = 0;
    int daysLeft = 0;
    double elapsedDays = 0;
    // Absent in a cycle's first two days, when one busy day would say too much.
    std::optional<std::uint64_t> projectedBytes;

    double usedFraction() const;
    std::uint64_t remainingBytes() const;
    bool projectionExceedsAllowance() const;
    bool operator==(const DataPlanStatus &) const = default;
};

namespace DataPlan {

inline constexpr double kMinimumElapsedDaysForProjection = 2;

// used ÷ elapsed days × cycle days; none before two days have gone by.
std::optional<std::uint64_t> projection(std::uint64_t usedBytes, double elapsedDays, int cycleDays);

// The stored days of the cycle up to today, with today's stored row replaced by the live
// totals when there are any (they hold the bytes not yet written as well).
std::uint64_t usedBytes(const QList<DailyTotal> &storedDays, const DataPlanCycle &cycle, const QString &todayKey,
                        const std::optional<UsageTotals> &liveToday, bool countsUpload);

DataPlanStatus status(const DataPlanSettings &plan, std::int64_t now, const QList<DailyTotal> &storedDays,
                      const std::optional<UsageTotals> &liveToday = std::nullopt);

// Texts shared by every place that shows the plan.
QString gigabytesText(double gigabytes);
QString daysLeftText(int days);
// "84.2 GB of 100 GB (84%)"
QString usedText(const DataPlanStatus &status);
QString percentText(const DataPlanStatus &status);
// "On pace for 118 GB of 100 GB", or empty without a projection.
QString projectionText(const DataPlanStatus &status);
// "15.8 GB left of 100 GB" or "3.20 GB over 100 GB"
QString remainingText(const DataPlanStatus &status);

} // namespace DataPlan

} // namespace brimly
